"""What the end-to-end suite (run_e2e.py) and the fault suite (run_faults.py)
share: the command that starts the built tool, scratch folders, running the
tool as an unprivileged user, the rule for cases this machine cannot run,
the tree generator, and the check that a sanitized build reported nothing.
"""

import argparse
import fcntl
import os
import re
import shlex
import shutil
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


def make_scratch(prefix):
    """A fresh folder that every user may enter, so that an unprivileged run
    reaches what a case puts in it."""
    root = tempfile.mkdtemp(prefix=prefix)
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

    def addSuccess(self, test):
        report = self.take_child_errors()
        if SANITIZER_REPORT.search(report):
            self.addFailure(test, (AssertionError, AssertionError(
                "a sanitizer reported:\n" + report), None))
        else:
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
