"""What the end-to-end suite (run_e2e.py) and the fault suite (run_faults.py)
share: the command that starts the built tool, scratch folders (on a volume
of their own where a class asks for one), running the tool as an
unprivileged user, the rule for cases this machine cannot run, the tree
generator, and the check that a sanitized build reported nothing.
"""

import argparse
import fcntl
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "bench"))
import generate_mod  # noqa: E402,F401  (the suites generate their trees with it)

IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
NOBODY = 65534

# Set where every case must run (CI): a case that would skip fails instead.
REQUIRE_ALL = os.environ.get("TESSAM_REQUIRE_ALL_CASES") == "1"


def require(condition, reason):
    """Skips the case when the machine cannot run it, unless every case must run."""
    if condition:
        return
    if REQUIRE_ALL:
        raise AssertionError("cannot run here, yet every case must: " + reason)
    raise unittest.SkipTest(reason)


def make_scratch(prefix, parent=None):
    """A fresh folder that every user may enter, so that an unprivileged run
    reaches what a case puts in it; in `parent` where given, else in the
    system's folder for temporary files."""
    root = tempfile.mkdtemp(prefix=prefix, dir=parent)
    os.chmod(root, 0o755)
    return root


def remove_scratch(root):
    """Removes a scratch folder with whatever a case made of it: folders shut
    to reading or writing are opened first, top down, so the walk gets in."""
    for folder, dirs, _ in os.walk(root):
        for name in dirs:
            full = os.path.join(folder, name)
            if not os.path.islink(full):
                os.chmod(full, 0o755)
    shutil.rmtree(root, ignore_errors=True)


def file_system_type(folder):
    """The type of the file system mounted at `folder` (the last mount there,
    which hides any before it), or None where nothing is mounted there."""
    found = None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields, _, after = line.partition(" - ")
            point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)),
                           fields.split(" ")[4])
            if point == os.path.realpath(folder):
                found = after.split(" ")[0]
    return found


def mount_volume(kind, folder, size=None):
    """Mounts a fresh volume at `folder`, made here: a tmpfs, or a btrfs file
    system in a sparse image beside the folder, loop-mounted; of `size` bytes
    where given. Returns the function that unmounts it. A machine that cannot
    mount one skips the case with the reason (or fails it, where every case
    must run); one that mounts anything but the kind asked for fails it."""
    require(IS_ROOT, "mounting a %s needs root" % kind)
    os.mkdir(folder)
    if kind == "tmpfs":
        command = ["mount", "-t", "tmpfs"] + (["-o", "size=%d" % size] if size else []) + [
            "tmpfs", folder]
    elif kind == "btrfs":
        require(shutil.which("mkfs.btrfs") is not None, "mkfs.btrfs is needed (btrfs-progs)")
        image = folder + ".img"
        with open(image, "wb") as f:
            # Near the smallest that mkfs.btrfs makes with its defaults.
            f.truncate(size or 128 * 1024 * 1024)
        made = subprocess.run(["mkfs.btrfs", "-q", image], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        require(made.returncode == 0, "mkfs.btrfs cannot make an image here: "
                + made.stderr.decode(errors="replace").strip())
        command = ["mount", "-o", "loop", image, folder]
    else:
        raise ValueError("no such kind of volume: " + kind)
    mounted = subprocess.run(command, stderr=subprocess.PIPE)
    require(mounted.returncode == 0, "cannot mount a %s here: %s" % (
        kind, mounted.stderr.decode(errors="replace").strip()))

    def unmount():
        # Lazily where a program the case started still holds a file there.
        if subprocess.run(["umount", folder], stderr=subprocess.DEVNULL).returncode != 0:
            subprocess.run(["umount", "-l", folder])

    found = file_system_type(folder)
    if found != kind:
        unmount()
        raise AssertionError("%s was mounted as %s, not as %s" % (folder, found, kind))
    return unmount


def class_volume(test_class, kind):
    """For a class whose cases put their scratch folders on a volume of
    `kind` ("tmpfs", "btrfs"): a fresh one mounted for the class alone, and
    unmounted and removed once its cases are done. None where `kind` is
    None: the cases use the system's folder for temporary files."""
    if kind is None:
        return None
    top = make_scratch("tessam-volume-")
    test_class.addClassCleanup(remove_scratch, top)
    folder = os.path.join(top, kind)
    test_class.addClassCleanup(mount_volume(kind, folder))
    return folder


def hand_to_nobody(root):
    """Gives the whole tree to the unprivileged user; returns that user, or
    None when the suite itself runs unprivileged and nothing need change."""
    if not IS_ROOT:
        return None
    require(shutil.which("setpriv") is not None, "setpriv is needed to drop root's privileges")
    os.lchown(root, NOBODY, NOBODY)
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            os.lchown(os.path.join(folder, name), NOBODY, NOBODY)
    return NOBODY


def as_user(user, command):
    """The command run as `user` (root dropping its privileges), or as it is
    for None."""
    if user is None:
        return command
    return ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", "--"] + command


def read_command_line(parser):
    """Reads the options both suites take (and the suite's own, already added
    to `parser`). Returns the options, the command that starts the tool,
    whether the tool is a Windows build, and the arguments left for
    unittest."""
    parser.add_argument("--tool", required=True)
    parser.add_argument("--launcher", default="", help="a command put before each program, "
                                                       "such as an emulator")
    parser.add_argument("--windows", action="store_true")
    options, rest = parser.parse_known_args()
    windows = options.windows or options.tool.lower().endswith(".exe")
    return options, program_command(options.tool, options.launcher), windows, rest


def program_command(path, launcher):
    """The command that starts a built program: its path, after the launcher if any."""
    return shlex.split(launcher) + [os.path.abspath(path)]


# How a sanitizer starts a report: AddressSanitizer and LeakSanitizer, then
# UndefinedBehaviorSanitizer (which, beside AddressSanitizer in a GCC build,
# writes only to standard error).
SANITIZER_REPORT = re.compile(r"^==\d+==(ERROR: \w+Sanitizer|\w+Sanitizer has encountered)"
                              r"|^\S+:\d+:\d+: runtime error: ", re.MULTILINE)


class ChildErrorsResult(unittest.TextTestResult):
    """Shows what the programs a case started wrote to standard error once
    the case is over, and fails the case if a sanitizer reported there:
    reports are seen even where a case does not look at the exit status, or
    compares two runs that failed alike."""

    # Set by run_suite: the file the programs' standard error goes to, and
    # the suite's own standard error.
    capture = None
    shown = None

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        # Counted as they pass: a class that skips or fails as it is set up
        # counts among the skips or failures with no case run.
        self.passed = 0

    def addSuccess(self, test):
        report = self.take_child_errors()
        if SANITIZER_REPORT.search(report):
            self.addFailure(test, (AssertionError, AssertionError(
                "a sanitizer reported:\n" + report), None))
        else:
            self.passed += 1
            super().addSuccess(test)

    def stopTest(self, test):
        # What the programs of a case that failed or skipped wrote.
        self.take_child_errors()
        super().stopTest(test)

    @classmethod
    def take_child_errors(cls):
        cls.capture.seek(0)
        text = cls.capture.read().decode(errors="replace")
        cls.capture.truncate(0)
        cls.shown.write(text)
        cls.shown.flush()
        return text


def run_suite(arguments):
    """Runs the suite's cases, with unittest's own `arguments`. Returns the
    result, and whether a sanitizer reported after the last case had ended
    (as a class removed its trees, say)."""
    # The programs the cases start inherit file descriptor 2: it becomes the
    # capture, while the suite's own messages keep the real standard error.
    sys.stderr.flush()
    shown = os.fdopen(os.dup(2), "w")
    capture = tempfile.TemporaryFile(buffering=0)
    # Appending, so that emptying it between cases puts the next report at
    # its start whatever offset a writer holds.
    fcntl.fcntl(capture.fileno(), fcntl.F_SETFL,
                fcntl.fcntl(capture.fileno(), fcntl.F_GETFL) | os.O_APPEND)
    os.dup2(capture.fileno(), 2)
    saved, sys.stderr = sys.stderr, shown
    ChildErrorsResult.capture, ChildErrorsResult.shown = capture, shown
    try:
        runner = unittest.TextTestRunner(stream=shown, verbosity=2,
                                         resultclass=ChildErrorsResult)
        result = unittest.main(argv=[sys.argv[0]] + arguments, testRunner=runner,
                               exit=False).result
        left = ChildErrorsResult.take_child_errors()
    finally:
        os.dup2(shown.fileno(), 2)
        sys.stderr = saved
        capture.close()
    reported = SANITIZER_REPORT.search(left) is not None
    if reported:
        print("A sanitizer reported outside the cases (above).", file=sys.stderr)
    return result, reported
