#!/usr/bin/env python3
"""Faults and interruptions: the built tool killed, interrupted and made to
fail at each of its system calls over generated trees. After every case each
script must be byte for byte what it was before the run or what a complete
run makes of it; none may be missing, and the only files that may be added
are copies beside their scripts.

    run_faults.py --tool build/linux/src/tessam [--rounds N] [--seed N]

Injected faults need strace; a full file system needs root to mount a tmpfs;
permission cases run as an unprivileged user (through setpriv when root).
A case that cannot run here says why and is skipped. The folders swapped at
random moments are swapped for TESSAM_RACE_SECONDS (4 unless set).
"""

import argparse
import contextlib
import ctypes
import errno
import hashlib
import os
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

import harness
from harness import IS_ROOT, generate_mod, require

# The command that starts the tool: its path, after a launcher if any.
TOOL = []
# The preview that comes with it, where the suite was given one.
PREVIEW = []
# The program that takes a run back, where the suite was given one.
UNDO = []
# A Windows build under an emulator: only Ctrl-C is delivered there, as the
# console event, and the POSIX-only cases are skipped.
WINDOWS = False
ROUNDS = 40
SEED = 1
SUFFIX = ".tessam.tempfile"
ARGS = ["-maxcondition", "2", "-maxtorpedos", "1.5", "-speed", "0.8", "-probes", "3"]

# Every line a run prints, each whole; anything else is a torn or stray line.
KNOWN_LINE = re.compile(
    r"(Searching for \.py file's in .*\.\.\."
    r"|Found Directory .*|Found .*|Skipped Directory .*: it leads back to .*"
    r"|Skipped Directory .*: it leads outside the folders named"
    r"|Updating .*\.\.\.|Changed .* of .* from .* to .*|Skipped .* of .*: .*"
    r"|Skipped .*: this run's reports are written to it"
    r"|Failed to update .*: .*|Failed to search .*: .*"
    r"|The File or Directory \(.*\) dosen't exist\."
    r"|Run interrupted)")


JOURNAL = ".tessam"


def listed(folder):
    """The names in `folder` but for the journal of the runs."""
    return [name for name in os.listdir(folder) if name != JOURNAL]


def snapshot(root):
    """Every file below `root`, by path relative to it, with its bytes; the
    journals' files, which hold each run's own times, are not among them."""
    files = {}
    for folder, folders, names in os.walk(root):
        folders[:] = [name for name in folders if name != JOURNAL]
        for name in names:
            full = os.path.join(folder, name)
            if os.path.isfile(full) and not os.path.islink(full):
                with open(full, "rb") as f:
                    files[os.path.relpath(full, root)] = f.read()
    return files


def is_script(relative):
    return relative.endswith("py")


def run(args, cwd, **kwargs):
    return subprocess.run(TOOL + args, cwd=cwd, stdout=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=120, **kwargs)


def traced_environment():
    """The environment of a run under strace. LeakSanitizer cannot look at a
    process that strace holds, and ends a sanitized build with an error
    instead: such a build checks its leaks in the runs that are not traced."""
    environment = dict(os.environ)
    environment["ASAN_OPTIONS"] = ":".join(
        option for option in (environment.get("ASAN_OPTIONS"), "detect_leaks=0") if option)
    return environment


def default_interruptions():
    # A test runner started in the background has Ctrl-C ignored, and the
    # tool would rightly keep it so.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


class Report:
    """What a run printed, read back line by line."""

    def __init__(self, test, output):
        self.updating = set()
        # The scripts in the order the run took them up.
        self.order = []
        self.failures = {}
        # The folders that could not be searched, with the reason.
        self.unsearched = {}
        self.interrupted = False
        if WINDOWS:
            # Console lines end in CR LF there, and paths use backslashes.
            test.assertNotIn(b"\n", output.replace(b"\r\n", b""), "a line end without CR")
            output = output.replace(b"\r\n", b"\n").replace(b"\\", b"/")
        if output:
            test.assertTrue(output.endswith(b"\n"), "the output ends inside a line")
        for raw in output.split(b"\n")[:-1]:
            line = raw.decode()
            test.assertRegex(line, "^" + KNOWN_LINE.pattern + "$")
            if line.startswith("Updating "):
                self.updating.add(line[len("Updating "):-3])
                self.order.append(line[len("Updating "):-3])
            elif line.startswith("Failed to update "):
                path, reason = line[len("Failed to update "):].split(": ", 1)
                test.assertNotIn(path, self.failures)
                self.failures[path] = reason
            elif line.startswith("Failed to search "):
                path, reason = line[len("Failed to search "):].split(": ", 1)
                test.assertNotIn(path, self.unsearched)
                self.unsearched[path] = reason
            elif line == "Run interrupted":
                self.interrupted = True


class Invariant:
    """The checks every case ends with."""

    def states(self, root, before, after, copies_allowed):
        """Each script's state, "before" or "after", for the scripts a run
        changes; fails on anything lost, torn or stray."""
        now = snapshot(root)
        states = {}
        for relative, data in before.items():
            self.assertIn(relative, now, "%s is missing" % relative)
            if not is_script(relative):
                self.assertEqual(now[relative], data, "%s was changed" % relative)
                continue
            if data == after[relative]:
                # A script with nothing to scale reads the same either way.
                self.assertEqual(now[relative], data, "%s was changed" % relative)
            elif now[relative] == after[relative]:
                states[relative] = "after"
            else:
                self.assertEqual(now[relative], data, "%s is torn" % relative)
                states[relative] = "before"
        for relative in now.keys() - before.keys():
            self.assertTrue(copies_allowed, "%s was left behind" % relative)
            self.assertTrue(relative.endswith(SUFFIX) and relative[:-len(SUFFIX)] in before,
                            "%s is no copy beside a script" % relative)
        return states

    def agree(self, states, report, prefix):
        """Every script the run finished is updated, every other is as it was."""
        for relative, state in states.items():
            path = os.path.join(prefix, relative)
            finished = path in report.updating and path not in report.failures
            self.assertEqual(state, "after" if finished else "before", path)


def check_log_of_a_kill(test, log, complete, states, prefix):
    """The log of a run killed outright against what it left of the tree.
    A script's reports leave in one write once the script is done with, so
    the log is the start of a complete run's (a write cut short by the kill
    may end it inside a line); every script it names as updated is updated,
    and at most the one after the last it names is updated without a word,
    its reports lost with the kill. Returns how many scripts were updated
    without a word (0 or 1), and whether the log ends inside a line."""
    test.assertTrue(complete.startswith(log), "the log is no start of a complete run's:\n%s"
                    % log[-2000:].decode(errors="replace"))
    report = Report(test, log[:log.rfind(b"\n") + 1])
    order = Report(test, complete).order
    unreported = []
    for relative, state in states.items():
        path = os.path.join(prefix, relative)
        if path in report.updating:
            test.assertNotIn(path, report.failures)
            test.assertEqual(state, "after", "%s is named as updated, yet it is not" % path)
        elif state == "after":
            unreported.append(path)
    test.assertLessEqual(len(unreported), 1, "%d updated, yet not in the log, such as %s"
                         % (len(unreported), unreported[:3]))
    for path in unreported:
        test.assertEqual([path], order[len(report.order):][:1], "updated out of turn")
    return len(unreported), not log.endswith(b"\n") and log != b""


class TreeCase(Invariant, unittest.TestCase):
    """A generated mod tree with what one and two complete runs make of it."""

    SCRIPTS = 1000
    LINES = (10, 80)
    # Under the emulator a run takes seconds; the cases that test the
    # Windows code itself run there, the rest against the native build.
    RUNS_ON_WINDOWS = False

    @classmethod
    def setUpClass(cls):
        if WINDOWS and not cls.RUNS_ON_WINDOWS:
            raise unittest.SkipTest("run against the native build only")
        cls.base = harness.make_scratch("tessam-faults-")
        cls.pristine = os.path.join(cls.base, "pristine")
        generate_mod.generate(cls.pristine, SEED, cls.SCRIPTS, cls.LINES)
        cls.before = snapshot(cls.pristine)
        work = cls.fresh_copy()
        started = time.monotonic()
        first = run(["mod"] + ARGS, cls.base)
        cls.duration = time.monotonic() - started
        assert first.returncode == 0
        cls.complete_output = first.stdout
        cls.order = [line[len(b"Updating "):-3].decode().replace("\\", "/")
                     for line in first.stdout.replace(b"\r\n", b"\n").split(b"\n")
                     if line.startswith(b"Updating ")]
        cls.once = snapshot(work)
        assert run(["mod"] + ARGS, cls.base).returncode == 0
        cls.twice = snapshot(work)

    @classmethod
    def tearDownClass(cls):
        harness.remove_scratch(cls.base)

    @classmethod
    def use_small_tree(cls, purpose):
        """The small tree in place of the generated one, for the cases that
        strace the native build; returns a fresh copy of it to run on."""
        if WINDOWS:
            raise unittest.SkipTest("strace traces native programs")
        require(shutil.which("strace") is not None, "strace is needed to " + purpose)
        cls.base = harness.make_scratch("tessam-faults-")
        cls.pristine = small_tree(cls.base)
        cls.before = snapshot(cls.pristine)
        return cls.fresh_copy()

    @classmethod
    def fresh_copy(cls):
        work = os.path.join(cls.base, "mod")
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(cls.pristine, work)
        # A copy of a tree keeps its modes, not its owners.
        if IS_ROOT:
            for folder, dirs, files in os.walk(cls.pristine):
                for name in dirs + files:
                    source = os.path.join(folder, name)
                    status = os.lstat(source)
                    os.lchown(os.path.join(work, os.path.relpath(source, cls.pristine)),
                              status.st_uid, status.st_gid)
        return work


class Kills(TreeCase):
    def test_killed_at_random_moments_then_a_second_run_finishes(self):
        rng = random.Random(SEED)
        mid_run = copies = unreported = cut = 0
        for _ in range(ROUNDS):
            work = self.fresh_copy()
            with tempfile.TemporaryFile() as output:
                process = subprocess.Popen(TOOL + ["mod"] + ARGS, cwd=self.base, stdout=output)
                time.sleep(rng.uniform(0, self.duration))
                process.kill()
                process.wait()
                output.seek(0)
                log = output.read()
            states = self.states(work, self.before, self.once, copies_allowed=True)
            silent, inside_a_line = check_log_of_a_kill(self, log, self.complete_output, states,
                                                        "mod")
            unreported += silent
            cut += inside_a_line
            left = [r for r in snapshot(work) if r.endswith(SUFFIX)]
            copies += len(left)
            mid_run += len(set(states.values())) == 2
            self.assertEqual(run(["mod"] + ARGS, self.base).returncode, 0)
            # The second run scales what the first left as it was once, and
            # what it finished a second time, and takes up every copy.
            now = snapshot(work)
            self.assertFalse([r for r in now if r.endswith(SUFFIX)])
            for relative, state in states.items():
                wanted = self.once if state == "before" else self.twice
                self.assertEqual(now[relative], wanted[relative], relative)
        print("\n%d kills: %d in the middle of the tree, %d copies left beside their scripts, "
              "%d scripts updated whose reports the kill took, %d logs cut inside a line"
              % (ROUNDS, mid_run, copies, unreported, cut), file=sys.stderr)
        self.assertGreater(mid_run, 0, "no kill landed while the run was under way")


class Interruptions(TreeCase):
    RUNS_ON_WINDOWS = True

    def test_interrupted_at_random_moments(self):
        numbers = (signal.SIGINT,) if WINDOWS else (signal.SIGINT, signal.SIGTERM)
        self.signalled_at_random_moments(numbers, random.Random(SEED + 1), "interruptions")

    def test_hung_up_at_random_moments(self):
        if WINDOWS:
            self.skipTest("only Ctrl-C reaches a program under the emulator")
        self.signalled_at_random_moments((signal.SIGHUP,), random.Random(SEED + 3), "hang-ups")

    def signalled_at_random_moments(self, numbers, rng, kind):
        """Each round sends the next of `numbers` at a random moment of a run."""
        stopped = abandoned = 0
        for round_number in range(ROUNDS):
            number = numbers[round_number % len(numbers)]
            work = self.fresh_copy()
            with tempfile.TemporaryFile() as output:
                process = subprocess.Popen(TOOL + ["mod"] + ARGS, cwd=self.base, stdout=output,
                                           preexec_fn=default_interruptions)
                time.sleep(rng.uniform(0, self.duration))
                process.send_signal(number)
                status = process.wait()
                output.seek(0)
                printed = output.read()
            states = self.states(work, self.before, self.once, copies_allowed=False)
            if status == -number or (WINDOWS and status == 0 and not printed):
                # Before the tool was ready for it (under the emulator, as a
                # program without a handler ends there); it had touched nothing.
                self.assertEqual(set(states.values()), {"before"})
                continue
            report = Report(self, printed)
            self.agree(states, report, "mod")
            self.assertIn(status, (0, 128 + number))
            self.assertEqual(report.interrupted, status != 0)
            self.assertEqual(report.order, self.order[:len(report.order)])
            if status == 0:
                # Only a run that had already ended may miss the signal.
                self.assertEqual(report.order, self.order)
                self.assertEqual(report.failures, {})
                continue
            # The notice ends the output on a line of its own; a signal met
            # before the first target leaves it the only line.
            lines = printed.replace(b"\r\n", b"\n").splitlines(keepends=True)
            self.assertEqual(lines[-1], b"Run interrupted\n")
            # At most the script in hand is given up, and nothing after it
            # is taken up.
            self.assertLessEqual(len(report.failures), 1)
            for path, reason in report.failures.items():
                self.assertEqual((path, reason), (report.order[-1], "interrupted"))
            stopped += 1
            abandoned += len(report.failures)
        print("\n%d %s: %d stopped the run, %d abandoned a script in hand"
              % (ROUNDS, kind, stopped, abandoned), file=sys.stderr)
        self.assertGreater(stopped, 0, "no signal landed while the run was under way")


# The small tree of the injected faults: scripts at three depths, a file that
# is no script, an empty folder.
SMALL_TREE = {
    "mod/a.py": "Hull.SetMaxCondition(100)\nx = 1\nEngine.SetMaxSpeed(5)\n",
    "mod/sub/b.py": "Torp.SetMaxTorpedoes(0, 20)\n\nHull.SetMaxCondition(7)\n",
    "mod/sub/deeper/c.py": "Sensors.SetMaxProbes(4)\n",
    "mod/z.py": "import App\nHull.SetMaxCondition(3)\n",
    "mod/notes.txt": "not a script\n",
    # Lines longer than a read, passed through in pieces: one script that
    # changes around one, one that does not.
    "mod/sub/long.py": ("Hull.SetMaxCondition(9)\n# " + "x" * 70000 + " Engine.SetMaxSpeed(1)\n"
                        "Hull.SetMaxCondition(8)"),
    "mod/plain.py": "x = 1\r\n" + "y" * 70000,
}

# For each call: the errors it is made to fail with. A line is handed to the
# system by one write, so a failed write is also what a failed flush is.
def reason_of(code):
    """The system's words for an error code's name."""
    return os.strerror(getattr(errno, code))


INJECTIONS = [
    ("openat", "EACCES"), ("newfstatat", "EIO"), ("getdents64", "EIO"), ("read", "EIO"),
    ("write", "ENOSPC"), ("write", "EIO"), ("fchown", "EPERM"), ("fchmod", "EPERM"),
    ("close", "EIO"), ("renameat", "EACCES"), ("renameat", "EXDEV"),
    ("fallocate", "ENOSPC"), ("fallocate", "EOPNOTSUPP"), ("fallocate", "EIO"),
    ("mmap", "ENODEV"), ("madvise", "EINVAL"), ("munmap", "ENOMEM"), ("ftruncate", "EIO"),
]

# Failures that the tool goes around. Room refused for a whole view is
# asked for again for the line in hand alone, which one injected failure
# does not refuse (a full disk, which refuses that too, is a case below); a
# copy that cannot be reserved or mapped is written a line at a time; a
# view whose pages cannot be readied at once takes a fault for each.
GONE_AROUND = {("fallocate", "ENOSPC"), ("fallocate", "EOPNOTSUPP"), ("mmap", "ENODEV"),
               ("madvise", "EINVAL")}

STRACE_LINE = re.compile(r"^(\w+)\((.*)\) += (-?\d+)")
FIRST_FILE = re.compile(r'^(?:(\d+)<([^>]*)>(?:, "([^"]*)")?|AT_FDCWD<[^>]*>, "([^"]*)")')
MAPPED_FILE = re.compile(r"^mmap\(((?:[^,]*, ){4})(\d+<[^>]*>), (.*\) += (0x[0-9a-f]+)?.*)$", re.S)
VIEW_CALL = re.compile(r"^(munmap|madvise)\((0x[0-9a-f]+), (.*)$", re.S)


def name_views(lines):
    """strace's lines, with each view of a file named by the file first, as
    a call on a descriptor is: an mmap has the file fifth, and an munmap or a
    madvise only the view's address, which the mmap that made it gave."""
    views = {}
    for line in lines:
        mapped = MAPPED_FILE.match(line)
        view = VIEW_CALL.match(line)
        if mapped:
            if mapped.group(4):
                views[mapped.group(4)] = mapped.group(2)
            line = "mmap(%s, %s%s" % (mapped.group(2), mapped.group(1), mapped.group(3))
        elif view and view.group(2) in views:
            named = (views.pop if view.group(1) == "munmap" else views.get)(view.group(2))
            line = "%s(%s, %s, %s" % (view.group(1), named, view.group(2), view.group(3))
        yield line


def touched_path(arguments, cwd):
    """The file or folder a traced call works on, from strace -y."""
    found = FIRST_FILE.match(arguments)
    if found is None:
        quoted = re.match(r'^"([^"]*)"', arguments)
        return os.path.join(cwd, quoted.group(1)) if quoted else None
    if found.group(1) is not None:
        if found.group(1) == "1":
            return "<stdout>"
        # A name after a folder's descriptor is reached through that folder
        # (an empty one, or ".", is the folder itself); after a file's, it is
        # what was read or written.
        name = found.group(3)
        if name in (None, "", ".") or not os.path.isdir(found.group(2)):
            return found.group(2)
        return os.path.join(found.group(2), name)
    return os.path.join(cwd, found.group(4))


def write_tree(root, tree):
    for relative, text in tree.items():
        full = os.path.join(root, relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    os.makedirs(os.path.join(root, "mod", "empty"), exist_ok=True)


def small_tree(base):
    """The small tree, written once; each case runs on a copy of it. One
    script has a mode, and under root another a group, that a new copy does
    not get by itself, so that the run hands them on."""
    root = os.path.join(base, "pristine")
    write_tree(root, SMALL_TREE)
    os.chmod(os.path.join(root, "mod", "sub", "b.py"), 0o640)
    if IS_ROOT:
        os.chown(os.path.join(root, "mod", "z.py"), -1, harness.NOBODY)
    return os.path.join(root, "mod")


class InjectedFaults(TreeCase):
    """Each call the tool makes on the tree fails once, in turn."""

    @classmethod
    def setUpClass(cls):
        work = cls.use_small_tree("inject faults")
        assert run(["mod"] + ARGS, cls.base).returncode == 0
        cls.once = snapshot(work)

    def traced(self, name, injection=None):
        log = os.path.join(self.base, "strace.log")
        # A view is known by the mmap that made it.
        calls = name + (",mmap" if name in ("munmap", "madvise") else "")
        command = ["strace", "-y", "-s", "4096", "-o", log, "-e", "trace=" + calls]
        if injection:
            command += ["-e", "inject=%s:error=%s:when=%d" % injection]
        done = subprocess.run(command + TOOL + ["mod"] + ARGS, cwd=self.base,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=60, env=traced_environment())
        with open(log) as f:
            calls = [STRACE_LINE.match(line) for line in name_views(f)]
        return done, [c for c in calls if c is not None and c.group(1) == name]

    def own_calls(self, name):
        """The numbers of the calls that reach the tree or standard output,
        not those of the loader and the C runtime starting up."""
        self.fresh_copy()
        _, calls = self.traced(name)
        tree = os.path.join(self.base, "mod")
        numbers = []
        for number, call in enumerate(calls, start=1):
            path = touched_path(call.group(2), self.base)
            if path is not None and (path == "<stdout>" or path.startswith(tree)):
                numbers.append(number)
        return numbers

    def expect_one_fault(self, name, code, number):
        work = self.fresh_copy()
        done, calls = self.traced(name, (name, code, number))
        # Only the call made to fail: others fail of themselves (the look for
        # a journal that is not there yet).
        injected = [c for c in calls if c.group(3) == "-1" and "(INJECTED)" in c.string]
        self.assertEqual(len(injected), 1, "call %d of %s was not made to fail" % (number, name))
        path = touched_path(injected[0].group(2), self.base)
        if not path:
            # The calls of a second thread (its stack, its memory) fall in
            # among the run's own in an order of their own, so a number
            # counted on the tree may fall on one of them: that one is
            # nothing of the tree's, and the run goes on as it can.
            self.assertEqual(done.returncode, 0, done.stdout[-2000:])
            states = self.states(work, self.before, self.once, copies_allowed=False)
            self.assertEqual(set(states.values()), {"after"})
            return "elsewhere"
        relative = "<stdout>" if path == "<stdout>" else os.path.relpath(path, self.base)
        # Reports that could not be written make the run end with 1.
        lost_reports = relative == "<stdout>" and name == "write"
        not_all_dealt_with = any(line.startswith((b"Failed to ", b"The File or Directory "))
                                 for line in done.stdout.splitlines())
        self.assertEqual(done.returncode, 1 if lost_reports else 2 if not_all_dealt_with else 0)
        # A copy that cannot be looked at once it is open may not be the
        # tool's own, so it stays where it is; it is still empty. (One that
        # cannot be looked at as it is finished is the tool's, and goes.)
        unknown_copy = name == "newfstatat" and relative.endswith(SUFFIX)
        states = self.states(work, self.before, self.once, copies_allowed=unknown_copy)
        if unknown_copy and os.path.exists(os.path.join(self.base, relative)):
            self.assertEqual(os.path.getsize(os.path.join(self.base, relative)), 0)
        if relative == "<stdout>" and not lost_reports:
            # Only looked at, to tell a script from the run's own log.
            self.assertEqual(set(states.values()), {"after"})
            self.assertRegex(done.stderr, rb"\ADone: [^\n]*\n\Z")
            return "stdout looked at"
        if relative == "<stdout>":
            # The reports are lost, and standard error says so; the scripts
            # are not.
            self.assertEqual(set(states.values()), {"after"})
            self.assertRegex(done.stderr, rb"\ADone: [^\n]*\n" + re.escape(
                b"Reports could not be written: " + reason_of(code).encode() + b"\n") + rb"\Z")
            return "stdout"
        report = Report(self, done.stdout)
        self.agree(states, report, "mod")
        script = relative[:-len(SUFFIX)] if relative.endswith(SUFFIX) else relative
        reason = reason_of(code)
        if done.stdout.startswith(b"The File or Directory"):
            # The target itself could not be looked at.
            self.assertEqual(script, "mod")
            self.assertEqual(done.stdout, b"The File or Directory (mod) dosen't exist.\n")
            return "target"
        # The reference to a replaced script that lets it go after the
        # rename, on a thread of its own: without it, it goes in the rename.
        holds_replaced = name == "openat" and "O_PATH" in injected[0].group(2) and \
            "O_DIRECTORY" not in injected[0].group(2)
        # The look at a script's name once its copy has taken it: a name
        # that cannot be looked at tells nothing against the rename.
        looked_after = name == "newfstatat" and "AT_SYMLINK_NOFOLLOW" in injected[0].group(2) \
            and not relative.endswith(SUFFIX)
        if (name, code) in GONE_AROUND or holds_replaced or looked_after:
            self.assertEqual(report.failures, {})
            self.assertEqual(set(states.values()), {"after"})
            return "gone around"
        # A step that would keep the script's old file in the journal (the
        # copy's move into it, the exchange there, the hard link made
        # there) that fails leaves the script replaced as it is without a
        # journal, and says that no undo was kept for it.
        keeping = name in ("renameat", "renameat2", "linkat") and \
            ".tessam>" in injected[0].group(2)
        if keeping:
            self.assertEqual(report.failures, {})
            self.assertEqual(set(states.values()), {"after"})
            self.assertIn(b"Note: no undo kept for " + script.encode() + b": " +
                          reason.encode() + b"\n", done.stderr)
            return "not kept"
        if is_script(script) and not os.path.isdir(os.path.join(self.base, script)):
            if name == "close" and not relative.endswith(SUFFIX):
                # Closing a script that was only read tells nothing.
                self.assertEqual(report.failures, {})
                return "ignored"
            in_tree = os.path.relpath(script, "mod")
            if name == "read" and not report.failures and \
                    self.before[in_tree] == self.once[in_tree]:
                # A look cut short is left to the copy, which reads the
                # script again: one in which no line changes keeps its file.
                return "read again"
            # A failure of the copy's own names the copy.
            self.assertEqual(list(report.failures), [script])
            self.assertIn(report.failures[script], (reason, relative + ": " + reason))
            return "script"
        # A folder that could not be read is passed over with one line that
        # says why, the scripts outside it are all updated.
        # (A folder whose identity alone could not be read is searched all the same.)
        self.assertEqual(report.failures, {})
        self.assertIn(report.unsearched, ({}, {script: reason}))
        for relative_script, state in states.items():
            if state == "before":
                self.assertTrue(report.unsearched, relative_script)
                self.assertTrue(relative_script.startswith(os.path.relpath(script, "mod") + "/")
                                or script == "mod", relative_script)
        return "folder"

    def test_every_call_on_the_tree_fails_once_in_turn(self):
        outcomes = {}
        for name, code in INJECTIONS:
            numbers = self.own_calls(name)
            if name == "fchown" and not IS_ROOT:
                continue  # only root hands a copy its script's owner
            self.assertTrue(numbers, "the tool made no %s call on the tree" % name)
            for number in numbers:
                with self.subTest(call=name, error=code, number=number):
                    outcome = self.expect_one_fault(name, code, number)
                    outcomes[outcome] = outcomes.get(outcome, 0) + 1
        print("\n%d injected faults: %s" % (sum(outcomes.values()), ", ".join(
            "%d %s" % (count, kind) for kind, count in sorted(outcomes.items()))),
            file=sys.stderr)


# The calls a run makes on the tree, each a moment a signal is delivered at.
TRACED_CALLS = ("openat,newfstatat,getdents64,read,write,flock,fcntl,fchown,fchmod,close,renameat,"
                "fallocate,mmap,madvise,munmap,ftruncate")
# Calls after which the script in hand has no more reading to do.
def ignore_interruptions():
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    # As nohup starts a program.
    signal.signal(signal.SIGHUP, signal.SIG_IGN)


class SignalsAtEachCall(TreeCase):
    """A signal delivered as the tool enters each of its calls on the tree in
    turn, over three targets: where the run stops is known exactly."""

    TARGETS = ["mod/sub", "mod/a.py", "mod/z.py"]

    @classmethod
    def setUpClass(cls):
        work = cls.use_small_tree("deliver signals")
        cls.references = set()
        cls.calls = cls.trace()
        cls.complete_output = cls.done.stdout
        cls.once = snapshot(work)

    @classmethod
    def trace(cls, injection=None, preexec=None, output=subprocess.PIPE):
        """The tool's calls on the tree, in order: (name, number among the
        calls of that name, path, result), and what the run printed (unless
        it went to the file `output`)."""
        log = os.path.join(cls.base, "strace.log")
        command = ["strace", "-y", "-s", "4096", "-o", log, "-e", "trace=" + TRACED_CALLS]
        if injection:
            command += ["-e", "inject=%s:signal=%s:when=%d" % injection]
        cls.done = subprocess.run(command + TOOL + cls.TARGETS + ARGS, cwd=cls.base,
                                  stdout=output, stdin=subprocess.DEVNULL,
                                  timeout=60, preexec_fn=preexec, env=traced_environment())
        tree = os.path.join(cls.base, "mod")
        counts = {}
        calls = []
        with open(log) as f:
            for line in name_views(f):
                call = STRACE_LINE.match(line)
                if call is None:
                    continue
                name = call.group(1)
                counts[name] = counts.get(name, 0) + 1
                path = touched_path(call.group(2), cls.base)
                if path is not None and path.startswith(tree):
                    calls.append((name, counts[name], os.path.relpath(path, cls.base),
                                  call.group(3)))
                    if name == "openat" and "O_PATH" in call.group(2) and injection is None:
                        cls.references.add(counts[name])
        return calls

    def in_hand(self, position):
        """The scripts begun up to the call at `position`, and whether the
        last of them would still read on."""
        begun = []
        opened_at = 0
        for at, (name, number, path, result) in enumerate(self.calls[:position + 1]):
            # A reference to a replaced script, which lets it go later, is no
            # script begun.
            reference = name == "openat" and number in self.references
            if (name == "openat" and is_script(path) and not path.endswith(SUFFIX)
                    and not reference):
                begun.append(path)
                opened_at = at
        name, _, path, result = self.calls[position]
        script = path[:-len(SUFFIX)] if path.endswith(SUFFIX) else path
        # The interruption is looked for before each read, the last (empty)
        # one included: once that one has begun, the script is finished.
        last_read_begun = any(n == "read" and p == script and r == "0"
                              for n, _, p, r in self.calls[opened_at:position + 1])
        reading_on = bool(begun) and script == begun[-1] and not last_read_begun
        return begun, reading_on

    def test_interrupted_at_each_call(self):
        runs = 0
        for position, (name, number, path, _) in enumerate(self.calls):
            for signame in ("SIGINT", "SIGTERM", "SIGHUP"):
                with self.subTest(call=name, number=number, path=path, signal=signame):
                    work = self.fresh_copy()
                    self.trace((name, signame, number), default_interruptions)
                    self.assertEqual(self.done.returncode, 128 + getattr(signal, signame))
                    states = self.states(work, self.before, self.once, copies_allowed=False)
                    report = Report(self, self.done.stdout)
                    self.agree(states, report, "mod")
                    self.assertTrue(report.interrupted)
                    begun, reading_on = self.in_hand(position)
                    # Every script begun before the signal is taken up, and
                    # none after it; the one in hand is given up only if it
                    # still had reading to do.
                    self.assertEqual(report.order, begun)
                    wanted = {begun[-1]: "interrupted"} if reading_on else {}
                    self.assertEqual(report.failures, wanted)
                    # Nothing is printed past the step in hand: but for the
                    # two lines that say so, what the run printed is where
                    # a complete run's output stood at that step.
                    printed = self.done.stdout.decode().splitlines(keepends=True)
                    self.assertEqual(printed[-1], "Run interrupted\n")
                    shown = "".join(line for line in printed[:-1]
                                    if not line.endswith(": interrupted\n"))
                    self.assertTrue(self.complete_output.decode().startswith(shown), shown)
                    runs += 1
        print("\n%d interruptions, one at each call on the tree" % runs, file=sys.stderr)

    def test_killed_at_each_call(self):
        unreported = 0
        for position, (name, number, path, _) in enumerate(self.calls):
            with self.subTest(call=name, number=number, path=path):
                work = self.fresh_copy()
                with tempfile.TemporaryFile() as output:
                    self.trace((name, "SIGKILL", number), output=output)
                    output.seek(0)
                    log = output.read()
                self.assertEqual(self.done.returncode, -signal.SIGKILL)
                states = self.states(work, self.before, self.once, copies_allowed=True)
                unreported += check_log_of_a_kill(self, log, self.complete_output, states,
                                                  "mod")[0]
                # The next run takes up whatever copy the kill left.
                self.assertEqual(run(self.TARGETS + ARGS, self.base).returncode, 0)
                self.assertFalse([r for r in snapshot(work) if r.endswith(SUFFIX)])
        print("\n%d kills, one at each call on the tree; %d took the reports of a script "
              "updated" % (len(self.calls), unreported), file=sys.stderr)

    def test_an_interruption_the_caller_ignores_stays_ignored(self):
        middle = len(self.calls) // 2
        name, number, _, _ = self.calls[middle]
        for signame in ("SIGINT", "SIGTERM", "SIGHUP"):
            with self.subTest(signal=signame):
                work = self.fresh_copy()
                self.trace((name, signame, number), ignore_interruptions)
                self.assertEqual(self.done.returncode, 0)
                self.assertNotIn(b"nterrupted", self.done.stdout)
                self.assertEqual(snapshot(work), self.once)


class SmallTreeCase(Invariant, unittest.TestCase):
    """A small tree of scripts in a folder of its own."""

    TREE = {
        "mod/a.py": "Hull.SetMaxCondition(100)\n",
        "mod/z.py": "Hull.SetMaxCondition(3)\n",
    }
    # The kind of volume the class's folders are on ("tmpfs", "btrfs"),
    # mounted for the class alone; None for the system's temporary folder.
    VOLUME = None
    volume = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not WINDOWS:
            cls.volume = harness.class_volume(cls, cls.VOLUME)

    def setUp(self):
        if WINDOWS:
            self.skipTest("POSIX signals, limits, mounts and permissions")
        self.make_base()

    def make_base(self):
        self.base = harness.make_scratch("tessam-faults-", self.volume)
        # A cleanup, not a tear-down: cleanups run last first, so a volume a
        # case mounts in the folder is unmounted before the folder goes.
        self.addCleanup(harness.remove_scratch, self.base)

    def make(self, root, extra):
        tree = dict(self.TREE, **extra)
        write_tree(root, tree)
        before = snapshot(os.path.join(root, "mod"))
        reference = os.path.join(self.base, "reference")
        write_tree(reference, tree)
        self.assertEqual(run(["mod"] + ARGS, reference).returncode, 0)
        after = snapshot(os.path.join(reference, "mod"))
        shutil.rmtree(reference)
        return before, after

    def expect(self, root, before, after, done, failures):
        self.assertEqual(done.returncode,
                         2 if failures or b"\nFailed to search " in b"\n" + done.stdout else 0)
        states = self.states(os.path.join(root, "mod"), before, after, copies_allowed=False)
        report = Report(self, done.stdout)
        self.agree(states, report, "mod")
        self.assertEqual(report.failures, failures)
        return report


class FullDisk(SmallTreeCase):
    BIG = "mod/big.py"
    SIZE = 640 * 1024

    def big_script(self):
        return "".join("Hull.SetMaxCondition(%d)\n" % i for i in range(12000))

    def test_a_full_file_system(self):
        volume = os.path.join(self.base, "volume")
        self.addCleanup(harness.mount_volume("tmpfs", volume, self.SIZE))
        before, after = self.make(volume, {self.BIG: self.big_script()})
        # Room for the small scripts' copies, not for the big one's.
        big = os.path.relpath(self.BIG, "mod")
        self.assertGreater(len(before[big]) + len(after[big]), self.SIZE)
        done = run(["mod"] + ARGS, volume)
        self.expect(volume, before, after, done,
                    {self.BIG: self.BIG + SUFFIX + ": " + os.strerror(errno.ENOSPC)})

    def test_a_nearly_full_copy_on_write_file_system(self):
        # btrfs promises nothing for the blocks it reserves: a write into a
        # mapped view there would fault, or wait in the kernel, where a
        # plain write says the disk is full. The time-out only guards
        # against a hang.
        volume = os.path.join(self.base, "volume")
        self.addCleanup(harness.mount_volume("btrfs", volume, 128 * 1024 * 1024))
        before, after = self.make(volume, {self.BIG: self.big_script()})
        # What is left is less than the big script's copy takes.
        with open(os.path.join(volume, "filler"), "wb") as f:
            with contextlib.suppress(OSError):
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
        os.sync()
        done = run(["mod"] + ARGS, volume)
        self.assertEqual(done.returncode, 2)
        states = self.states(os.path.join(volume, "mod"), before, after, copies_allowed=False)
        report = Report(self, done.stdout)
        self.agree(states, report, "mod")
        self.assertIn(self.BIG, report.failures)
        for script, reason in report.failures.items():
            self.assertEqual(reason, script + SUFFIX + ": " + os.strerror(errno.ENOSPC))

    def test_a_file_size_limit(self):
        before, after = self.make(self.base, {self.BIG: self.big_script()})

        def limit_file_size():
            # SIGXFSZ is left at its default, which would end the tool.
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))

        done = run(["mod"] + ARGS, self.base, preexec_fn=limit_file_size)
        self.expect(self.base, before, after, done,
                    {self.BIG: self.BIG + SUFFIX + ": " + os.strerror(errno.EFBIG)})


def first_call_on(base, targets, name, path):
    """The number, among the tool's calls of `name`, of its first call on
    `path` (relative to `base`) in a run on `targets`."""
    log = os.path.join(base, "strace.log")
    subprocess.run(["strace", "-y", "-o", log, "-e", "trace=" + name] + TOOL + targets + ARGS,
                   cwd=base, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=60,
                   env=traced_environment(), check=True)
    with open(log) as f:
        calls = [call for call in map(STRACE_LINE.match, f) if call and call.group(1) == name]
    for number, call in enumerate(calls, start=1):
        if touched_path(call.group(2), base) == os.path.join(base, path):
            return number
    raise AssertionError("the tool made no %s call on %s" % (name, path))


def run_stopped(test, base, targets, name, number, change, status=2):
    """Runs the tool on `targets` under strace, which stops it once its
    `number`-th call of `name` is made (the call itself goes through), calls
    `change` while it stands still, and lets it go on; checks that it ends
    with `status` and returns what the run printed."""
    output, returncode = run_held(test, base, targets, name, number, change)
    test.assertEqual(returncode, status)
    return output


def run_held(test, base, targets, name, number, change):
    """As run_stopped, for a run whose status its output tells: returns what
    it printed and its status."""
    require(shutil.which("strace") is not None, "strace is needed to stop the tool mid-run")
    log = os.path.join(base, "strace.log")
    # The log of an earlier run would say at once that this one stopped.
    with contextlib.suppress(FileNotFoundError):
        os.remove(log)
    process = subprocess.Popen(
        ["strace", "-o", log, "-e", "trace=" + name,
         "-e", "inject=%s:signal=SIGSTOP:when=%d" % (name, number)] + TOOL + targets + ARGS,
        cwd=base, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=traced_environment())
    deadline = time.monotonic() + 30
    while not os.path.exists(log) or "stopped by SIGSTOP" not in open(log).read():
        test.assertLess(time.monotonic(), deadline, "the tool never stopped")
        time.sleep(0.01)
    with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
        (tool,) = f.read().split()
    change()
    os.kill(int(tool), signal.SIGCONT)
    output, _ = process.communicate(timeout=60)
    return output, process.returncode


class WithoutAMapping(TreeCase):
    """Where the file system cannot reserve or cannot map, the copy is
    written a line at a time, from its start or from the view that could
    not be had: every script comes out as it does through the views."""

    # Each of its lines comes out longer: its copy outgrows its first view.
    GROWING = "sub/growing.py"
    LINES = 3000

    @classmethod
    def setUpClass(cls):
        cls.use_small_tree("make the mapping fail")
        with open(os.path.join(cls.pristine, cls.GROWING), "w") as f:
            f.write("Hull.SetMaxCondition(1)\n" * cls.LINES)
        cls.before = snapshot(cls.pristine)
        work = cls.fresh_copy()
        assert run(["mod"] + ARGS, cls.base).returncode == 0
        cls.once = snapshot(work)

    def copy_calls(self, copies, injection):
        """Runs the tool with the injection made on the calls on `copies`
        alone; the successful mmaps and the writes on each copy."""
        work = self.fresh_copy()
        log = os.path.join(self.base, "strace.log")
        command = ["strace", "-y", "-o", log, "-e", "trace=fallocate,mmap,write,pwrite64",
                   "-e", "inject=" + injection]
        for relative in copies:
            command += ["-P", os.path.join(work, relative + SUFFIX)]
        done = subprocess.run(command + TOOL + ["mod"] + ARGS, cwd=self.base,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60,
                              env=traced_environment())
        states = self.states(work, self.before, self.once, copies_allowed=False)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(set(states.values()), {"after"})
        self.assertEqual(Report(self, done.stdout).failures, {})
        calls = {relative: {"mmap": 0, "write": 0} for relative in copies}
        with open(log) as f:
            for call in map(STRACE_LINE.match, name_views(f)):
                path = call and touched_path(call.group(2), self.base)
                relative = path and os.path.relpath(path[:-len(SUFFIX)], work)
                if relative in calls and call.group(1) != "fallocate" and call.group(3) != "-1":
                    # Each line is written at the copy's own offset.
                    calls[relative]["mmap" if call.group(1) == "mmap" else "write"] += 1
        return calls

    def test_every_copy_written_a_line_at_a_time(self):
        # Scripts that get a copy, and no line too long to rewrite: such a
        # line goes in pieces as it is read.
        scripts = sorted(r for r in self.before
                         if is_script(r) and self.before[r] != self.once[r] and
                         max(len(line) for line in self.before[r].split(b"\n")) <= 4096)
        for injection in ("fallocate:error=EOPNOTSUPP", "mmap:error=ENODEV"):
            with self.subTest(injection):
                for relative, calls in self.copy_calls(scripts, injection).items():
                    self.assertEqual(calls, {"mmap": 0, "write": self.once[relative].count(b"\n")},
                                     relative)

    def test_a_copy_whose_second_view_cannot_be_had(self):
        for injection in ("fallocate:error=EOPNOTSUPP:when=2", "mmap:error=ENOMEM:when=2"):
            with self.subTest(injection):
                calls = self.copy_calls([self.GROWING], injection)[self.GROWING]
                self.assertEqual(calls["mmap"], 1)
                self.assertGreater(calls["write"], 0)
                self.assertLess(calls["write"], self.LINES)


class TruncatedCopy(SmallTreeCase):
    """Another program truncates the copy while the tool writes it: that
    script fails, the copy named, and the run goes on. A Windows build under
    Wine is stopped and truncated the same way."""

    BIG = "mod/big.py"

    def setUp(self):
        self.make_base()

    def run_truncating(self, stop, length, extra=()):
        """Runs the tool on the small tree and the big script, stopped at
        `stop` (strace's filters and the call to stop at, on the script or
        its copy), truncates the copy to `length` while it stands still, lets it go
        on, and returns the run's outcome with the trees before and after."""
        require(shutil.which("strace") is not None, "strace is needed to stop the tool mid-copy")
        big = "".join("Hull.SetMaxCondition(%d)\n" % i for i in range(12000))
        before, after = self.make(self.base, {self.BIG: big})
        script = os.path.join(self.base, self.BIG)
        log = os.path.join(self.base, "strace.log")
        # Its reports go to a file: a pipe that nobody reads meanwhile would
        # stop it first. Under Wine the process that reads is one that the
        # launcher starts.
        with tempfile.TemporaryFile() as output:
            process = subprocess.Popen(
                ["strace", "-f", "-o", log, "-P", script, "-P", script + SUFFIX] + list(stop) +
                list(extra) + TOOL + ["mod"] + ARGS,
                cwd=self.base, stdout=output, stdin=subprocess.DEVNULL, env=traced_environment())
            deadline = time.monotonic() + 60
            stopped = None
            while stopped is None:
                self.assertLess(time.monotonic(), deadline, "the tool never stopped")
                time.sleep(0.01)
                if os.path.exists(log):
                    stopped = re.search(r"^(\d+) +--- stopped by SIGSTOP", open(log).read(), re.M)
            self.assertGreater(os.path.getsize(script + SUFFIX), length)
            os.truncate(script + SUFFIX, length)
            os.kill(int(stopped.group(1)), signal.SIGCONT)
            process.wait(timeout=120)
            output.seek(0)
            done = subprocess.CompletedProcess(process.args, process.returncode, output.read())
        return before, after, done

    def test_a_copy_cut_short_while_it_is_written(self):
        # Stopped as it begins the script's second read, with the lines of
        # the first in the copy; down to nothing, and to less than was written.
        for length in (0, 10000):
            with self.subTest(length=length):
                self.tearDown()
                self.setUp()
                before, after, done = self.run_truncating(
                    ["-e", "trace=read", "-e", "inject=read:signal=SIGSTOP:when=2"], length)
                self.expect(self.base, before, after, done, {
                    self.BIG: self.BIG + SUFFIX + " was cut short while it was being written"})

    def test_a_copy_written_a_line_at_a_time_truncated_meanwhile(self):
        # The file system cannot reserve, so each line is written at the
        # copy's own offset: after the truncation they leave a hole of zeros, which
        # the copy read back shows.
        if WINDOWS:
            self.skipTest("fallocate is POSIX's")
        for length in (0, 10000):
            with self.subTest(length=length):
                self.tearDown()
                self.setUp()
                before, after, done = self.run_truncating(
                    ["-e", "trace=read,fallocate", "-e", "inject=read:signal=SIGSTOP:when=2",
                     "-e", "inject=fallocate:error=EOPNOTSUPP"], length)
                self.expect(self.base, before, after, done, {
                    self.BIG: self.BIG + SUFFIX + " was changed while it was being written"})

    def test_a_copy_truncated_as_it_is_finished(self):
        # After the last view. strace stops the tool as a call returns: as
        # the copy's length has been looked at, before the reservation past
        # the last line is truncated (which then lengthens the copy again,
        # with zeros), and once that truncation is made. The calls on the
        # script and its copy are its open script's look, its new copy's, and
        # the finished copy's.
        if WINDOWS:
            self.skipTest("the calls are POSIX's")
        for call, number, reason in (("newfstatat", 3, " was changed while it was being written"),
                                     ("ftruncate", 1, " was cut short while it was being written")):
            with self.subTest(call):
                self.tearDown()
                self.setUp()
                before, after, done = self.run_truncating(
                    ["-e", "trace=" + call,
                     "-e", "inject=%s:signal=SIGSTOP:when=%d" % (call, number)], 0)
                self.expect(self.base, before, after, done, {self.BIG: self.BIG + SUFFIX + reason})


class Races(SmallTreeCase):
    """The tree changes after a folder was listed, before its script is
    opened: the tool is stopped right after the listing's last read."""

    TREE = {"mod/a/v.py": "Hull.SetMaxCondition(5)\n", "mod/b/w.py": "Hull.SetMaxCondition(7)\n"}

    def run_with_change(self, change):
        write_tree(self.base, self.TREE)
        return run_stopped(self, self.base, ["mod/a", "mod/b"], "getdents64", 2,
                           lambda: change(os.path.join(self.base, "mod/a/v.py")))

    def expect_output(self, output, reason):
        self.assertEqual(output.decode(), "".join(line + "\n" for line in [
            "Searching for .py file's in mod/a...", "Found mod/a/v.py", "Updating mod/a/v.py...",
            "Failed to update mod/a/v.py: " + reason,
            "Searching for .py file's in mod/b...", "Found mod/b/w.py", "Updating mod/b/w.py...",
            "Changed SetMaxCondition of Hull from 7.000000 to 14.000000"]))
        self.assertEqual(snapshot(os.path.join(self.base, "mod/b")), {"w.py": b"Hull.SetMaxCondition(14.000000)\n"})

    def test_a_script_that_disappears(self):
        output = self.run_with_change(os.remove)
        self.expect_output(output, os.strerror(errno.ENOENT))
        self.assertEqual(sorted(listed(os.path.join(self.base, "mod/a"))), [])

    def test_a_script_replaced_by_a_folder(self):
        def replace(path):
            os.remove(path)
            os.mkdir(path)
            with open(os.path.join(path, "inner.py"), "w") as f:
                f.write("Hull.SetMaxCondition(9)\n")

        output = self.run_with_change(replace)
        self.expect_output(output, "not a regular file")
        self.assertEqual(snapshot(os.path.join(self.base, "mod/a")),
                         {"v.py/inner.py": b"Hull.SetMaxCondition(9)\n"})


# A file or folder a traced call names, from strace -y: a descriptor, with
# the name given relative to it where one follows, or a name on its own.
NAMED = re.compile(r'(?:AT_FDCWD|-?\d+)<([^>]*)>(?:\(deleted\))?(?:, "([^"]*)")?|"([^"]*)"')
# Calls whose strings are a file's bytes, not names.
DATA_CALLS = ("read", "write", "pread64", "pwrite64")


def traced_calls(base, targets):
    """Every call of a run on `targets`, in order: its name, its number among
    the calls of that name, the paths it names and its result."""
    log = os.path.join(base, "strace.log")
    subprocess.run(["strace", "-y", "-s", "256", "-o", log] + TOOL + targets + ARGS, cwd=base,
                   stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=60,
                   env=traced_environment(), check=True)
    counts = {}
    calls = []
    with open(log) as f:
        for call in map(STRACE_LINE.match, f):
            if call is None:
                continue
            name = call.group(1)
            counts[name] = counts.get(name, 0) + 1
            paths = []
            for found in NAMED.finditer(call.group(2)):
                if name in DATA_CALLS:
                    paths += [found.group(1)] if found.group(1) else []
                    break
                if found.group(3) is None:
                    paths.append(os.path.join(found.group(1), found.group(2) or ""))
                else:
                    paths.append(os.path.join(base, found.group(3)))
            calls.append((name, counts[name], [os.path.normpath(p) for p in paths],
                          call.group(3)))
    return calls


def scaled_times(data, value):
    """How many times -maxcondition 2 scaled a script that held the one call
    Hull.SetMaxCondition(`value`): 0, 1 or 2."""
    for times in range(3):
        text = "Hull.SetMaxCondition(%s)\n" % (value if times == 0 else "%f" % (value * 2**times))
        if data == text.encode():
            return times
    raise AssertionError("a script holds %r" % data)


class FoldersSwapped(SmallTreeCase):
    """What stands at mod/d0 once the run has listed mod is swapped: a folder
    for a link to a folder outside the one named, or a link the run may enter
    (to mod/lib) for one to outside or for a folder. The tool is held right
    after mod's listing, and after each of its calls that names mod/d0 or
    anything in it in turn, whatever calls those are. Outside is never
    written to, and each script that stood at d0 is scaled as many times as
    the run says it updated it, wherever it stands now."""

    # What stands at d0 before and after the swap.
    SWAPS = [("folder", "link outside"), ("link inside", "link outside"),
             ("link inside", "folder")]

    # The scripts d0 holds, each with its value; outside holds the same names.
    IN_D0 = {"b.py": 7, "c.py": 8}
    OUTSIDE = {"b.py": 50, "c.py": 60}
    # What a replacing folder holds.
    NEW = {"b.py": 9, "c.py": 11}

    def setUp(self):
        super().setUp()
        require(shutil.which("strace") is not None, "strace is needed to stop the tool mid-run")

    def write(self, kind):
        """The tree with d0 a folder of its own, or a link to lib."""
        for relative in ("mod", "outside", "held"):
            shutil.rmtree(os.path.join(self.base, relative), ignore_errors=True)
        scripts = {"mod/a.py": 100, "mod/z.py": 3}
        folder = "mod/d0" if kind == "folder" else "mod/lib"
        scripts.update({folder + "/" + name: value for name, value in self.IN_D0.items()})
        scripts.update({"outside/" + name: value for name, value in self.OUTSIDE.items()})
        write_tree(self.base, {relative: "Hull.SetMaxCondition(%d)\n" % value
                               for relative, value in scripts.items()})
        if kind != "folder":
            os.symlink("lib", os.path.join(self.base, "mod/d0"))

    def swap(self, kind, replacement):
        """Puts `replacement` at d0 while the tool is held; a folder there is
        put aside, outside the folder named."""
        d0 = os.path.join(self.base, "mod/d0")
        if kind == "folder":
            os.rename(d0, os.path.join(self.base, "held"))
        else:
            os.remove(d0)
        if replacement == "folder":
            write_tree(self.base, {"mod/d0/" + name: "Hull.SetMaxCondition(%d)\n" % value
                                   for name, value in self.NEW.items()})
        else:
            os.symlink("../outside", d0)

    def holds(self, kind):
        """Where the tool is held: (what, call, number among calls of its name)."""
        self.write(kind)
        mod = os.path.join(self.base, "mod")
        d0 = os.path.join(mod, "d0")
        calls = traced_calls(self.base, ["mod"])
        listed = [(name, number) for name, number, paths, result in calls
                  if name == "getdents64" and paths[:1] == [mod] and result == "0"]
        self.assertTrue(listed, "mod was never listed")
        holds = [("mod listed", ) + listed[0]]
        for name, number, paths, result in calls:
            if any(path == d0 or path.startswith(d0 + os.sep) for path in paths):
                holds.append(("%s %d (%s)" % (name, number, ", ".join(
                    os.path.relpath(path, self.base) for path in paths)), name, number))
        return holds

    def places(self, kind, replacement):
        """Every file that may hold one of d0's scripts afterwards, by name:
        (its path, its value before the run)."""
        if kind == "folder":
            return {name: [("held/" + name, value)] for name, value in self.IN_D0.items()}
        places = {name: [("mod/lib/" + name, value)] for name, value in self.IN_D0.items()}
        if replacement == "folder":
            for name, value in self.NEW.items():
                places[name].append(("mod/d0/" + name, value))
        return places

    def check(self, kind, replacement, first, output, status):
        report = Report(self, output)
        lines = output.decode().splitlines()
        assert_kept(self, os.path.join(self.base, "outside"), self.outside)
        self.assertEqual(report.failures, {})
        self.assertLessEqual(set(report.unsearched), {"mod/d0"})
        self.assertEqual(status, 2 if report.unsearched else 0)
        passed_over = ("mod/d0" in report.unsearched or
                       "Skipped Directory mod/d0: it leads outside the folders named" in lines)
        if first and replacement == "link outside":
            # Held between the listing and the open: what stands at d0 when
            # it is opened leads outside.
            self.assertTrue(passed_over, "d0 was entered")
        if passed_over:
            self.assertFalse([path for path in report.order if path.startswith("mod/d0/")])
        for relative, value in (("mod/a.py", 100), ("mod/z.py", 3)):
            self.assertIn(relative, report.updating)
            with open(os.path.join(self.base, relative), "rb") as f:
                self.assertEqual(scaled_times(f.read(), value), 1, relative)
        for name, places in self.places(kind, replacement).items():
            scaled = 0
            for relative, value in places:
                with open(os.path.join(self.base, relative), "rb") as f:
                    scaled += scaled_times(f.read(), value)
            updated = sum(folder + "/" + name in report.updating
                          for folder in ("mod/d0", "mod/lib"))
            self.assertEqual(scaled, updated,
                             "%s scaled %d times, reported %d" % (name, scaled, updated))
        self.assertFalse([relative for relative in snapshot(self.base) if SUFFIX in relative])

    def test_a_folder_swapped_while_the_run_is_in_its_parent(self):
        runs = 0
        for kind, replacement in self.SWAPS:
            for at, (what, name, number) in enumerate(self.holds(kind)):
                with self.subTest(d0=kind, swapped_for=replacement, held_after=what):
                    self.write(kind)
                    self.outside = stats(os.path.join(self.base, "outside"))
                    output, status = run_held(self, self.base, ["mod"], name, number,
                                              lambda: self.swap(kind, replacement))
                    self.check(kind, replacement, at == 0, output, status)
                    runs += 1
        print("\n%d runs, each held once as a folder was swapped" % runs, file=sys.stderr)


AT_FDCWD = -100
RENAME_EXCHANGE = 2


def exchange_names(first, second):
    """Exchanges two names at once where the system can (renameat2), else by
    three renames, the first name missing for a moment."""
    libc = ctypes.CDLL(None, use_errno=True)
    if hasattr(libc, "renameat2"):
        if libc.renameat2(AT_FDCWD, os.fsencode(first), AT_FDCWD, os.fsencode(second),
                          RENAME_EXCHANGE) == 0:
            return
        code = ctypes.get_errno()
        if code not in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP):
            raise OSError(code, os.strerror(code), first)
    os.rename(first, first + ".aside")
    os.rename(second, first)
    os.rename(first + ".aside", second)


class FoldersSwappedAtRandom(SmallTreeCase):
    """Runs over a tree, one after another, while each of its folders is
    exchanged for a link to a folder outside at random moments, back and
    forth: outside stays byte for byte as it was after every run, and every
    run's report is whole. A few seconds, or TESSAM_RACE_SECONDS."""

    FOLDERS = 4
    SCRIPTS = 60
    DEEP = 10

    def scripts(self, root):
        tree = {}
        for number in range(self.SCRIPTS):
            tree[os.path.join(root, "s%02d.py" % number)] = "".join(
                "Hull.SetMaxCondition(%d)\nx = %d\n" % (number * 100 + line, line)
                for line in range(20))
        for number in range(self.DEEP):
            tree[os.path.join(root, "deep", "t%d.py" % number)] = (
                "Hull.SetMaxCondition(%d)\n" % number)
        return tree

    def test_folders_swapped_at_random_moments_beside_runs(self):
        seconds = float(os.environ.get("TESSAM_RACE_SECONDS", "4"))
        rng = random.Random(SEED)
        outside = os.path.join(self.base, "outside")
        # Outside holds the names each folder holds: a run led there finds
        # scripts to scale.
        tree = self.scripts("outside")
        for folder in range(self.FOLDERS):
            tree.update(self.scripts("mod/d%d" % folder))
        write_tree(self.base, tree)
        # Each folder is exchanged with a link of its own, which stands in
        # mod/swap meanwhile (and is passed over there).
        pairs = []
        os.mkdir(os.path.join(self.base, "mod/swap"))
        for folder in range(self.FOLDERS):
            pair = [os.path.join(self.base, "mod", prefix + "d%d" % folder)
                    for prefix in ("", "swap/")]
            os.symlink(outside, pair[1])
            pairs.append(pair)
        # The names a swapped folder stands at, for a moment aside where the
        # names cannot be exchanged at once.
        swapped = {os.path.relpath(name, self.base) + aside for pair in pairs for name in pair
                   for aside in ("", ".aside")}
        marks = stats(outside)
        stop = threading.Event()
        exchanges = [0]

        def swap_at_random():
            while not stop.is_set():
                exchange_names(*rng.choice(pairs))
                exchanges[0] += 1
                time.sleep(rng.uniform(0, 0.002))

        swapper = threading.Thread(target=swap_at_random)
        swapper.start()
        runs = met = 0
        try:
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                # Halved and doubled in turn, so that the tree's numbers
                # stay near what they were over a long loop.
                factor = "2" if runs % 2 == 0 else "0.5"
                done = run(["mod", "-maxcondition", factor], self.base, stderr=subprocess.DEVNULL)
                report = Report(self, done.stdout)
                assert_kept(self, outside, marks)
                self.assertEqual(report.failures, {}, "run %d" % runs)
                self.assertLessEqual(set(report.unsearched), swapped, "run %d" % runs)
                self.assertEqual(done.returncode, 2 if report.unsearched else 0, "run %d" % runs)
                met += any("Skipped Directory mod/d%d: it leads outside the folders named" % folder
                           in done.stdout.decode().splitlines() or "mod/d%d" % folder in
                           report.unsearched for folder in range(self.FOLDERS))
                runs += 1
        finally:
            stop.set()
            swapper.join()
        for first, second in pairs:
            if os.path.islink(first):
                exchange_names(first, second)
        self.assertFalse([relative for relative in snapshot(self.base) if SUFFIX in relative])
        print("\n%d runs beside %d exchanges in %g s; %d met a folder that was a link"
              % (runs, exchanges[0], seconds, met), file=sys.stderr)
        self.assertGreater(met, 0, "no run met a folder swapped")


class Permissions(SmallTreeCase):
    """Run as an unprivileged user: as root every permission would hold."""

    def run_unprivileged(self, root):
        user = harness.hand_to_nobody(root)
        return subprocess.run(harness.as_user(user, TOOL + ["mod"] + ARGS), cwd=root,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)

    def test_an_unreadable_folder_is_passed_over(self):
        before, after = self.make(self.base, {"mod/locked/b.py": "Hull.SetMaxCondition(1)\n"})
        os.chmod(os.path.join(self.base, "mod/locked"), 0o311)
        done = self.run_unprivileged(self.base)
        report = self.expect(self.base, before, after, done, {})
        self.assertNotIn("mod/locked/b.py", report.updating)
        self.assertEqual(report.updating, {"mod/a.py", "mod/z.py"})
        self.assertIn(b"Searching for .py file's in mod/locked...\n"
                      b"Failed to search mod/locked: " + os.strerror(errno.EACCES).encode() + b"\n",
                      done.stdout)

    def test_an_unwritable_folder_keeps_its_scripts(self):
        before, after = self.make(self.base, {"mod/shut/b.py": "Hull.SetMaxCondition(1)\n"})
        os.chmod(os.path.join(self.base, "mod/shut"), 0o555)
        done = self.run_unprivileged(self.base)
        report = self.expect(self.base, before, after, done,
                             {"mod/shut/b.py": "mod/shut/b.py.tessam.tempfile: " +
                              os.strerror(errno.EACCES)})
        self.assertEqual(report.updating, {"mod/a.py", "mod/z.py", "mod/shut/b.py"})



class LeftoversOfAnotherUser(SmallTreeCase):
    """User B plants leftover copies beside user A's scripts in a folder
    every user may add to, as a shared mod folder is: A's run writes not a
    byte into them and truncates none of them, and A's secret stays in A's
    scripts alone. Run as two unprivileged users: root may write anything."""

    USER = harness.NOBODY
    OTHER = harness.NOBODY - 1
    SECRET = b"the secret of user A, 7f3a9c"
    BAIT = b"B's leftover, waiting for the script\n"
    SCRIPTS = {
        # One the run would update, one that needs no change.
        "shared/c.py": b"Key = '" + SECRET + b"'\nHull.SetMaxCondition(5)\n",
        "shared/n.py": b"Key = '" + SECRET + b"'\n",
    }

    def setUp(self):
        super().setUp()
        require(IS_ROOT, "needs two users, and root to hand them their files")
        require(shutil.which("setpriv") is not None, "setpriv is needed to run as two users")
        # Debian's default, 2, has the kernel refuse the open of another
        # user's file in a sticky folder before the tool sees it.
        setting = "/proc/sys/fs/protected_regular"
        with open(setting) as f:
            kept = f.read().strip()
        if kept != "0":
            try:
                with open(setting, "w") as f:
                    f.write("0")
            except OSError as error:
                require(False, "cannot set fs.protected_regular to 0: %s" % error)

            def restore():
                with open(setting, "w") as f:
                    f.write(kept)
            self.addCleanup(restore)

    def plant(self):
        shared = os.path.join(self.base, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        long_ago = time.time_ns() - 3600 * 10**9
        for relative, text in self.SCRIPTS.items():
            for name, owner, mode, data in ((relative, self.USER, 0o600, text),
                                            (relative + SUFFIX, self.OTHER, 0o666, self.BAIT)):
                full = os.path.join(self.base, name)
                with open(full, "wb") as f:
                    f.write(data)
                os.chown(full, owner, owner)
                os.chmod(full, mode)
                os.utime(full, ns=(long_ago, long_ago))
        return {name: os.stat(os.path.join(self.base, name))
                for name in list(self.SCRIPTS) + [n + SUFFIX for n in self.SCRIPTS]}

    def test_a_leftover_of_another_user_never_gains_a_byte_nor_loses_one(self):
        marks = self.plant()
        programs = [("run", TOOL)] + ([("preview", PREVIEW)] if PREVIEW else [])
        for name, program in programs:
            with self.subTest(name):
                done = subprocess.run(harness.as_user(self.USER, program + ["shared"] + ARGS),
                                      cwd=self.base, stdout=subprocess.PIPE,
                                      stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(done.returncode, 2)
                for script in self.SCRIPTS:
                    self.assertIn(("Updating %s...\nFailed to update %s: its copy %s belongs to "
                                   "another user\n" % (script, script, script + SUFFIX)).encode(),
                                  done.stdout)
                for relative, mark in marks.items():
                    full = os.path.join(self.base, relative)
                    now = os.stat(full)
                    with open(full, "rb") as f:
                        data = f.read()
                    self.assertEqual(data, self.SCRIPTS.get(relative, self.BAIT), relative)
                    self.assertEqual((now.st_ino, now.st_size, now.st_mtime_ns, now.st_uid,
                                      now.st_mode),
                                     (mark.st_ino, mark.st_size, mark.st_mtime_ns, mark.st_uid,
                                      mark.st_mode), relative)
                # The secret is in A's scripts and nowhere else.
                holding = {os.path.join("shared", n) for n in listed(
                    os.path.join(self.base, "shared"))
                    if self.SECRET in open(os.path.join(self.base, "shared", n), "rb").read()}
                self.assertEqual(holding, set(self.SCRIPTS))


class CopiesTakenAway(SmallTreeCase):
    """Another program removes the copy, or puts a file of its own in its
    place, right after the copy was made or once it is written: the script
    stays as it was, the other program's file is left alone, and the line
    names the copy."""

    TREE = Races.TREE
    SCRIPT = "mod/a/v.py"
    THEIRS = b"another program's file\n"

    def test_a_copy_replaced_or_removed_by_another_program(self):
        require(shutil.which("strace") is not None, "strace is needed to stop the tool mid-run")
        copy = self.SCRIPT + SUFFIX

        def replace(path):
            with open(path + ".theirs", "wb") as f:
                f.write(self.THEIRS)
            os.rename(path + ".theirs", path)

        write_tree(self.base, self.TREE)
        stops = {
            # The lock is taken right after the copy is made; the copy is
            # closed once it is written, before it takes the script's place.
            "made": ("flock", first_call_on(self.base, ["mod/a", "mod/b"], "flock", copy)),
            "written": ("close", first_call_on(self.base, ["mod/a", "mod/b"], "close", copy)),
        }
        cases = [
            # the change, what the line says, what stays at the copy's name
            ("replaced", replace, "was replaced by another program", {"v.py.tessam.tempfile":
                                                                      self.THEIRS}),
            ("removed", os.remove, "was removed by another program", {}),
        ]
        for when, (call, number) in stops.items():
            for name, change, reason, stays in cases:
                with self.subTest(when=when, change=name):
                    shutil.rmtree(os.path.join(self.base, "mod"))
                    write_tree(self.base, self.TREE)
                    script = os.path.join(self.base, self.SCRIPT)
                    mark = os.stat(script)
                    output = run_stopped(self, self.base, ["mod/a", "mod/b"], call, number,
                                         lambda: change(os.path.join(self.base, copy)))
                    lines = output.decode().splitlines()
                    self.assertIn("Failed to update %s: its copy %s %s" % (self.SCRIPT, copy,
                                                                           reason), lines)
                    self.assertEqual(lines[-1],
                                     "Changed SetMaxCondition of Hull from 7.000000 to 14.000000")
                    self.assertEqual(snapshot(os.path.join(self.base, "mod/a")),
                                     dict({"v.py": self.TREE[self.SCRIPT].encode()}, **stays))
                    now = os.stat(script)
                    self.assertEqual((now.st_ino, now.st_mtime_ns), (mark.st_ino, mark.st_mtime_ns))


class CopiesWhileWritten(SmallTreeCase):
    """A copy holds the script's text before it is given the script's mode:
    until then no other user may open it, whatever the script's mode and
    the mask, or a script only its owner may read could be read through a
    descriptor opened meanwhile and kept."""

    TREE = Races.TREE
    SCRIPT = "mod/a/v.py"

    def test_a_copy_is_its_owners_alone_until_it_is_written(self):
        copy = self.SCRIPT + SUFFIX
        write_tree(self.base, self.TREE)
        # Stopped as the copy is locked, right after it was made.
        number = first_call_on(self.base, ["mod/a", "mod/b"], "flock", copy)
        for mode in (0o600, 0o644, 0o666):
            with self.subTest(mode=oct(mode)):
                shutil.rmtree(os.path.join(self.base, "mod"))
                write_tree(self.base, self.TREE)
                script = os.path.join(self.base, self.SCRIPT)
                os.chmod(script, mode)
                seen = []
                previous = os.umask(0)
                try:
                    run_stopped(self, self.base, ["mod/a", "mod/b"], "flock", number,
                                lambda: seen.append(os.stat(os.path.join(self.base, copy))),
                                status=0)
                finally:
                    os.umask(previous)
                self.assertEqual(seen[0].st_mode & 0o077, 0)
                self.assertEqual(os.stat(script).st_mode & 0o7777, mode)
                with open(script, "rb") as f:
                    self.assertEqual(f.read(), b"Hull.SetMaxCondition(10.000000)\n")


class EditsMeanwhile(SmallTreeCase):
    """A script saved while the run writes its copy keeps what was saved.
    The tool is stopped as it closes the finished copy: what it does next is
    look at the script a last time and put the copy in its place."""

    TREE = Races.TREE
    SCRIPT = "mod/a/v.py"

    def test_an_edit_made_while_the_copy_is_written_is_kept(self):
        def in_place(text):
            def edit(path):
                with open(path, "r+b") as f:
                    f.write(text)
                    f.truncate()
            return edit

        def in_place_time_restored(text):
            # As a tool that writes in place and sets the time back: only
            # the change time, which no program can set back, tells.
            def edit(path):
                old = os.stat(path)
                in_place(text)(path)
                os.utime(path, ns=(old.st_atime_ns, old.st_mtime_ns))
                now = os.stat(path)
                self.assertEqual((now.st_size, now.st_mtime_ns), (old.st_size, old.st_mtime_ns))
            return edit

        def hard_linked(path):
            os.link(path, os.path.join(self.base, "elsewhere.py"))

        def renamed_over(text):
            # As editors save: a new file, given the old one's size and
            # time here so that only its identity tells it apart.
            def edit(path):
                old = os.stat(path)
                with open(path + ".new", "wb") as f:
                    f.write(text)
                os.utime(path + ".new", ns=(old.st_atime_ns, old.st_mtime_ns))
                self.assertEqual(os.stat(path + ".new").st_size, old.st_size)
                os.rename(path + ".new", path)
            return edit

        cases = [
            # name, the edit, what the script holds afterwards (None: no script)
            ("saved in place, the same size", in_place(b"Hull.SetMaxCondition(6)\n"),
             b"Hull.SetMaxCondition(6)\n"),
            ("saved in place, longer", in_place(b"Hull.SetMaxCondition(5)\nx = 1\n"),
             b"Hull.SetMaxCondition(5)\nx = 1\n"),
            ("saved in place, the same size and time",
             in_place_time_restored(b"Hull.SetMaxCondition(6)\n"), b"Hull.SetMaxCondition(6)\n"),
            # Another name is a change of the file as the system sees it:
            # the script is left as it was.
            ("given a hard link", hard_linked, b"Hull.SetMaxCondition(5)\n"),
            ("saved as a new file put in its place", renamed_over(b"Hull.SetMaxCondition(6)\n"),
             b"Hull.SetMaxCondition(6)\n"),
            ("removed", os.remove, None),
        ]
        require(shutil.which("strace") is not None, "strace is needed to stop the tool mid-run")
        write_tree(self.base, self.TREE)
        number = first_call_on(self.base, ["mod/a", "mod/b"], "close", self.SCRIPT + SUFFIX)
        for name, edit, kept in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.base, "mod"))
                if os.path.exists(os.path.join(self.base, "elsewhere.py")):
                    os.remove(os.path.join(self.base, "elsewhere.py"))
                write_tree(self.base, self.TREE)
                # Far older than the edit, whatever the grain of the clock.
                script = os.path.join(self.base, self.SCRIPT)
                long_ago = time.time_ns() - 3600 * 10**9
                os.utime(script, ns=(long_ago, long_ago))
                output = run_stopped(self, self.base, ["mod/a", "mod/b"], "close", number,
                                     lambda: edit(script))
                # The edit, byte for byte, and no copy beside it.
                self.assertEqual(snapshot(os.path.join(self.base, "mod/a")),
                                 {} if kept is None else {"v.py": kept})
                self.assertEqual(snapshot(os.path.join(self.base, "mod/b")),
                                 {"w.py": b"Hull.SetMaxCondition(14.000000)\n"})
                self.assertEqual(output.decode(), "".join(line + "\n" for line in [
                    "Searching for .py file's in mod/a...", "Found mod/a/v.py",
                    "Updating mod/a/v.py...",
                    "Changed SetMaxCondition of Hull from 5.000000 to 10.000000",
                    "Failed to update mod/a/v.py: it was changed while it was being updated",
                    "Searching for .py file's in mod/b...", "Found mod/b/w.py",
                    "Updating mod/b/w.py...",
                    "Changed SetMaxCondition of Hull from 7.000000 to 14.000000"]))


def digest_of(path):
    """A script's bytes as a hash: the large script is never held whole."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


class PristineCase(unittest.TestCase):
    """A class's cases over fresh copies of one tree its set-up makes in
    `base`, as `pristine`/mod."""

    @classmethod
    def tearDownClass(cls):
        harness.remove_scratch(cls.base)

    @classmethod
    def fresh_copy(cls):
        work = os.path.join(cls.base, "mod")
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(os.path.join(cls.pristine, "mod"), work)
        return work


class TwoRunsAtOnce(PristineCase):
    """Two runs on one large script at once, A with -maxcondition 2 and B
    with -maxcondition 3, started together or the second a little later.
    Each scales the script whole or leaves it to the other, so it ends up
    old, A(old), B(old), A(B(old)) or B(A(old)), never torn, with no copy
    left; and it is scaled by exactly the runs that say they finished it."""

    RUNS = {"A": ["-maxcondition", "2"], "B": ["-maxcondition", "3"]}
    SCRIPT = "mod/big.py"
    LINES = 1000000
    # One line in so many is a call a run scales; the others call setters
    # that no multiplier is given for, and are copied as they are.
    EVERY = 1000
    ROUNDS = 20
    # The last: a copy the other run made and removed again, after its own
    # failure, between this run's open of it and its lock.
    LEFT_TO_THE_OTHER = ("another run is updating it", "it was changed while it was being updated",
                         "its copy mod/big.py.tessam.tempfile was removed by another program")

    @classmethod
    def setUpClass(cls):
        if WINDOWS:
            raise unittest.SkipTest("run against the native build only")
        cls.base = harness.make_scratch("tessam-two-runs-")
        cls.pristine = os.path.join(cls.base, "pristine")
        os.makedirs(os.path.join(cls.pristine, "mod"))
        with open(os.path.join(cls.pristine, cls.SCRIPT), "w") as f:
            for start in range(0, cls.LINES, 10000):
                f.write("".join("Hull.SetMaxCondition(%d.5)\n" % i if i % cls.EVERY == 0 else
                                "\tprop.SetMaxSpeed(%d.25)\n" % (i % 977)
                                for i in range(start, start + 10000)))
        script = os.path.join(cls.base, cls.SCRIPT)
        # What each order of the runs makes of the script: its hash, and
        # the runs that scaled it.
        cls.outcomes = {digest_of(os.path.join(cls.pristine, cls.SCRIPT)): frozenset()}
        for first, second in (("A", "B"), ("B", "A")):
            cls.fresh_copy()
            started = time.monotonic()
            assert run(["mod"] + cls.RUNS[first], cls.base).returncode == 0
            cls.duration = time.monotonic() - started
            cls.outcomes[digest_of(script)] = frozenset(first)
            assert run(["mod"] + cls.RUNS[second], cls.base).returncode == 0
            cls.outcomes.setdefault(digest_of(script), frozenset("AB"))
        assert len(cls.outcomes) >= 4, cls.outcomes

    def test_two_runs_on_one_script_at_once(self):
        rng = random.Random(SEED + 4)
        names = {frozenset(): "old", frozenset("A"): "A(old)", frozenset("B"): "B(old)",
                 frozenset("AB"): "both"}
        ends = {}
        reasons = {}
        for round_number in range(self.ROUNDS):
            work = self.fresh_copy()
            order = ["A", "B"] if round_number % 2 == 0 else ["B", "A"]
            # Half the rounds start both at once, the others the second
            # some way into the first, or about as it ends.
            delay = 0 if round_number % 4 < 2 else rng.uniform(0, 1.5 * self.duration)
            with contextlib.ExitStack() as stack:
                outputs = {name: stack.enter_context(tempfile.TemporaryFile()) for name in order}
                processes = {}
                for name in order:
                    if processes:
                        time.sleep(delay)
                    processes[name] = subprocess.Popen(
                        TOOL + ["mod"] + self.RUNS[name], cwd=self.base, stdout=outputs[name],
                        stdin=subprocess.DEVNULL)
                statuses = {name: processes[name].wait(timeout=120) for name in order}
                printed = {}
                for name in order:
                    outputs[name].seek(0)
                    printed[name] = outputs[name].read()
            self.assertEqual(listed(work), [os.path.basename(self.SCRIPT)], "a copy is left")
            digest = digest_of(os.path.join(self.base, self.SCRIPT))
            self.assertIn(digest, self.outcomes, "the script is torn")
            finished = set()
            for name in order:
                self.assertEqual(statuses[name], 2 if b"Failed to " in printed[name] else 0, name)
                report = Report(self, printed[name])
                self.assertEqual(report.order, [self.SCRIPT])
                for path, reason in report.failures.items():
                    self.assertEqual(path, self.SCRIPT)
                    self.assertIn(reason, self.LEFT_TO_THE_OTHER)
                    reasons[reason] = reasons.get(reason, 0) + 1
                if not report.failures:
                    finished.add(name)
            self.assertEqual(self.outcomes[digest], frozenset(finished),
                             "the script is not what the runs that finished it make of it")
            end = names[self.outcomes[digest]]
            ends[end] = ends.get(end, 0) + 1
        print("\n%d rounds of two runs: %s; left to the other run: %s" % (
            self.ROUNDS, ", ".join("%d %s" % (n, end) for end, n in sorted(ends.items())),
            ", ".join("%d %s" % (n, why) for why, n in sorted(reasons.items())) or "none"),
            file=sys.stderr)
        self.assertTrue(reasons, "the two runs never met")


class DescriptorLimit(Invariant, unittest.TestCase):
    """Runs under a low descriptor limit (`ulimit -n`): the files the copies
    replaced wait to be released only while there is room, so a low limit
    fails no script that a high one updates. A tree deeper than the limit
    allows may fail folders it cannot open, never a script, and no failure
    leaves a copy unnamed."""

    LIMIT = 16
    SCRIPTS = 2000
    LINES = (10, 80)

    @classmethod
    def setUpClass(cls):
        if WINDOWS:
            raise unittest.SkipTest("Windows has no descriptor limit this low")
        cls.base = harness.make_scratch("tessam-faults-")
        cls.pristine = os.path.join(cls.base, "pristine")
        generate_mod.generate(cls.pristine, SEED, cls.SCRIPTS, cls.LINES)

    @classmethod
    def tearDownClass(cls):
        harness.remove_scratch(cls.base)

    def run_within(self, limit, args, cwd):
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)

        def lower():
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, hard))
        return run(args, cwd, preexec_fn=lower)

    def copy_of(self, tree, name):
        """`tree` copied to <name>/mod, with the time and inode of every file."""
        root = os.path.join(self.base, name)
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(tree, os.path.join(root, "mod"))
        return root, stats(os.path.join(root, "mod"))

    def assert_untouched_where_unchanged(self, mod, before, kept):
        """A script whose bytes the run left keeps its file: inode and time."""
        now = stats(mod)
        for relative, data in before.items():
            if now[relative][0] == data:
                self.assertEqual(now[relative][1:], kept[relative][1:], relative)

    def test_a_low_limit_fails_no_script_a_high_one_updates(self):
        # Counted from the folder named, mod, as a user would.
        depth = max(os.path.relpath(folder, self.pristine).count(os.sep) + 2
                    for folder, _, _ in os.walk(self.pristine) if folder != self.pristine)
        self.assertEqual(depth, 5, "the tree is not 5 folders deep")
        before = snapshot(self.pristine)
        low, low_kept = self.copy_of(self.pristine, "low")
        high, _ = self.copy_of(self.pristine, "high")
        within = self.run_within(self.LIMIT, ["mod"] + ARGS, low)
        plenty = run(["mod"] + ARGS, high)
        self.assertEqual(plenty.returncode, 0)
        self.assertEqual(within.returncode, 0, within.stdout[-2000:])
        self.assertEqual(within.stdout, plenty.stdout)
        self.assertEqual(snapshot(os.path.join(low, "mod")), snapshot(os.path.join(high, "mod")))
        after = snapshot(os.path.join(high, "mod"))
        states = self.states(os.path.join(low, "mod"), before, after, copies_allowed=False)
        self.agree(states, Report(self, within.stdout), "mod")
        self.assertIn("after", states.values())
        self.assert_untouched_where_unchanged(os.path.join(low, "mod"), before, low_kept)

    def test_a_tree_deeper_than_the_limit_fails_folders_never_scripts(self):
        deep = os.path.join(self.base, "deep")
        folder = deep
        for level in range(3 * self.LIMIT):
            folder = os.path.join(folder, "d%d" % level)
            os.makedirs(folder)
            for name, text in (("s.py", "Hull.SetMaxCondition(%d)\n" % level),
                               ("n.py", "Hull.GetMaxCondition()\n")):
                with open(os.path.join(folder, name), "w") as f:
                    f.write(text)
        before = snapshot(deep)
        reference, _ = self.copy_of(deep, "deep-reference")
        self.assertEqual(run(["mod"] + ARGS, reference).returncode, 0)
        after = snapshot(os.path.join(reference, "mod"))
        low, kept = self.copy_of(deep, "deep-low")
        within = self.run_within(self.LIMIT, ["mod"] + ARGS, low)
        report = Report(self, within.stdout)
        self.assertEqual(report.failures, {})
        for path, reason in report.unsearched.items():
            self.assertEqual(reason, "Too many open files", path)
        self.assertEqual(within.returncode, 2 if report.unsearched else 0)
        states = self.states(os.path.join(low, "mod"), before, after, copies_allowed=False)
        for relative, state in states.items():
            path = os.path.join("mod", relative)
            unsearched = any(path.startswith(folder + "/") for folder in report.unsearched)
            self.assertEqual(state, "before" if unsearched else "after", path)
            self.assertEqual(path in report.updating, not unsearched, path)
        self.assert_untouched_where_unchanged(os.path.join(low, "mod"), before, kept)

    def test_a_limit_too_low_for_a_copy_leaves_none_behind(self):
        # A build under UndefinedBehaviorSanitizer checks each virtual call
        # through a pipe of its own: with no descriptor left it takes the call
        # for a fault and ends the run there.
        with open(TOOL[-1], "rb") as program:
            if b"__ubsan_handle_dynamic_type_cache_miss" in program.read():
                self.skipTest("the sanitizer needs descriptors of its own")
        # Five: the standard streams, the script and its copy; the copy's
        # lock is the descriptor that cannot be had. The scripts are named
        # themselves: a folder is not entered without room for a script's
        # update, so a folder named fails as a whole.
        tree = {"mod/a.py": "Hull.SetMaxCondition(100)\n",
                "mod/sub/b.py": "Hull.SetMaxCondition(7)\n",
                "mod/n.py": "Hull.GetMaxCondition()\n"}
        source = os.path.join(self.base, "small")
        write_tree(source, tree)
        before = snapshot(os.path.join(source, "mod"))
        root, kept = self.copy_of(os.path.join(source, "mod"), "small-low")
        scripts = ["mod/" + relative for relative in ("a.py", "sub/b.py", "n.py")]
        within = self.run_within(5, scripts + ARGS, root)
        self.assertEqual(within.returncode, 2)
        report = Report(self, within.stdout)
        folder = self.run_within(5, ["mod"] + ARGS, root)
        self.assertEqual(folder.returncode, 2)
        self.assertEqual(Report(self, folder.stdout).failures, {})
        self.assertEqual(Report(self, folder.stdout).unsearched, {"mod": "Too many open files"})
        expected = {}
        for relative in ("a.py", "sub/b.py"):
            path = "mod/" + relative
            expected[path] = path + SUFFIX + ": Too many open files"
        self.assertEqual(report.failures, expected)
        self.states(os.path.join(root, "mod"), before, before, copies_allowed=False)
        self.assert_untouched_where_unchanged(os.path.join(root, "mod"), before, kept)


def assert_kept(test, root, marks):
    """Every file below `root` is as `marks` (from stats) has it, bytes, inode
    and time, and none is added: nothing there was written to or left."""
    now = stats(root)
    for relative in sorted(now.keys() | marks.keys()):
        test.assertIn(relative, now, "%s is gone" % relative)
        test.assertIn(relative, marks, "%s was left there" % relative)
        test.assertEqual(now[relative][0], marks[relative][0], "%s was written to" % relative)
        test.assertEqual(now[relative][1:], marks[relative][1:], "%s was replaced" % relative)


class TargetsSwappedMeanwhile(SmallTreeCase):
    """A folder named after another, in a folder others may write in, is
    swapped for a link elsewhere while the run searches the first: the
    folders named were located as the run began, and the second is not what
    was named. The tool is stopped right after its first listing."""

    TREE = {"mods/a/v.py": "Hull.SetMaxCondition(5)\n", "mods/b/w.py": "Hull.SetMaxCondition(7)\n",
            "outside/o.py": "Hull.SetMaxCondition(9)\n"}

    def test_a_folder_named_swapped_for_a_link_outside_is_not_searched(self):
        write_tree(self.base, self.TREE)
        outside = snapshot(os.path.join(self.base, "outside"))

        def swap():
            os.rename(os.path.join(self.base, "mods/b"), os.path.join(self.base, "b.real"))
            os.symlink("../outside", os.path.join(self.base, "mods/b"))

        output = run_stopped(self, self.base, ["mods/a", "mods/b"], "getdents64", 2, swap)
        self.assertEqual(output.decode(), "".join(line + "\n" for line in [
            "Searching for .py file's in mods/a...", "Found mods/a/v.py", "Updating mods/a/v.py...",
            "Changed SetMaxCondition of Hull from 5.000000 to 10.000000",
            "Searching for .py file's in mods/b...",
            "Failed to search mods/b: it leads outside the folders named"]))
        self.assertEqual(snapshot(os.path.join(self.base, "outside")), outside)
        self.assertEqual(snapshot(os.path.join(self.base, "b.real")),
                         {"w.py": b"Hull.SetMaxCondition(7)\n"})


# The lines a run writes to standard error: its notes and its closing line.
KNOWN_NOTE = re.compile(
    r"(Note: no undo kept for .*: .*"
    r"|Note: the journal of .* keeps the last 10 runs; the run of .* was removed\."
    r"|Note: .* was scaled by the run of .* \(.*\); this run scales it again\."
    r"|Done: .*\.|Done before the interruption: .*\.|Run interrupted)")


def assert_known_notes(test, errors):
    for line in errors.decode().splitlines():
        test.assertRegex(line, "^" + KNOWN_NOTE.pattern + "$")


def undo(targets, cwd):
    return subprocess.run(UNDO + targets, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=120)


def require_undo():
    require(UNDO, "the suite was given no --undo")


class Journal:
    """What a root's journal holds, read as a later version of the tool
    would: the files in it, and for each record the kept files it names,
    with the script each was, and those it says were left."""

    def __init__(self, root):
        folder = os.path.join(root, JOURNAL)
        self.held = set(os.listdir(folder)) if os.path.isdir(folder) else set()
        self.kept = {name for name in self.held if name.endswith(".kept")}
        # kept file: the script's path under the root, for the runs not
        # taken back; and every kept file any record names.
        self.recorded = {}
        self.named = set()
        for name in sorted(self.held):
            if not name.endswith(".record"):
                continue
            with open(os.path.join(folder, name)) as f:
                lines = f.read().splitlines()
            undone = "undone" in lines
            for line in lines:
                fields = line.split(" ")
                if fields[0] == "script":
                    self.named.add(fields[2])
                    if not undone:
                        self.recorded[fields[2]] = urllib.parse.unquote(fields[1])


def scaled_text(data, factor):
    """What -maxcondition `factor` makes of a script whose first line alone
    is a call to scale."""
    first, rest = data.split(b"\n", 1)
    value = float(re.fullmatch(rb"Hull\.SetMaxCondition\((.*)\)", first).group(1))
    return b"Hull.SetMaxCondition(%s)\n" % ("%f" % (value * factor)).encode() + rest


class CopiesTamperedAtRandom(SmallTreeCase):
    """Another program, over and over, truncates, writes into, replaces by
    a link to a file outside (symbolic or hard) or by a file of its own the
    copies in a folder and the files earlier runs kept in its journal, beside
    runs one after another: every script ends each run byte for byte as it was or as
    the run makes it, a regular file of its own, and every failure names the
    copy. RUNS runs, or TESSAM_RACE_SECONDS."""

    RUNS = 100
    SCRIPTS = 150
    # Halved and doubled in turn from a multiple of a large power of two: the
    # numbers stay exact in six decimals whatever runs a script misses.
    UNIT = 1 << 12
    THEIRS = b"another program's file\n"

    def test_copies_and_kept_files_tampered_with_beside_runs(self):
        seconds = float(os.environ.get("TESSAM_RACE_SECONDS", "0"))
        rng = random.Random(SEED)
        mod = os.path.join(self.base, "mod")
        outside = os.path.join(self.base, "outside")
        tree = {"outside/o.py": "Hull.SetMaxCondition(9)\n"}
        for number in range(self.SCRIPTS):
            tree["mod/s%03d.py" % number] = "Hull.SetMaxCondition(%d)\n" % (
                (number + 1) * self.UNIT) + "".join("x = %d\n" % line for line in range(40))
        write_tree(self.base, tree)
        marks = stats(outside)
        aside = os.path.join(self.base, "aside")

        outside_file = os.stat(os.path.join(outside, "o.py")).st_ino

        def written(path, write):
            # Never through the hard link it put there itself: the file
            # outside must stay as it was.
            descriptor = os.open(path, os.O_WRONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
            try:
                if os.fstat(descriptor).st_ino != outside_file:
                    write(descriptor)
            finally:
                os.close(descriptor)

        def truncate(path):
            # By its name, in one call, as the copy stands at that moment.
            status = os.lstat(path)
            if stat.S_ISREG(status.st_mode) and status.st_ino != outside_file:
                os.truncate(path, 0)

        # Past the first line, the one call a run scales.
        def rewrite(path):
            written(path, lambda descriptor: os.pwrite(descriptor, b"#", rng.randrange(40, 120)))

        def symbolic_link(path):
            with contextlib.suppress(FileNotFoundError):
                os.remove(aside)
            os.symlink(os.path.join(outside, "o.py"), aside)
            os.rename(aside, path)

        def hard_link(path):
            with contextlib.suppress(FileNotFoundError):
                os.remove(aside)
            os.link(os.path.join(outside, "o.py"), aside)
            os.rename(aside, path)

        def theirs(path):
            with contextlib.suppress(FileNotFoundError):
                os.remove(aside)
            with open(aside, "xb") as f:
                f.write(self.THEIRS)
            os.rename(aside, path)

        changes = [truncate, rewrite, symbolic_link, hard_link, theirs]
        done_to = {change.__name__: 0 for change in changes}
        stop = threading.Event()

        # The kept files of the runs before the one in hand. A kept file of
        # the run in hand is the script itself for a moment, between the step
        # and its check: a change there is an edit of the script, put back as
        # such.
        earlier = []

        def tamper():
            while not stop.is_set():
                with contextlib.suppress(OSError):
                    found = [os.path.join(mod, name) for name in os.listdir(mod)
                             if name.endswith(SUFFIX)] + earlier
                    if found:
                        change = rng.choice(changes)
                        change(rng.choice(found))
                        done_to[change.__name__] += 1

        def late_write(now, new):
            # A truncation or a write the other program began on the copy
            # before it took the script's place and that lands after the
            # run's last look (through a descriptor opened before, or a call
            # preempted between its look up and its change): it is a change
            # of the script itself, which no program can tell from an edit.
            # Such a call is one in tens of thousands: a run that publishes
            # what was changed after its check meets them by the hundred.
            return now == b"" or len(now) == len(new) and all(
                a == b or a == ord("#") for a, b in zip(now, new))

        tamperer = threading.Thread(target=tamper)
        tamperer.start()
        runs = updated = failed = late = 0
        reasons = {}
        try:
            started = time.monotonic()
            while runs < self.RUNS or time.monotonic() < started + seconds:
                factor = 2 if runs % 2 == 0 else 0.5
                before = {name: data for name, data in snapshot(mod).items() if is_script(name)}
                earlier[:] = [os.path.join(mod, JOURNAL, name) for name in Journal(mod).kept]
                done = run(["mod", "-maxcondition", str(factor)], self.base,
                           stderr=subprocess.PIPE)
                report = Report(self, done.stdout)
                assert_known_notes(self, done.stderr)
                assert_kept(self, outside, marks)
                self.assertEqual(done.returncode, 2 if report.failures else 0, "run %d" % runs)
                for relative, data in before.items():
                    path = os.path.join(mod, relative)
                    status = os.lstat(path)
                    self.assertTrue(stat.S_ISREG(status.st_mode) and status.st_nlink == 1,
                                    "run %d: %s is no file of its own: %s, %s" % (
                                        runs, relative, status, report.failures.get(
                                            os.path.join("mod", relative))))
                    with open(path, "rb") as f:
                        now = f.read()
                    script = os.path.join("mod", relative)
                    if script in report.updating and script not in report.failures:
                        new = scaled_text(data, factor)
                        if now != new and late_write(now, new):
                            late += 1
                        else:
                            self.assertEqual(now, new, "run %d: %s" % (runs, relative))
                        updated += 1
                    else:
                        self.assertEqual(now, data, "run %d: %s, %s" % (
                            runs, relative, report.failures.get(script, "not updated")))
                for script, reason in report.failures.items():
                    self.assertIn(script + SUFFIX, reason, "run %d" % runs)
                    failed += 1
                    general = re.sub(r"mod/\S*", "<copy>", reason)
                    reasons[general] = reasons.get(general, 0) + 1
                # Whatever the other program left at a copy's name is
                # taken away, as its user would, for the next run to go on.
                for name in listed(mod):
                    if name.endswith(SUFFIX):
                        with contextlib.suppress(OSError):
                            os.remove(os.path.join(mod, name))
                runs += 1
        finally:
            stop.set()
            tamperer.join()
        print("\n%d runs, %d scripts updated (%d written to after the run's last look), %d "
              "failed, beside %s; failures: %s"
              % (runs, updated, late, failed, ", ".join("%d %s" % (n, what)
                                                       for what, n in done_to.items()),
                 "; ".join("%d %s" % (n, why) for why, n in sorted(reasons.items()))),
              file=sys.stderr)
        # A busy machine may leave the other program few chances at a copy:
        # what it did at all is what the case needs. A write that lands after
        # the run's last look no program can tell from the run's own bytes;
        # before the journal they came by the hundred.
        self.assertGreater(sum(done_to.values()), 0, "the other program did nothing")
        self.assertLessEqual(late, 2 + updated // 1000, "changes after the check were published")


class EditsJustBeforeTheStep(SmallTreeCase):
    """A script saved in place, its size and time as they were, while the
    run is held after its last look at the script, just before the step
    that puts the copy in its place (or, where the copy goes into the
    journal first, between that move and the exchange): the edit is what
    the script's name leads to afterwards, in the very file it was, and the
    run fails the script. A file put at the copy's name there is never
    published."""

    TREE = Races.TREE
    SCRIPT = "mod/a/v.py"
    EDIT = b"Hull.SetMaxCondition(6)\n"

    def stops(self):
        """Where the run is held: the call before the copy's first rename,
        and that rename where it moves the copy into the journal."""
        require(shutil.which("strace") is not None, "strace is needed to stop the tool mid-run")
        write_tree(self.base, self.TREE)
        copy = os.path.join(self.base, self.SCRIPT + SUFFIX)
        calls = traced_calls(self.base, ["mod/a", "mod/b"])
        step = next(at for at, (name, _, paths, _) in enumerate(calls)
                    if name == "renameat" and paths[:1] == [copy])
        stops = {"after the last look": calls[step - 1][:2]}
        if any(os.sep + JOURNAL + os.sep in path for path in calls[step][2]):
            stops["after the move into the journal"] = calls[step][:2]
        return stops

    def test_a_file_put_at_the_copys_name_just_before_the_step_is_never_published(self):
        name, number = self.stops()["after the last look"]
        copy = os.path.join(self.base, self.SCRIPT + SUFFIX)
        theirs = b"another program's file\n"

        def put_theirs():
            with open(copy + ".theirs", "wb") as f:
                f.write(theirs)
            os.rename(copy + ".theirs", copy)

        shutil.rmtree(os.path.join(self.base, "mod"))
        write_tree(self.base, self.TREE)
        marks = stats(os.path.join(self.base, "mod/a"))
        output = run_stopped(self, self.base, ["mod/a", "mod/b"], name, number, put_theirs)
        self.assertIn("Failed to update mod/a/v.py: its copy mod/a/v.py.tessam.tempfile was "
                      "replaced by another program", output.decode().splitlines())
        # The script as it was, the other program's file where it put it.
        self.assertEqual(stats(os.path.join(self.base, "mod/a")), dict(marks, **{
            "v.py.tessam.tempfile": (theirs, os.stat(copy).st_ino, os.stat(copy).st_mtime_ns)}))
        self.assertEqual(Journal(os.path.join(self.base, "mod/a")).kept, set())

    def test_an_edit_with_its_time_restored_just_before_the_step_is_kept(self):
        stops = self.stops()
        script = os.path.join(self.base, self.SCRIPT)

        def edit():
            old = os.stat(script)
            with open(script, "r+b") as f:
                f.write(self.EDIT)
                f.truncate()
            os.utime(script, ns=(old.st_atime_ns, old.st_mtime_ns))

        for where, (name, number) in stops.items():
            with self.subTest(where, call=name, number=number):
                shutil.rmtree(os.path.join(self.base, "mod"))
                write_tree(self.base, self.TREE)
                long_ago = time.time_ns() - 3600 * 10**9
                os.utime(script, ns=(long_ago, long_ago))
                mark = os.stat(script)
                self.assertEqual(mark.st_size, len(self.EDIT))
                output = run_stopped(self, self.base, ["mod/a", "mod/b"], name, number, edit)
                self.assertEqual(snapshot(os.path.join(self.base, "mod/a")), {"v.py": self.EDIT})
                now = os.stat(script)
                self.assertEqual((now.st_ino, now.st_mtime_ns), (mark.st_ino, mark.st_mtime_ns))
                self.assertEqual(snapshot(os.path.join(self.base, "mod/b")),
                                 {"w.py": b"Hull.SetMaxCondition(14.000000)\n"})
                self.assertIn("Failed to update mod/a/v.py: it was changed while it was being "
                              "updated", output.decode().splitlines())
                self.assertEqual(Journal(os.path.join(self.base, "mod/a")).kept, set())


class JournalStepsInterrupted(SmallTreeCase):
    """The run killed (SIGKILL) or interrupted (SIGINT, SIGTERM in turn) as
    it enters each call of keeping: the journal's folder made, each append
    to the record, the move into the journal and the look there, the
    exchange (or the hard link and the rename, where the exchange is
    refused), and the checks after the step. Then tessam-undo on the tree: every script is old or new, never
    missing; every kept file a record names is in the journal, and is the
    script as it was, bytes, inode and time; the undo puts each back and
    removes a kept file no record names."""

    TREE = {
        "mod/a.py": "Hull.SetMaxCondition(100)\n",
        "mod/sub/b.py": "Hull.SetMaxCondition(3)\nHull.SetMaxCondition(4)\n",
        "mod/n.py": "Hull.GetMaxCondition()\n",
    }
    # The exchange made to fail as where the file system has none.
    MODES = {"exchanged": [], "hard-linked": ["-e", "inject=renameat2:error=EINVAL"]}
    KEEPING = ("renameat2", "linkat")

    def traced(self, mode, injection=None, output=subprocess.PIPE):
        log = os.path.join(self.base, "strace.log")
        command = ["strace", "-y", "-s", "256", "-o", log] + self.MODES[mode]
        if injection:
            command += ["-e", "inject=%s:signal=%s:when=%d" % injection]
        preexec = default_interruptions if injection and injection[1] != "SIGKILL" else None
        done = subprocess.run(command + TOOL + ["mod"] + ARGS, cwd=self.base, stdout=output,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60,
                              env=traced_environment(), preexec_fn=preexec)
        with open(log) as f:
            return done, f.read().splitlines()

    def steps(self, lines):
        """The calls of keeping, each as its name and its number among the
        calls of that name."""
        counts = {}
        steps = []
        checking = False
        for line in lines:
            call = STRACE_LINE.match(line)
            if call is None:
                continue
            name, arguments = call.group(1), call.group(2)
            counts[name] = counts.get(name, 0) + 1
            journal = any(mark % JOURNAL in arguments for mark in ('/%s>', '/%s/', '"%s"'))
            record = name == "write" and ".record>" in arguments
            if name in self.KEEPING:
                checking = True
            if (record or name in self.KEEPING or checking
                    or (journal and name in ("mkdirat", "renameat", "newfstatat"))):
                steps.append((name, counts[name]))
            if record:
                checking = False
        return steps

    def test_killed_or_interrupted_at_each_step_then_undone(self):
        require(shutil.which("strace") is not None, "strace is needed to deliver signals")
        require_undo()
        mod = os.path.join(self.base, "mod")
        cases = kept_unrecorded = recorded = 0
        for mode in self.MODES:
            shutil.rmtree(mod, ignore_errors=True)
            before, after = self.make(self.base, {})
            done, lines = self.traced(mode)
            self.assertEqual(done.returncode, 0, done.stderr)
            complete = done.stdout
            steps = self.steps(lines)
            self.assertTrue(any(name == "mkdirat" for name, _ in steps), mode)
            self.assertTrue(any(name == self.KEEPING[mode != "exchanged"] for name, _ in steps))
            for position, (name, number) in enumerate(steps):
                for signame in ("SIGKILL", ("SIGINT", "SIGTERM")[position % 2]):
                    with self.subTest(mode, call=name, number=number, signal=signame):
                        shutil.rmtree(mod)
                        write_tree(self.base, self.TREE)
                        marks = stats(mod)
                        killed = signame == "SIGKILL"
                        with tempfile.TemporaryFile() as output:
                            done, _ = self.traced(mode, (name, signame, number), output)
                            output.seek(0)
                            printed = output.read()
                        self.assertEqual(done.returncode, -signal.SIGKILL if killed else
                                         128 + getattr(signal, signame), done.stderr)
                        assert_known_notes(self, done.stderr)
                        states = self.states(mod, before, after, copies_allowed=killed)
                        if killed:
                            check_log_of_a_kill(self, printed, complete, states, "mod")
                        else:
                            self.agree(states, Report(self, printed), "mod")
                        journal = Journal(mod)
                        self.assertLessEqual(set(journal.recorded), journal.kept,
                                             "a record names a kept file the journal lacks")
                        for kept, relative in journal.recorded.items():
                            self.assertEqual(stats(os.path.join(mod, JOURNAL))[kept],
                                             marks[relative], kept)
                        kept_unrecorded += bool(journal.kept - journal.named)
                        if not killed:
                            # An interruption lets the step in hand finish,
                            # its record with it.
                            self.assertEqual(journal.kept, journal.named & journal.kept)
                        recorded += bool(journal.recorded)
                        undone = undo(["mod"], self.base)
                        self.assertEqual(undone.returncode, 0 if journal.recorded else 1,
                                         undone.stdout + undone.stderr)
                        self.assertEqual(
                            sorted(line.split(" (")[0] for line in
                                   undone.stdout.decode().splitlines()),
                            sorted("Restored mod/" + relative
                                   for relative in journal.recorded.values()))
                        now = stats(mod)
                        for relative in journal.recorded.values():
                            self.assertEqual(now[relative], marks[relative], relative)
                        self.states(mod, before, after, copies_allowed=killed)
                        self.assertEqual(Journal(mod).kept, set(), "a kept file stays")
                        cases += 1
        print("\n%d kills and interruptions at each step of keeping; %d left a run to take "
              "back, %d a kept file no record names" % (cases, recorded, kept_unrecorded),
              file=sys.stderr)
        self.assertGreater(kept_unrecorded, 0, "no kill fell between a step and its record")


class RunsAndUndosAtOnce(PristineCase):
    """Two runs at once on one root, and a run and an undo at once: the
    second waits for the journal's lock, or fails a script with a line that
    says so, and never works beside the first. Afterwards every script is
    what the two in turn make of it, one order for all, and undos give back
    the original, bytes, inode and time. A shrinks the numbers below six
    decimals and B grows them: the two orders end apart."""

    RUNS = {"A": ["-maxcondition", "0.01"], "B": ["-maxcondition", "100"]}
    SCRIPTS = 300
    ROUNDS = 6
    # What a run says of a script the other holds or has changed meanwhile.
    LEFT_TO_THE_OTHER = {"another run is updating it", "it was changed while it was being updated"}

    @classmethod
    def setUpClass(cls):
        if WINDOWS:
            raise unittest.SkipTest("run against the native build only")
        cls.base = harness.make_scratch("tessam-runs-at-once-")
        cls.pristine = os.path.join(cls.base, "pristine")
        tree = {}
        for number in range(cls.SCRIPTS):
            tree["mod/s%03d.py" % number] = "".join(
                "Hull.SetMaxCondition(0.%07d)\n" % (number * 1000 + line * 37 + 1)
                for line in range(40))
        write_tree(cls.pristine, tree)
        # What each sequence of runs makes of the tree.
        cls.outcomes = {"": snapshot(os.path.join(cls.pristine, "mod"))}
        for sequence in ("A", "B", "AB", "BA"):
            work = cls.fresh_copy()
            for name in sequence:
                started = time.monotonic()
                assert run(["mod"] + cls.RUNS[name], cls.base,
                           stderr=subprocess.DEVNULL).returncode == 0
                cls.duration = time.monotonic() - started
            cls.outcomes[sequence] = snapshot(work)
        assert cls.outcomes["AB"] != cls.outcomes["BA"]

    def at_once(self, commands, delay):
        """Runs the commands, each `delay` seconds after the one before;
        returns each one's status and output."""
        with contextlib.ExitStack() as stack:
            processes = []
            for command in commands:
                if processes:
                    time.sleep(delay)
                output = stack.enter_context(tempfile.TemporaryFile())
                processes.append((subprocess.Popen(command, cwd=self.base, stdout=output,
                                                   stderr=subprocess.DEVNULL,
                                                   stdin=subprocess.DEVNULL), output))
            ended = []
            for process, output in processes:
                status = process.wait(timeout=120)
                output.seek(0)
                ended.append((status, output.read()))
            return ended

    def matches(self, sequence, scripts):
        """Whether each script is what `sequence` makes of it, the runs that
        left it to the other (in `scripts`, by run) left out."""
        now = snapshot(os.path.join(self.base, "mod"))
        for relative, data in now.items():
            made = "".join(name for name in sequence
                           if os.path.join("mod", relative) in scripts[name])
            if data != self.outcomes[made][relative]:
                return False
        return True

    def undone_to_the_original(self, marks, times):
        for _ in range(times):
            undone = undo(["mod"], self.base)
            self.assertEqual(undone.returncode, 0, undone.stdout + undone.stderr)
        self.assertEqual(stats(os.path.join(self.base, "mod")), marks)

    def test_two_runs_at_once_then_two_undos(self):
        require_undo()
        rng = random.Random(SEED + 5)
        orders = {}
        left = 0
        for round_number in range(self.ROUNDS):
            with self.subTest(round=round_number):
                work = self.fresh_copy()
                marks = stats(work)
                names = ["A", "B"] if round_number % 2 == 0 else ["B", "A"]
                delay = 0 if round_number < 2 else rng.uniform(0, self.duration / 2)
                ended = self.at_once([TOOL + ["mod"] + self.RUNS[name] for name in names], delay)
                updated = {}
                for name, (status, output) in zip(names, ended):
                    report = Report(self, output)
                    self.assertLessEqual(set(report.failures.values()), self.LEFT_TO_THE_OTHER)
                    self.assertEqual(status, 2 if report.failures else 0, name)
                    updated[name] = report.updating - set(report.failures)
                    left += len(report.failures)
                self.assertEqual(sorted(listed(work)),
                                 sorted(listed(os.path.join(self.pristine, "mod"))),
                                 "a copy is left")
                fits = [order for order in ("AB", "BA") if self.matches(order, updated)]
                self.assertTrue(fits, "the two runs worked beside each other")
                orders[fits[0]] = orders.get(fits[0], 0) + 1
                self.undone_to_the_original(marks, 2)
        print("\n%d rounds of two runs at once (a run takes %.3f s), in turn: %s; %d scripts "
              "left to the other" % (self.ROUNDS, self.duration, ", ".join(
                  "%d %s" % (n, order) for order, n in sorted(orders.items())), left),
              file=sys.stderr)

    def test_a_run_and_an_undo_at_once(self):
        require_undo()
        rng = random.Random(SEED + 6)
        firsts = {}
        for round_number in range(self.ROUNDS):
            with self.subTest(round=round_number):
                work = self.fresh_copy()
                marks = stats(work)
                self.assertEqual(run(["mod"] + self.RUNS["A"], self.base,
                                     stderr=subprocess.DEVNULL).returncode, 0)
                commands = [TOOL + ["mod"] + self.RUNS["B"], UNDO + ["mod"]]
                if round_number % 2:
                    commands.reverse()
                ended = self.at_once(commands, 0 if round_number < 2 else
                                     rng.uniform(0, self.duration / 2))
                for status, _ in ended:
                    self.assertEqual(status, 0)
                now = snapshot(work)
                # The undo first takes back A, and B scales the original;
                # B first, the undo takes B back and leaves A.
                first = ("the undo" if now == self.outcomes["B"] else
                         "the run" if now == self.outcomes["A"] else None)
                self.assertIsNotNone(first, "the run and the undo worked beside each other")
                firsts[first] = firsts.get(first, 0) + 1
                self.undone_to_the_original(marks, 1)
        print("\n%d rounds of a run and an undo at once: %s first" % (
            self.ROUNDS, ", ".join("%d %s" % (n, first) for first, n in sorted(firsts.items()))),
            file=sys.stderr)


class WaitingForTheLock(SmallTreeCase):
    """A run or an undo that waits for the journal's lock, which another
    program holds, ends when interrupted, as it would anywhere else: with
    its own status and closing words, and every script as it was, bytes,
    inode and time; the undo that follows, once the lock is free, gives
    back the original."""

    def test_a_run_and_an_undo_waiting_end_when_interrupted(self):
        require_undo()
        import fcntl
        root = os.path.join(self.base, "tree")
        self.make(root, {})
        original = stats(os.path.join(root, "mod"))
        self.assertEqual(run(["mod"] + ARGS, root).returncode, 0)
        scaled = stats(os.path.join(root, "mod"))
        with open(os.path.join(root, "mod", ".tessam", "lock"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            for command, closing in ((TOOL + ["mod"] + ARGS, b"Run interrupted\n"),
                                     (UNDO + ["mod"], b"Undo interrupted\n")):
                with self.subTest(command=command[-1]):
                    waiting = subprocess.Popen(command, cwd=root, stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                               preexec_fn=default_interruptions)
                    time.sleep(0.5)
                    self.assertIsNone(waiting.poll(), "it did not wait for the lock")
                    waiting.send_signal(signal.SIGINT)
                    output, errors = waiting.communicate(timeout=30)
                    self.assertEqual(waiting.returncode, 130, output + errors)
                    self.assertIn(closing, output)
                    self.assertEqual(stats(os.path.join(root, "mod")), scaled)
        undone = undo(["mod"], root)
        self.assertEqual(undone.returncode, 0, undone.stdout + undone.stderr)
        self.assertEqual(stats(os.path.join(root, "mod")), original)


class FullDiskWithAJournal(SmallTreeCase):
    """A volume that the journal's kept files fill: before a copy is made
    that would not fit, the oldest runs recorded make way, and where none is
    left nothing more is kept; no script fails that a run without a journal
    would have updated."""

    SIZE = 1536 * 1024

    def test_the_oldest_runs_make_way_for_a_copy(self):
        volume = os.path.join(self.base, "volume")
        self.addCleanup(harness.mount_volume("tmpfs", volume, self.SIZE))
        script = os.path.join(volume, "mod", "big.py")
        os.makedirs(os.path.dirname(script))
        with open(script, "w") as f:
            f.write("".join("Hull.SetMaxCondition(%d)\n" % (i % 1000) for i in range(16000)))
        versions = [open(script, "rb").read()]
        made_way = stopped = 0
        for number in range(6):
            done = run(["mod", "-maxcondition", "0.5" if number % 2 else "2"], volume,
                       stderr=subprocess.PIPE)
            self.assertEqual(done.returncode, 0, done.stdout[-500:] + done.stderr)
            self.assertNotIn(b"Failed to update", done.stdout)
            notes = [line for line in done.stderr.decode().splitlines() if line.startswith("Note:")]
            for line in notes:
                self.assertRegex(line, r"^Note: (the disk is full; the run of .* was removed from "
                                       r"the journal of mod\.|no undo kept for mod/big\.py: the "
                                       r"disk is full|mod/big\.py was scaled by the run of .*)$")
            made_way += sum("the disk is full; the run" in line for line in notes)
            stopped += sum("no undo kept" in line for line in notes)
            versions.append(open(script, "rb").read())
        self.assertGreater(made_way, 0, "no run made way")
        # What the journal still holds is taken back newest first.
        undone = subprocess.run(UNDO + ["mod"], cwd=volume, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        if stopped == 0:
            self.assertEqual(undone.returncode, 0, undone.stderr)
            self.assertEqual(open(script, "rb").read(), versions[-2])


class RoomTakenDuringTheCopy(SmallTreeCase):
    """Another program fills the volume after the run looked at its room and
    before the copy is written: the run is held at the copy's creation while
    the test fills it. The journal's oldest runs make way and the copy is
    made again; with no older run to make way the script fails as it did,
    whole, and no copy is left."""

    SIZE = 4 * 1024 * 1024
    BIG = "mod/big.py"

    def mount(self):
        require(shutil.which("strace") is not None, "strace is needed to hold the run")
        volume = os.path.join(self.base, "volume")
        self.addCleanup(harness.mount_volume("tmpfs", volume, self.SIZE))
        os.makedirs(os.path.join(volume, "mod"))
        with open(os.path.join(volume, self.BIG), "w") as f:
            f.write("".join("Hull.SetMaxCondition(%d)\n" % (i % 1000) for i in range(16000)))
        return volume

    def copy_created(self, volume, args):
        """The number of the openat that creates the big script's copy, in a
        run on a copy of the volume's tree made elsewhere."""
        counted = os.path.join(self.base, "counted")
        shutil.rmtree(counted, ignore_errors=True)
        shutil.copytree(volume, counted, symlinks=True)
        log = os.path.join(self.base, "count.log")
        subprocess.run(["strace", "-y", "-o", log, "-e", "trace=openat"] + TOOL + args,
                       cwd=counted, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, timeout=120, env=traced_environment(),
                       check=True)
        copy = os.path.realpath(os.path.join(counted, self.BIG + SUFFIX))
        with open(log) as f:
            calls = [call for call in map(STRACE_LINE.match, f) if call]
        for number, call in enumerate(calls, start=1):
            touched = touched_path(call.group(2), counted)
            if touched and os.path.realpath(touched) == copy and "O_CREAT" in call.group(2):
                return number
        raise AssertionError("no openat made the copy")

    def run_filled_meanwhile(self, volume, args, emptied_after_removal=False):
        """The run held just after the copy's creation while a file of the
        test's fills the volume (and, with `emptied_after_removal`, held
        again once the copy that ran out of room is removed, while that file
        goes); what it printed on each stream, and its status."""
        holds = [("openat", self.copy_created(volume, args), self.fill)]
        if emptied_after_removal:
            holds.append(("unlinkat", 1, lambda volume: os.remove(os.path.join(volume, "filler"))))
        log = os.path.join(self.base, "strace.log")
        with contextlib.suppress(FileNotFoundError):
            os.remove(log)
        command = ["strace", "-o", log, "-e", "trace=" + ",".join(call for call, _, _ in holds)]
        for call, number, _ in holds:
            command += ["-e", "inject=%s:signal=SIGSTOP:when=%d" % (call, number)]
        process = subprocess.Popen(command + TOOL + args, cwd=volume, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                   env=traced_environment())
        tool = None
        for stops, (_, _, change) in enumerate(holds, start=1):
            deadline = time.monotonic() + 30
            while not os.path.exists(log) or open(log).read().count("stopped by SIGSTOP") < stops:
                self.assertLess(time.monotonic(), deadline, "the tool never stopped")
                time.sleep(0.01)
            if tool is None:
                with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
                    (tool,) = f.read().split()
            change(volume)
            os.kill(int(tool), signal.SIGCONT)
        output, errors = process.communicate(timeout=120)
        return output.decode(), errors.decode(), process.returncode

    def fill(self, volume):
        self.assertTrue(os.path.exists(os.path.join(volume, self.BIG + SUFFIX)))
        with open(os.path.join(volume, "filler"), "wb", buffering=0) as f:
            with contextlib.suppress(OSError):
                while True:
                    f.write(b"\0" * 4096)
        self.assertLess(os.statvfs(volume).f_bavail * os.statvfs(volume).f_frsize, 4096 * 2)

    def marks(self, path):
        status = os.stat(path)
        return open(path, "rb").read(), status.st_ino, status.st_mtime_ns

    def test_the_oldest_runs_make_way_and_the_copy_is_made_again(self):
        volume = self.mount()
        script = os.path.join(volume, self.BIG)
        for multiplier in ("2", "0.5"):
            done = run(["mod", "-maxcondition", multiplier], volume, stderr=subprocess.PIPE)
            self.assertEqual(done.returncode, 0, done.stderr)
        second = self.marks(script)
        output, errors, status = self.run_filled_meanwhile(volume, ["mod", "-maxcondition", "2"])
        self.assertEqual(status, 0, output[-500:] + errors)
        self.assertNotIn("Failed", output)
        self.assertEqual(output.count("Updating mod/big.py..."), 1)
        self.assertEqual(output.count("Changed SetMaxCondition of Hull from 999.000000 to "
                                      "1998.000000"), 16)
        notes = [line for line in errors.splitlines() if line.startswith("Note:")]
        made_way = [line for line in notes if line.startswith("Note: the disk is full")]
        self.assertGreater(len(made_way), 0, errors)
        for line in made_way:
            self.assertRegex(line, r"^Note: the disk is full; the run of \d{4}-\d\d-\d\d "
                                   r"\d\d:\d\d:\d\d was removed from the journal of mod\.$")
        self.assertNotIn("no undo kept", errors)
        # What the same run made of the same tree elsewhere.
        self.assertEqual(open(script, "rb").read(),
                         open(os.path.join(self.base, "counted", self.BIG), "rb").read())
        self.assertEqual(sorted(name for name in os.listdir(os.path.join(volume, "mod"))),
                         [".tessam", "big.py"])
        # The run that made way is kept whole: its undo gives back the
        # script as the run before left it, the very file.
        os.remove(os.path.join(volume, "filler"))
        undone = subprocess.run(UNDO + ["mod"], cwd=volume, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(undone.returncode, 0, undone.stderr)
        self.assertEqual(self.marks(script), second)

    def test_with_no_older_run_the_script_fails_whole(self):
        volume = self.mount()
        script = os.path.join(volume, self.BIG)
        before = self.marks(script)
        output, errors, status = self.run_filled_meanwhile(volume, ["mod", "-maxcondition", "2"])
        self.assertEqual(status, 2, errors)
        self.assertTrue(output.endswith("\nFailed to update mod/big.py: mod/big.py.tessam.tempfile"
                                        ": %s\n" % os.strerror(errno.ENOSPC)), output[-500:])
        self.assertEqual(output.count("Updating mod/big.py..."), 1)
        self.assertEqual(self.marks(script), before)
        self.assertEqual(os.listdir(os.path.join(volume, "mod")), ["big.py"])
        self.assertNotIn("Note:", errors)


    def test_with_no_older_run_the_copy_is_made_once_more_where_room_is_found(self):
        # The file that filled the volume goes as the run removes the copy
        # that ran out of room.
        volume = self.mount()
        script = os.path.join(volume, self.BIG)
        output, errors, status = self.run_filled_meanwhile(volume, ["mod", "-maxcondition", "2"],
                                                           emptied_after_removal=True)
        self.assertEqual(status, 0, output[-500:] + errors)
        self.assertEqual(output.count("Updating mod/big.py..."), 1)
        self.assertEqual(output.count("Changed SetMaxCondition of Hull from 999.000000 to "
                                      "1998.000000"), 16)
        self.assertEqual([line for line in errors.splitlines() if line.startswith("Note:")],
                         ["Note: no undo kept for mod/big.py: the disk is full"])
        self.assertEqual(open(script, "rb").read(),
                         open(os.path.join(self.base, "counted", self.BIG), "rb").read())
        self.assertEqual(os.listdir(os.path.join(volume, "mod")), ["big.py"])


class KeepingRefusedChecks:
    """The calls that keep a script made to fail: the run goes on as it did
    without a journal, with a note for each script, and keeps nothing. An
    exchange refused for any reason is made up for by a hard link in the
    journal where that is allowed: the script is kept all the same. The
    classes of cases below mix it in, one for each volume."""

    TREE = {
        "mod/a.py": "Hull.SetMaxCondition(100)\n",
        "mod/sub/b.py": "Hull.SetMaxCondition(3)\nHull.SetMaxCondition(4)\n",
    }

    def test_each_keeping_call_refused(self):
        require(shutil.which("strace") is not None, "strace is needed to make calls fail")
        require_undo()
        cases = [
            # the injections; the call whose error the note tells, or None
            # where the scripts are kept all the same
            (["renameat2:error=EXDEV"], None),
            (["renameat2:error=EPERM"], None),
            (["renameat2:error=EOPNOTSUPP", "linkat:error=EXDEV"], "EXDEV"),
            (["renameat2:error=EOPNOTSUPP", "linkat:error=EPERM"], "EPERM"),
            (["renameat2:error=EINVAL", "linkat:error=EOPNOTSUPP"], "EOPNOTSUPP"),
            # The move into the journal: each script's first rename, its
            # second the one that puts the copy in its place.
            (["renameat:error=EXDEV:when=1+2"], "EXDEV"),
            (["renameat:error=EACCES:when=1+2"], "EACCES"),
        ]
        for injections, code in cases:
            with self.subTest(injections=injections):
                shutil.rmtree(os.path.join(self.base, "mod"), ignore_errors=True)
                before, after = self.make(self.base, {})
                marks = stats(os.path.join(self.base, "mod"))
                command = ["strace", "-f", "-o", "/dev/null"]
                for injection in injections:
                    command += ["-e", "inject=" + injection]
                done = subprocess.run(command + TOOL + ["mod"] + ARGS, cwd=self.base,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      stdin=subprocess.DEVNULL, timeout=60,
                                      env=traced_environment())
                report = self.expect(self.base, before, after, done, {})
                self.assertEqual(sorted(report.order), ["mod/a.py", "mod/sub/b.py"])
                notes = [line for line in done.stderr.decode().splitlines()
                         if line.startswith("Note: ")]
                journal = Journal(os.path.join(self.base, "mod"))
                if code is None:
                    self.assertEqual(notes, [])
                    self.assertEqual(len(journal.kept), 2)
                    self.assertEqual(journal.kept, journal.named)
                    # Kept by a hard link, and given back as the very files
                    # they were.
                    undone = undo(["mod"], self.base)
                    self.assertEqual(undone.returncode, 0, undone.stderr)
                    self.assertEqual(stats(os.path.join(self.base, "mod")), marks)
                    continue
                # In the order the volume lists them.
                self.assertEqual(notes, ["Note: no undo kept for %s: %s" % (
                    script, reason_of(code)) for script in report.order])
                # Nothing but the folder the journal would have been kept in,
                # and so nothing to take back.
                self.assertLessEqual(journal.held, {".gitignore", "lock"})
                undone = undo(["mod"], self.base)
                self.assertEqual((undone.stdout, undone.returncode, undone.stderr),
                                 (b"", 1, b"No run to take back in mod.\n"))


class KeepingRefused(KeepingRefusedChecks, SmallTreeCase):
    """On the file system of the system's temporary folder."""


class KeepingRefusedOnTmpfs(KeepingRefusedChecks, SmallTreeCase):
    """On a tmpfs mounted for the class."""

    VOLUME = "tmpfs"


class KeepingRefusedOnBtrfs(KeepingRefusedChecks, SmallTreeCase):
    """On a btrfs image loop-mounted for the class."""

    VOLUME = "btrfs"


def stats(root):
    """Every file below `root` with its bytes, inode and modification time."""
    files = {}
    for relative, data in snapshot(root).items():
        status = os.stat(os.path.join(root, relative))
        files[relative] = (data, status.st_ino, status.st_mtime_ns)
    return files


def main():
    global TOOL, PREVIEW, UNDO, WINDOWS, ROUNDS, SEED
    parser = argparse.ArgumentParser()
    parser.add_argument("--preview", default="")
    parser.add_argument("--undo", default="")
    parser.add_argument("--rounds", type=int, default=ROUNDS, help="kills and interruptions")
    parser.add_argument("--seed", type=int, default=SEED)
    args, TOOL, WINDOWS, rest = harness.read_command_line(parser)
    ROUNDS, SEED = args.rounds, args.seed
    if args.preview:
        PREVIEW = harness.program_command(args.preview, args.launcher)
    if args.undo:
        UNDO = harness.program_command(args.undo, args.launcher)
    result, reported = harness.run_suite(rest)
    sys.exit(0 if result.wasSuccessful() and not reported else 1)


if __name__ == "__main__":
    main()
