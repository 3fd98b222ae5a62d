#!/usr/bin/env python3
"""End-to-end tests: the built tool run in a scratch folder, its standard
output compared byte for byte, its exit status and the files it leaves.

    run_e2e.py --tool build/linux/src/tessam --preview build/linux/src/tessam-preview
               --undo build/linux/src/tessam-undo [--launcher "wine-run"] [--windows]

The launcher is put before the tool's path, so the same cases run a Windows
build through an emulator. Expectations are written with '/' and LF; for a
Windows build they are translated to its separator and CR LF line ends.
"""

import argparse
import errno
import fcntl
import os
import pty
import re
import resource
import select
import shlex
import shutil
import stat
import subprocess
import sys
import struct
import tempfile
import termios
import time
import unittest

import harness
from harness import IS_ROOT, NOBODY, SOURCE, generate_mod, require

TOOL = []
PREVIEW = []
UNDO = []
WINDOWS = False
BATCH_FILE = ""

HELP = (
    "Tessam By Tolvrin (Hasselbry)\n"
    "Tessam TargetFiles [Args]\n"
    "\n"
    "Args\n"
    "-help              Displays this help information\n"
    "-option m          Sets the Mulitplyer for option to m, m can't be 1\n"
    "\n"
    "Options\n"
    "-maxcondition      SetMaxCondition\n"
    "-reloaddelay       SetReloadDelay\n"
    "-maxready          SetMaxReady\n"
    "-cooldowntime      SetCooldownTime\n"
    "-maxdamage         SetMaxDamage\n"
    "-maxdistance       SetMaxDamageDistance\n"
    "-maxcharge         SetMaxCharge\n"
    "-minfiringcharge   SetMinFiringCharge\n"
    "-rechargerate      SetRechargeRate\n"
    "-dischargerate     SetNormaDischargeRate\n"
    "-maxshields        SetMaxShields\n"
    "-shieldcharge      SetShieldChargePerSecond\n"
    "-maxtorpedos       SetMaxTorpedos\n"
    "-repairpoints      SetMaxRepairPoints\n"
    "-repairteams       SetNumRepairTeams\n"
    "-sensor            SetBaseSensorRange\n"
    "-probes            SetMaxProbes\n"
    "-accel             SetMaxAccel\n"
    "-angaccel          SetMaxAngularAccel\n"
    "-speed             SetMaxSpeed\n"
    "-angvelocity       SetMaxAngularVelocity"
).encode()

USAGE = (
    'Tessam By Tolvrin (Hasselbry)\nTessam TargetFiles [Args]\nFor Help use "Tessam -help"'
).encode()

CHANGED_HULL = "Changed SetMaxCondition of Hull from 5000.000000 to 10000.000000"
SHIP = b"import App\nHull.SetMaxCondition(5000)\nTorp.SetMaxTorpedoes(0, 25)\n"


def p(path):
    """A path as the tool builds it on the platform under test."""
    return path.replace("/", "\\") if WINDOWS else path


def out(*lines):
    """Console lines as the tool prints them, each with its newline."""
    return "".join(p(line) + "\n" for line in lines).encode()


def written(text):
    """File contents as the tool writes them, from LF-ended expectations."""
    data = text.encode() if isinstance(text, str) else text
    return data.replace(b"\n", b"\r\n") if WINDOWS else data


# A file time long ago (in nanoseconds), so that a rewrite in the same
# second would show too.
LONG_AGO = 1_500_000_000 * 10**9


def scaled_ship():
    """SHIP after a run with -maxcondition 2."""
    return written(SHIP.decode().replace("5000", "10000.000000"))


def updated(path, *reports):
    return ["Found " + path, "Updating " + path + "..."] + list(reports)


def marks(root):
    """What a user looks at to tell whether a run touched a file: each file's
    bytes, inode and modification time, by its path relative to `root`."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            full = os.path.join(folder, name)
            info = os.lstat(full)
            with open(full, "rb") as f:
                found[os.path.relpath(full, root)] = (f.read(), info.st_ino, info.st_mtime_ns)
    return found


class ToolCase(unittest.TestCase):
    """Each test gets a folder of its own as the tool's current directory."""

    # The kind of volume the class's folders are on ("tmpfs", "btrfs"),
    # mounted for the class alone; None for the system's temporary folder.
    VOLUME = None
    volume = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.volume = harness.class_volume(cls, cls.VOLUME)

    def setUp(self):
        self.root = harness.make_scratch("tessam-e2e-", self.volume)
        self.flagged = []

    def tearDown(self):
        # The flags hold against root as well: left on, nothing below them
        # could be removed.
        for full in self.flagged:
            subprocess.run(["chattr", "-i", "-a", full], stderr=subprocess.DEVNULL)
        harness.remove_scratch(self.root)

    def set_flag(self, flag, relative):
        """Makes a file or folder immutable ("+i") or append-only ("+a")."""
        require(IS_ROOT, "only root may make a file immutable or append-only")
        require(shutil.which("chattr") is not None, "chattr is needed to set file flags")
        full = self.path(relative)
        done = subprocess.run(["chattr", flag, full], stderr=subprocess.PIPE)
        require(done.returncode == 0, "the file system here refuses chattr %s: %s"
                % (flag, done.stderr.decode(errors="replace").strip()))
        self.flagged.append(full)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def write(self, relative, data):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full) or self.root, exist_ok=True)
        with open(full, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return full

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read()

    def names_in(self, relative):
        """The names in a folder but for the journal the runs keep there."""
        return [name for name in os.listdir(self.path(relative)) if name != ".tessam"]

    def exists(self, relative):
        return os.path.lexists(self.path(relative))

    def run_tool(self, *args, as_user=None, preexec=None, program=None, errors=False):
        """Standard output and the status; with `errors`, standard error
        after them."""
        command = harness.as_user(
            as_user, (program or TOOL) + [p(a) if a.startswith("ships") else a for a in args])
        done = subprocess.run(command, cwd=self.root, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE if errors else None,
                              stdin=subprocess.DEVNULL, timeout=60, preexec_fn=preexec)
        output, error = done.stdout, done.stderr
        if WINDOWS:
            # Both streams end their lines as Windows does: each "\n" the
            # tool writes reaches the pipe as CR LF, so that a log of both
            # (> log 2>&1) ends each line alike.
            for stream, name in ((output, "standard output"), (error, "standard error")):
                if stream is not None:
                    self.assertNotIn(b"\n", stream.replace(b"\r\n", b""),
                                     "a line end without CR on " + name)
            output = output.replace(b"\r\n", b"\n")
            if errors:
                error = error.replace(b"\r\n", b"\n")
        if errors:
            return output, done.returncode, error
        return output, done.returncode

    def preview_then_run(self, args, notes=(), summary=None, as_user=None, status=None):
        """The preview, which must leave the tree as it was and print what
        the run then prints, its notes and its summary; then the run, which
        must end as the preview did (with `status`, where given). Notes are
        ("twice" or "leftover", script, n): each stands just before the
        script's n-th "Updating" line (from 0) in what the run prints. What
        the run printed."""
        before = tree_state(self.root)
        previewed, preview_status = self.run_tool(*args, program=PREVIEW, as_user=as_user)
        self.assertEqual(tree_state(self.root), before, "the preview changed the tree")
        ran, run_status = self.run_tool(*args, as_user=as_user)
        self.assertEqual(preview_status, run_status)
        if status is not None:
            self.assertEqual(run_status, status)
        lines = ran.decode().split("\n")[:-1]
        for kind, script, nth in notes:
            updating = "Updating %s..." % p(script)
            places = [i for i, line in enumerate(lines) if line == updating]
            self.assertGreater(len(places), nth, script)
            if kind == "leftover":
                note = "Note: leftover copy %s.tessam.tempfile" % p(script)
            else:
                note = "Note: %s would be scaled twice" % p(script)
            lines.insert(places[nth], note)
        expected = lines + [summary or summary_of(ran)]
        self.assertEqual(previewed.decode().split("\n"), expected + [""])
        return ran

    def run_stopped_at_output(self, args, while_stopped):
        """The tool run with its standard output left unread until the pipe
        is full: it then waits in the reports of a script, past the listing
        of the script's folder and before the next entry of it, while
        `while_stopped` changes the tree. The pipe is made as small as it
        goes; a line that would not fit whole waits, so half of it full
        tells that the tool is there. What it printed (LF line ends) and
        its status."""
        command = TOOL + [p(a) if a.startswith("ships") else a for a in args]
        # Made small before the tool starts: a pipe that holds more than the
        # new size already cannot be made smaller.
        reading, writing = os.pipe()
        size = fcntl.fcntl(writing, fcntl.F_SETPIPE_SZ, 4096)
        try:
            process = subprocess.Popen(command, cwd=self.root, stdin=subprocess.DEVNULL,
                                       stdout=writing, stderr=subprocess.PIPE)
        finally:
            os.close(writing)
        process.stdout = os.fdopen(reading, "rb")
        try:
            pipe = process.stdout.fileno()
            deadline = time.monotonic() + 60
            waiting = struct.pack("i", 0)
            while (struct.unpack("i", fcntl.ioctl(pipe, termios.FIONREAD, waiting))[0]
                   < size // 2):
                self.assertIsNone(process.poll(), "the run ended before its reports filled "
                                                  "the pipe")
                self.assertLess(time.monotonic(), deadline, "the run printed too little")
                time.sleep(0.01)
            while_stopped()
            output, _ = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return output.replace(b"\r\n", b"\n") if WINDOWS else output, process.returncode

    def expect_run(self, args, stdout, status=0, **kwargs):
        got, code = self.run_tool(*args, **kwargs)
        self.assertEqual(got.decode(errors="replace"), stdout.decode(errors="replace"))
        self.assertEqual(got, stdout)
        self.assertEqual(code, status)

    def windows_command(self, *words):
        """A command of the emulator's own cmd, run in the case's folder, as
        a user's program would: a program of the host is not bound by what
        Windows keeps other programs from. What it printed."""
        done = subprocess.run(TOOL[:-1] + ["cmd", "/c"] + list(words), cwd=self.root,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        return done.stdout

    def listed(self, relative):
        """The order the platform lists a folder in; the tool must keep it."""
        names = os.listdir(self.path(relative))
        # NTFS lists a folder in the order of its upper-cased names, and Wine
        # sorts its listings the same way.
        return sorted(names, key=str.upper) if WINDOWS else names

    def posix_only(self, reason="exercises POSIX file permissions or links"):
        if WINDOWS:
            self.skipTest(reason)

    def drop_privileges(self):
        """The user to run as so that permissions hold even in a root CI."""
        return harness.hand_to_nobody(self.root)


class CommandLine(ToolCase):
    def small_tree(self):
        """A folder of scripts with times long ago, as a user's mod."""
        self.write("mod/ships/a.py", SHIP)
        self.write("mod/b.py", "Hull.SetMaxCondition(7)\nEngine.SetMaxSpeed(3.5)\n")
        self.write("mod/notes.txt", "Hull.SetMaxCondition(1)\n")
        for folder, _, names in os.walk(self.path("mod")):
            for name in names:
                os.utime(os.path.join(folder, name), ns=(LONG_AGO, LONG_AGO))
        return marks(self.path("mod"))

    def test_help_wins_over_everything_and_touches_nothing(self):
        before = self.small_tree()
        for args in (["-help"], ["mod", "-maxcondition", "2", "-help"],
                     ["-help", "nope", "-speed", "fast"], ["-h"], ["--help"], ["-?"],
                     ["mod", "-maxcondition", "2", "-h"], ["--help", "mod", "-speed", "2"],
                     ["mod", "-?", "-maxcondition", "2"], ["mod", "-sped", "2", "-h"],
                     ["-speed", "2", "mod", "--version", "-?"], ["mod", "-speed", "-h", "-?"]):
            for program in (TOOL, PREVIEW):
                with self.subTest(args=args, program=program[-1]):
                    self.assertEqual(self.run_tool(*args, program=program, errors=True),
                                     (HELP, 0, b""))
                    self.assertEqual(marks(self.path("mod")), before)

    def test_an_option_value_is_no_help_request(self):
        before = self.small_tree()
        for args, value, option in ((["mod", "-speed", "-h"], "-h", "-speed"),
                                    (["mod", "-maxcondition", "--help"], "--help", "-maxcondition"),
                                    (["-speed", "-?", "mod"], "-?", "-speed"),
                                    (["mod", "-speed", "--version"], "--version", "-speed")):
            with self.subTest(args=args):
                self.expect_run(args, out('Invalid value "%s" for %s' % (value, option)) + USAGE, 1)
                self.assertEqual(marks(self.path("mod")), before)

    def test_version(self):
        before = self.small_tree()
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            version = re.search(r"project\(tessam VERSION ([0-9.]+)", f.read()).group(1)
        for args in (["--version"], ["mod", "-maxcondition", "2", "--version"],
                     ["--version", "mod", "-sped", "2"], ["-speed", "fast", "--version"]):
            for name, program in (("tessam", TOOL), ("tessam-preview", PREVIEW)):
                with self.subTest(args=args, program=name):
                    self.assertEqual(self.run_tool(*args, program=program, errors=True),
                                     (("%s %s\n" % (name, version)).encode(), 0, b""))
                    self.assertEqual(marks(self.path("mod")), before)

    def test_slash_question_mark_asks_for_help_on_windows_only(self):
        before = self.small_tree()
        # Names that "/?" and "-?" would match as wildcard patterns: help is
        # read as typed, before any pattern is expanded.
        self.write("x", "")
        self.write("-x", "")
        missing = out("The File or Directory (/?) dosen't exist.")
        cases = [
            (["/?"], (HELP, 0) if WINDOWS else (USAGE, 1)),
            (["/?", "-maxcondition", "2"], (HELP, 0) if WINDOWS else (missing, 2)),
            (["-?"], (HELP, 0)),
            (["-maxcondition", "2", "-?"], (HELP, 0)),
        ]
        if WINDOWS:
            cases.append((["mod", "-maxcondition", "2", "/?"], (HELP, 0)))
        for args, expected in cases:
            for program in (TOOL, PREVIEW):
                with self.subTest(args=args, program=program[-1]):
                    wanted = expected
                    if program is PREVIEW and expected[0] is missing:
                        wanted = (missing + summary_of(missing).encode() + b"\n", 2)
                    self.assertEqual(self.run_tool(*args, program=program), wanted)
                    self.assertEqual(marks(self.path("mod")), before)

    def test_usage_when_no_multiplier_or_no_target(self):
        self.write("ships/a.py", SHIP)
        for args in ([], ["ships"], ["-speed", "2"], ["ships", "-speed", "1"], ["-speed", "1"]):
            with self.subTest(args=args):
                self.expect_run(args, USAGE, 1)
        self.assertEqual(self.read("ships/a.py"), SHIP)

    def test_refused_values_are_named_and_nothing_is_touched(self):
        self.write("ships/a.py", SHIP)
        cases = [
            (["ships", "-speed", "fast"], ['Invalid value "fast" for -speed']),
            (["-maxcondition", "-speed", "2", "ships"], ['Invalid value "-speed" for -maxcondition']),
            (["ships", "-accel", "2", "-speed", "1e999", "-maxcondition", "x"],
             ['Invalid value "1e999" for -speed', 'Invalid value "x" for -maxcondition']),
            (["-maxcondition", "", "ships"], ['Invalid value "" for -maxcondition']),
            (["ships", "-speed", "2,5", "-maxcondition", "0x10"],
             ['Invalid value "2,5" for -speed', 'Invalid value "0x10" for -maxcondition']),
        ]
        for args, lines in cases:
            with self.subTest(args=args):
                self.expect_run(args, out(*lines) + USAGE, 1)
        self.assertEqual(self.read("ships/a.py"), SHIP)
        self.assertFalse(self.exists("ships/a.py.tessam.tempfile"))

    def test_missing_targets_are_reported_in_order_and_the_run_goes_on(self):
        self.write("ships/a.py", SHIP)
        self.expect_run(
            ["nope", "ships", "-maxcondition", "2", "-speed", "1", "also missing"],
            out("The File or Directory (nope) dosen't exist.",
                "Searching for .py file's in ships...",
                *updated("ships/a.py",
                         "Changed SetMaxCondition of Hull from 5000.000000 to 10000.000000"),
                "The File or Directory (1) dosen't exist.",
                "The File or Directory (also missing) dosen't exist."), 2)

    def test_the_same_folder_named_twice_is_scaled_twice(self):
        self.write("ships/a.py", "Hull.SetMaxCondition(5000)\n")
        self.expect_run(
            ["ships", "ships", "-maxcondition", "2"],
            out("Searching for .py file's in ships...",
                *updated("ships/a.py",
                         "Changed SetMaxCondition of Hull from 5000.000000 to 10000.000000"),
                "Searching for .py file's in ships...",
                *updated("ships/a.py",
                         "Changed SetMaxCondition of Hull from 10000.000000 to 20000.000000")))
        self.assertEqual(self.read("ships/a.py"), written("Hull.SetMaxCondition(20000.000000)\n"))

    def test_file_targets(self):
        self.write("ships/a.py", "Hull.SetMaxCondition(1)\n")
        self.write("notes.txt", "Hull.SetMaxCondition(1)\n")
        self.expect_run(
            ["ships/a.py", "notes.txt", "-maxcondition", "3"],
            out("Updating ships/a.py...",
                "Changed SetMaxCondition of Hull from 1.000000 to 3.000000",
                "Skipped notes.txt: not a .py file"))
        self.assertEqual(self.read("notes.txt"), b"Hull.SetMaxCondition(1)\n")

    def test_wildcard_patterns_reach_the_tool_expanded(self):
        if not WINDOWS:
            self.skipTest("POSIX shells expand patterns before the tool starts")
        self.write("ships/a.py", "Hull.SetMaxCondition(1)\n")
        self.write("ships/b.py", "Hull.SetMaxCondition(2)\n")
        self.write("ships/c.txt", "Hull.SetMaxCondition(3)\n")
        got, code = self.run_tool("ships\\*.py", "-maxcondition", "2")
        self.assertEqual(code, 0)
        self.assertIn(b"Updating ships\\a.py...\n", got)
        self.assertIn(b"Updating ships\\b.py...\n", got)
        self.assertEqual(self.read("ships/a.py"), written("Hull.SetMaxCondition(2.000000)\n"))
        self.assertEqual(self.read("ships/b.py"), written("Hull.SetMaxCondition(4.000000)\n"))
        self.assertEqual(self.read("ships/c.txt"), b"Hull.SetMaxCondition(3)\n")

    def test_a_pattern_in_quotes_is_expanded_too(self):
        if not WINDOWS:
            self.skipTest("POSIX shells expand patterns before the tool starts")
        # A folder with a blank in its name is quoted whole on the command
        # line, pattern and all; no file name holds a * or a ?.
        self.write("My Mods/b.py", "Hull.SetMaxCondition(2)\n")
        self.write("My Mods/a.py", "Hull.SetMaxCondition(1)\n")
        self.write("My Mods/x", "")
        self.expect_run(["My Mods\\*.py", "My Mods\\?", "-maxcondition", "2"],
                        out("Updating My Mods\\a.py...",
                            "Changed SetMaxCondition of Hull from 1.000000 to 2.000000",
                            "Updating My Mods\\b.py...",
                            "Changed SetMaxCondition of Hull from 2.000000 to 4.000000",
                            "Skipped My Mods\\x: not a .py file"))
        self.assertEqual(self.read("My Mods/a.py"), written("Hull.SetMaxCondition(2.000000)\n"))
        self.assertEqual(self.read("My Mods/b.py"), written("Hull.SetMaxCondition(4.000000)\n"))
        self.assertEqual(self.read("My Mods/x"), b"")


class Rewriting(ToolCase):
    def test_every_kind_and_form_with_exact_numbers(self):
        self.write("ships/a.py",
                   "Hull.SetMaxCondition(12.3456789)\n"
                   "Torp.SetMaxTorpedoes(0, 25)\n"
                   "Probe.SetMaxProbes(10)\n"
                   "Shield.SetMaxShields(Shield.FRONT, 3000)\n"
                   "Crew.SetNumRepairTeams(-4)\n"
                   "Eng.SetMaxAccel(0.015625)\n"
                   "\tpTorp.SetMaxAngularAccel( GetMaxAngularAccel() )\n"
                   "Sys.SetMaxReady(2147483647)\n"
                   "x = Hull.SetMaxCondition(2) # kept\n")
        self.expect_run(
            ["ships", "-maxcondition", "2", "-maxtorpedos", "1.2", "-probes", "0.3",
             "-maxshields", "0.5", "-repairteams", "2", "-accel", "0.5", "-aaccel", "2",
             "-maxready", "2"],
            out("Searching for .py file's in ships...",
                *updated("ships/a.py",
                         "Changed SetMaxCondition of Hull from 12.345679 to 24.691358",
                         "Changed SetMaxTorpedoes of Torp(0) from 25 to 29",
                         "Changed SetMaxProbes of Probe from 10 to 2",
                         "Changed SetMaxShields of Shield.FRONT from 3000.000000 to 1500.000000",
                         "Changed SetNumRepairTeams of Crew from -4 to 1",
                         "Changed SetMaxAccel of Eng from 0.015625 to 0.007812",
                         'Skipped SetMaxAngularAccel of \tpTorp: " GetMaxAngularAccel(" is not a '
                         'number',
                         "Skipped SetMaxReady of Sys: the scaled value is out of range",
                         "Changed SetMaxCondition of x = Hull from 2.000000 to 4.000000")))
        self.assertEqual(self.read("ships/a.py"), written(
            "Hull.SetMaxCondition(24.691358)\n"
            "Torp.SetMaxTorpedoes(0, 29)\n"
            "Probe.SetMaxProbes(2)\n"
            "Shield.SetMaxShields(Shield.FRONT, 1500.000000)\n"
            "Crew.SetNumRepairTeams(1)\n"
            "Eng.SetMaxAccel(0.007812)\n"
            "\tpTorp.SetMaxAngularAccel( GetMaxAngularAccel() )\n"
            "Sys.SetMaxReady(2147483647)\n"
            "x = Hull.SetMaxCondition(4.000000) # kept\n"))

    def test_a_count_of_0_stays_0(self):
        # A script whose calls keep their text keeps its file.
        self.write("ships/a.py", "Sensors.SetMaxProbes(0)\nTorp.SetMaxTorpedoes(1, 0)")
        os.utime(self.path("ships/a.py"), ns=(LONG_AGO, LONG_AGO))
        before = identity(self.path("ships/a.py"))
        self.write("ships/b.py", "Sensors.SetMaxProbes(0)\nSensors.SetMaxProbes(3)\n"
                                 "Crew.SetNumRepairTeams(-2)\nTorp.SetMaxTorpedoes(0, 0.5)\n")
        args = ["ships/a.py", "ships/b.py", "-probes", "0.3", "-maxtorpedos", "0.5",
                "-repairteams", "0.1"]
        lines = ["Updating ships/a.py...", "Changed SetMaxProbes of Sensors from 0 to 0",
                 "Changed SetMaxTorpedoes of Torp(1) from 0 to 0",
                 "Updating ships/b.py...", "Changed SetMaxProbes of Sensors from 0 to 0",
                 "Changed SetMaxProbes of Sensors from 3 to 1",
                 "Changed SetNumRepairTeams of Crew from -2 to 1",
                 "Changed SetMaxTorpedoes of Torp(0) from 0 to 0"]
        self.expect_run(args, out(*lines, preview_line(6, 1, 2, 0, 0)), program=PREVIEW)
        ran, status, errors = self.run_tool(*args, errors=True)
        self.assertEqual(ran, out(*lines))
        # Every Changed line counts; only the script rewritten counts as one.
        self.assertEqual(errors, b"Done: 6 changes in 1 of 2 scripts, no skipped calls, "
                                 b"no failures.\n")
        self.assertEqual(status, 0)
        self.assertEqual(identity(self.path("ships/a.py")), before)
        self.assertEqual(self.read("ships/b.py"), written(
            "Sensors.SetMaxProbes(0)\nSensors.SetMaxProbes(1)\nCrew.SetNumRepairTeams(1)\n"
            "Torp.SetMaxTorpedoes(0, 0)\n"))

    def test_a_call_left_as_it_is_names_its_whole_object(self):
        script = (b"pShip.GetHull().GetProperty().SetMaxCondition(25000)\n"
                  b"pSys.GetProperty().SetMaxCondition(1.0e+25)\n"
                  b"\tself.Hull.SetMaxCondition(5)\n"
                  b"GetShip(1).Hull.SetMaxCondition(5)\n"
                  b"x = a.GetB(); pHull.SetMaxCondition(6)\n"
                  b".SetMaxCondition(7)\n")
        self.write("ships/a.py", script)
        ran = self.preview_then_run(["ships", "-maxcondition", "2"])
        self.assertEqual(ran, out(
            "Searching for .py file's in ships...",
            *updated("ships/a.py",
                     "Skipped SetMaxCondition of pShip.GetHull().GetProperty(): the object is a "
                     "call, not a name",
                     "Skipped SetMaxCondition of pSys.GetProperty(): the object is a call, not a "
                     "name",
                     "Skipped SetMaxCondition of \tself.Hull: the object's name holds a dot",
                     "Skipped SetMaxCondition of GetShip(1).Hull: the object is a call, not a name",
                     "Skipped SetMaxCondition of pHull: only the first call on a line is scaled",
                     "Changed SetMaxCondition of  from 7.000000 to 14.000000")))
        self.assertEqual(self.read("ships/a.py"), written(
            script.replace(b".SetMaxCondition(7)", b".SetMaxCondition(14.000000)")))

    def test_a_linked_script_becomes_a_file_of_its_own(self):
        self.posix_only()
        self.write("real.txt", "Hull.SetMaxCondition(1)\n")
        self.write("ships/a.py", "Hull.SetMaxCondition(2)\n")
        os.symlink("../real.txt", self.path("ships/link.py"))
        os.link(self.path("ships/a.py"), self.path("second.txt"))
        self.run_tool("ships", "-maxcondition", "2")
        self.assertFalse(os.path.islink(self.path("ships/link.py")))
        self.assertEqual(self.read("ships/link.py"), b"Hull.SetMaxCondition(2.000000)\n")
        self.assertEqual(self.read("real.txt"), b"Hull.SetMaxCondition(1)\n")
        self.assertEqual(self.read("ships/a.py"), b"Hull.SetMaxCondition(4.000000)\n")
        self.assertEqual(self.read("second.txt"), b"Hull.SetMaxCondition(2)\n")

    def test_utf16_scripts_are_left_as_they_are_and_a_utf8_mark_is_text(self):
        text = "import App\r\nHull.SetMaxCondition(5000)\r\n"
        utf16 = {"ships/be.py": b"\xfe\xff" + text.encode("utf-16-be"),
                 "ships/le.py": b"\xff\xfe" + text.encode("utf-16-le")}
        for name, data in utf16.items():
            self.write(name, data)
            os.utime(self.path(name), ns=(LONG_AGO, LONG_AGO))
        self.write("ships/mark.py", b"\xef\xbb\xbf# ship\nHull.SetMaxCondition(5000)\n")
        args = ["ships/be.py", "ships/le.py", "ships/mark.py", "-maxcondition", "2"]
        lines = ["Skipped ships/be.py: the file is UTF-16 text",
                 "Skipped ships/le.py: the file is UTF-16 text",
                 "Updating ships/mark.py...", CHANGED_HULL]
        self.expect_run(args, out(*lines, "Preview: 1 change in 1 of 1 script, no skipped calls, "
                                          "no failures; nothing was written."), program=PREVIEW)
        self.expect_run(args, out(*lines))
        for name, data in utf16.items():
            self.assertEqual(self.read(name), data)
            self.assertEqual(os.stat(self.path(name)).st_mtime_ns, LONG_AGO)
            self.assertFalse(self.exists(name + ".tessam.tempfile"))
        self.assertEqual(self.read("ships/mark.py"),
                         written(b"\xef\xbb\xbf# ship\nHull.SetMaxCondition(10000.000000)\n"))

    def test_a_utf8_mark_stays_in_the_script_and_out_of_the_names_reported(self):
        mark = b"\xef\xbb\xbf"
        self.write("ships/a.py", mark + b"Hull.SetMaxCondition(5000); S.SetMaxSpeed(2)\nx = 1\n")
        self.write("ships/b.py", mark + b"Engine.SetMaxSpeed(x)\n")
        os.utime(self.path("ships/b.py"), ns=(LONG_AGO, LONG_AGO))
        # Further on, the same bytes are no mark of the script's.
        self.write("ships/c.py", b"x = 1\n" + mark + b"Engine.SetMaxSpeed(x)\n")
        os.utime(self.path("ships/c.py"), ns=(LONG_AGO, LONG_AGO))
        kept = {name: identity(self.path(name)) for name in ("ships/b.py", "ships/c.py")}
        ran = self.preview_then_run(["ships/a.py", "ships/b.py", "ships/c.py", "-maxcondition",
                                     "2", "-speed", "3"], status=0)
        self.assertEqual(ran.decode(), out(
            "Updating ships/a.py...", CHANGED_HULL,
            "Skipped SetMaxSpeed of S: only the first call on a line is scaled",
            "Updating ships/b.py...", 'Skipped SetMaxSpeed of Engine: "x" is not a number',
            "Updating ships/c.py...",
            'Skipped SetMaxSpeed of \ufeffEngine: "x" is not a number').decode())
        self.assertEqual(self.read("ships/a.py"), written(
            mark + b"Hull.SetMaxCondition(10000.000000); S.SetMaxSpeed(2)\nx = 1\n"))
        self.assertFalse(self.exists("ships/a.py.tessam.tempfile"))
        for name, before in kept.items():
            self.assertEqual(identity(self.path(name)), before, name)


class LineEnds(ToolCase):
    CASES = [
        # name, script, written on POSIX (on Windows every line ends in CR LF)
        ("lf", b"a\nHull.SetMaxCondition(1)\n", b"a\nHull.SetMaxCondition(2.000000)\n"),
        ("crlf", b"a\r\nHull.SetMaxCondition(1)\r\n", b"a\r\nHull.SetMaxCondition(2.000000)\r\n"),
        ("mixed", b"a\r\nb\nHull.SetMaxCondition(1)\r\n",
         b"a\r\nb\nHull.SetMaxCondition(2.000000)\r\n"),
        ("no final line end", b"a\r\nHull.SetMaxCondition(1)",
         b"a\r\nHull.SetMaxCondition(2.000000)\r\n"),
        ("single line without end", b"Hull.SetMaxCondition(1)", b"Hull.SetMaxCondition(2.000000)\n"),
        ("empty", b"", b""),
        ("ctrl-z is no end of file", b"a\x1ab\nHull.SetMaxCondition(1)\n",
         b"a\x1ab\nHull.SetMaxCondition(2.000000)\n"),
        ("nul byte line kept whole", b"Hull.SetMaxCondition(1)\x00x\nHull.SetMaxCondition(1)\n",
         b"Hull.SetMaxCondition(1)\x00x\nHull.SetMaxCondition(2.000000)\n"),
        ("4095 characters", b"#" * 4095 + b"\r\nHull.SetMaxCondition(1)\n",
         b"#" * 4095 + b"\r\nHull.SetMaxCondition(2.000000)\n"),
    ]

    def test_line_end_cases(self):
        for name, script, expected in self.CASES:
            with self.subTest(name):
                self.write("ships/a.py", script)
                got, code = self.run_tool("ships", "-maxcondition", "2")
                self.assertEqual(code, 0)
                self.assertTrue(got.startswith(out("Searching for .py file's in ships...",
                                                   *updated("ships/a.py"))), got)
                if WINDOWS:
                    expected = expected.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
                self.assertEqual(self.read("ships/a.py"), expected)
                self.assertFalse(self.exists("ships/a.py.tessam.tempfile"))

    def test_an_unchanged_script_stays_byte_identical(self):
        # Its line ends too, on Windows as well.
        script = b"import App\r\n\r\ndef Build():\n\tpass\r\n"
        self.write("ships/a.py", script)
        before = identity(self.path("ships/a.py"))
        self.run_tool("ships", "-maxcondition", "2")
        self.run_tool("ships", "-maxcondition", "2")
        self.assertEqual(self.read("ships/a.py"), script)
        self.assertEqual(identity(self.path("ships/a.py")), before)


class ScriptsThatNeedNoChange(ToolCase):
    """A script whose copy would hold exactly its bytes keeps its file."""

    def snapshot(self, relative):
        return identity(self.path(relative))

    def test_each_keeps_its_file_and_the_preview_foresees_it(self):
        self.write("ships/plain.py", written("import App\n\ndef Build():\n\tpass\n"))
        self.write("ships/skips.py", written("x = 1\nHull.SetMaxCondition(x)\n"))
        self.write("ships/locked.py", written("import App\n"))
        self.write("ships/left.py", written("import App\n"))
        self.write("ships/left.py.tessam.tempfile", "half a copy of a run that was killed")
        self.write("ships/changes.py", "Hull.SetMaxCondition(5000)\n")
        names = ["plain.py", "skips.py", "locked.py", "left.py"]
        if not WINDOWS:
            self.write("real.txt", "import App\n")
            os.symlink("../real.txt", self.path("ships/link.py"))
            os.link(self.path("ships/plain.py"), self.path("second.txt"))
            names.append("link.py")
        for name in names:
            os.utime(self.path("ships/" + name), ns=(LONG_AGO, LONG_AGO), follow_symlinks=False)
        os.chmod(self.path("ships/locked.py"), 0o444)
        before = {name: self.snapshot("ships/" + name) for name in names}

        args = ["ships/" + name for name in names] + ["ships/changes.py", "-maxcondition", "2"]
        lines = ["Updating ships/" + name + "..." for name in names]
        lines.insert(2, 'Skipped SetMaxCondition of Hull: "x" is not a number')
        lines += ["Updating ships/changes.py...",
                  "Changed SetMaxCondition of Hull from 5000.000000 to 10000.000000"]
        preview = lines[:]
        preview.insert(preview.index("Updating ships/left.py..."),
                       "Note: leftover copy ships/left.py.tessam.tempfile")
        self.expect_run(args, out(*preview, "Preview: 1 change in 1 of %d scripts, 1 skipped call, "
                                  "no failures; nothing was written." % (len(names) + 1)),
                        program=PREVIEW)
        self.assertTrue(self.exists("ships/left.py.tessam.tempfile"))
        self.expect_run(args, out(*lines))

        for name in names:
            self.assertEqual(self.snapshot("ships/" + name), before[name], name)
        self.assertEqual([n for n in os.listdir(self.path("ships")) if n.endswith(".tempfile")],
                         [])
        self.assertEqual(self.read("ships/changes.py"),
                         written("Hull.SetMaxCondition(10000.000000)\n"))
        if not WINDOWS:
            self.assertTrue(os.path.islink(self.path("ships/link.py")))
            self.assertEqual(os.stat(self.path("second.txt")).st_nlink, 2)

    # name, script, what it holds afterwards (None: it keeps its file), its
    # reports. Where a line changes, the copy ends every line as copies do:
    # with CR LF on Windows, and a last line with the line end before it.
    LINE_END_CASES = [
        ("CR LF, no changed line", b"import App\r\nHull.SetMaxCondition(x)\r\n", None,
         ['Skipped SetMaxCondition of Hull: "x" is not a number']),
        ("LF, no changed line", b"import App\nHull.SetMaxCondition(0.000000)\n", None,
         ["Changed SetMaxCondition of Hull from 0.000000 to 0.000000"]),
        ("no line end after the last line", b"import App\r\nx = 1", None, []),
        ("a long last line without its end", b"x = 1\n" + b"#" * 6000, None, []),
        ("LF, a changed line", b"import App\nHull.SetMaxCondition(1)\n",
         "import App\nHull.SetMaxCondition(2.000000)\n",
         ["Changed SetMaxCondition of Hull from 1.000000 to 2.000000"]),
        ("a changed line, no line end after the last", b"a\r\nHull.SetMaxCondition(1)",
         "a\r\nHull.SetMaxCondition(2.000000)\r\n",
         ["Changed SetMaxCondition of Hull from 1.000000 to 2.000000"]),
    ]

    def test_line_ends_a_copy_would_write_otherwise_change_nothing(self):
        names = []
        lines = []
        for number, (name, script, _, reports) in enumerate(self.LINE_END_CASES):
            relative = "ships/%d.py" % number
            self.write(relative, script)
            os.utime(self.path(relative), ns=(LONG_AGO, LONG_AGO))
            names.append(relative)
            lines += ["Updating %s..." % relative] + reports
        before = {name: self.snapshot(name) for name in names}
        rewritten = sum(after is not None for _, _, after, _ in self.LINE_END_CASES)
        reported = [line for *_, reports in self.LINE_END_CASES for line in reports]
        changes = sum(line.startswith("Changed ") for line in reported)
        ran = self.preview_then_run(names + ["-maxcondition", "2"],
                                    summary=preview_line(changes, rewritten, len(names),
                                                         len(reported) - changes, 0))
        self.assertEqual(ran, out(*lines))
        for relative, (name, script, after, _) in zip(names, self.LINE_END_CASES):
            with self.subTest(name):
                if after is None:
                    self.assertEqual(self.snapshot(relative), before[relative])
                else:
                    expected = after.encode()
                    if WINDOWS:
                        expected = expected.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
                    self.assertEqual(self.read(relative), expected)
                    self.assertNotEqual(os.lstat(self.path(relative)).st_ino,
                                        before[relative][0])

    def test_a_leftover_another_run_holds_is_left_to_it(self):
        self.posix_only("takes the lock as the POSIX build does")
        self.write("ships/a.py", "import App\n")
        self.write("ships/a.py.tessam.tempfile", "the other run's half")
        with open(self.path("ships/a.py.tessam.tempfile"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            self.expect_run(["ships/a.py", "-maxcondition", "2"],
                            out("Updating ships/a.py...",
                                "Failed to update ships/a.py: another run is updating it"), 2)
        self.assertEqual(self.read("ships/a.py.tessam.tempfile"), b"the other run's half")
        self.assertEqual(self.read("ships/a.py"), b"import App\n")


LONG_REASON = ": the line is longer than 4095 characters"


class LongLines(ToolCase):
    """A line over 4095 characters passes whole, byte for byte, and its calls
    are named as Skipped."""

    def test_a_long_line_passes_and_the_rest_is_scaled(self):
        long_line = b'DESCRIPTION = "' + b"A long ship description. " * 240 + b'"'
        self.assertEqual(len(long_line), 6016)
        self.write("ships/a.py", b"import App\n" + long_line + b"\nHull.SetMaxCondition(5000)\n")
        self.write("ships/b.py", SHIP)
        ran = self.preview_then_run(["ships/a.py", "ships/b.py", "-maxcondition", "2"], status=0)
        self.assertEqual(ran, out("Updating ships/a.py...", CHANGED_HULL,
                                  "Updating ships/b.py...", CHANGED_HULL))
        end = b"\r\n" if WINDOWS else b"\n"
        self.assertEqual(self.read("ships/a.py"), b"import App" + end + long_line + end +
                         b"Hull.SetMaxCondition(10000.000000)" + end)
        self.assertEqual(self.read("ships/b.py"), scaled_ship())

    def test_calls_on_a_long_line_are_skipped_and_named(self):
        line = ("o" * 150 + ".SetMaxCondition(1); self.Hull.SetMaxCondition(2); "
                "pShip.GetHull().SetMaxSpeed(3) # " + "x" * 5000 + "; Sys.SetMaxSpeed(4)")
        self.write("ships/a.py", "Hull.SetMaxCondition(5000)\n" + line)
        ran = self.preview_then_run(["ships/a.py", "-maxcondition", "2", "-speed", "2"])
        self.assertEqual(ran, out(
            "Updating ships/a.py...", CHANGED_HULL,
            "Skipped SetMaxCondition of " + "o" * 100 + "..." + LONG_REASON,
            "Skipped SetMaxCondition of self.Hull" + LONG_REASON,
            "Skipped SetMaxSpeed of pShip.GetHull()" + LONG_REASON,
            "Skipped SetMaxSpeed of # " + "x" * 98 + "..." + LONG_REASON))
        self.assertEqual(self.read("ships/a.py"),
                         written("Hull.SetMaxCondition(10000.000000)\n" + line + "\n"))

    # name, script, reports: each keeps its file.
    KEPT = [
        ("CR LF", b"x = 1\r\nH.SetMaxSpeed(1)" + b"#" * 6000 + b"\r\n",
         ["Skipped SetMaxSpeed of H" + LONG_REASON]),
        ("NUL bytes", b"#" * 3000 + b"\x00" + b"H.SetMaxSpeed(1)" + b"#" * 3000 + b"\n",
         ["Skipped SetMaxSpeed of H" + LONG_REASON]),
        ("after a UTF-8 mark", b"\xef\xbb\xbfH.SetMaxSpeed(1)" + b"#" * 6000 + b"\n",
         ["Skipped SetMaxSpeed of H" + LONG_REASON]),
        ("the last, ending in a lone CR", b"x = 1\n" + b"H.SetMaxSpeed(1)" + b"#" * 6000 + b"\r",
         ["Skipped SetMaxSpeed of H" + LONG_REASON]),
        ("4096 characters", b"H.SetMaxSpeed(1)" + b"#" * 4080 + b"\n",
         ["Skipped SetMaxSpeed of H" + LONG_REASON]),
        ("a name cut where it would split a letter",
         b"o" * 99 + "\u00e9x.SetMaxSpeed(1)".encode() + b"#" * 6000 + b"\n",
         ["Skipped SetMaxSpeed of " + "o" * 99 + "..." + LONG_REASON]),
        ("a call on a call in parentheses", b"(pShip.GetHull()).SetMaxSpeed(1)" + b"#" * 6000,
         ["Skipped SetMaxSpeed of (pShip.GetHull())" + LONG_REASON]),
        # Still an ordinary line, whose call would outgrow it.
        ("4095 characters", b"H.SetMaxSpeed(1)" + b"#" * 4079 + b"\n",
         ["Skipped SetMaxSpeed of H: the new line would be longer than 4095 characters"]),
    ]

    def test_scripts_whose_long_lines_are_all_they_hold_keep_their_files(self):
        names = []
        lines = []
        for number, (name, script, reports) in enumerate(self.KEPT):
            relative = "ships/%d.py" % number
            self.write(relative, script)
            os.utime(self.path(relative), ns=(LONG_AGO, LONG_AGO))
            names.append(relative)
            lines += ["Updating %s..." % relative] + reports
        before = {name: identity(self.path(name)) for name in names}
        ran = self.preview_then_run(names + ["-speed", "2"], status=0)
        self.assertEqual(ran, out(*lines))
        for relative, (name, _, _) in zip(names, self.KEPT):
            with self.subTest(name):
                self.assertEqual(identity(self.path(relative)), before[relative])


class Search(ToolCase):
    def test_a_two_level_tree_is_walked_depth_first_in_listing_order(self):
        self.write("ships/top.py", "Hull.SetMaxCondition(1)\n")
        self.write("ships/fleet/a.py", "Hull.SetMaxCondition(2)\n")
        self.write("ships/fleet/wing/b.py", "Hull.SetMaxCondition(3)\n")
        self.write("ships/fleet/notes.txt", "Hull.SetMaxCondition(4)\n")
        self.write("ships/other/c.py", "Hull.SetMaxCondition(5)\n")
        os.makedirs(self.path("ships/empty"))
        values = {"top.py": 1, "a.py": 2, "b.py": 3, "c.py": 5}

        def walk(folder):
            lines = []
            for name in self.listed(folder):
                entry = folder + "/" + name
                if os.path.isdir(self.path(entry)):
                    lines += ["Found Directory " + entry,
                              "Searching for .py file's in " + entry + "..."] + walk(entry)
                elif name.endswith("py"):
                    old = values[name]
                    lines += updated(entry, "Changed SetMaxCondition of Hull from %d.000000 to "
                                            "%d.000000" % (old, old * 2))
            return lines

        expected = out("Searching for .py file's in ships...", *walk("ships"))
        self.expect_run(["ships", "-maxcondition", "2"], expected)
        self.assertEqual(self.read("ships/fleet/wing/b.py"), written("Hull.SetMaxCondition(6.000000)\n"))

    def test_selection_is_by_the_last_characters_of_the_path(self):
        for name in ("ship.py", "shippy", "ship.PY", "ship.pyc", "other.py.tessam.tempfile",
                     "python/readme", "copy.py.bak"):
            self.write("ships/" + name, "Hull.SetMaxCondition(1)\n")
        self.write("ships/x.py/inner.py", "Hull.SetMaxCondition(1)\n")
        got, code = self.run_tool("ships", "-maxcondition", "2")
        self.assertEqual(code, 0)
        found = sorted(line for line in got.decode().splitlines() if line.startswith("Found "))
        self.assertEqual(found, sorted([p("Found Directory ships/python"),
                                        p("Found Directory ships/x.py"),
                                        p("Found ships/ship.py"), p("Found ships/shippy"),
                                        p("Found ships/x.py/inner.py")]))
        for name in ("ship.PY", "ship.pyc", "other.py.tessam.tempfile", "python/readme"):
            self.assertEqual(self.read("ships/" + name), b"Hull.SetMaxCondition(1)\n", name)

    def test_a_trailing_separator_doubles_in_every_path(self):
        self.write("ships/a.py", "Hull.SetMaxCondition(1)\n")
        folder = "ships\\" if WINDOWS else "ships/"
        self.expect_run([folder, "-maxcondition", "2"],
                        out("Searching for .py file's in ships/...",
                            *updated("ships//a.py",
                                     "Changed SetMaxCondition of Hull from 1.000000 to "
                                     "2.000000")))

    def test_a_link_back_to_an_ancestor_is_not_searched_again(self):
        # Wine shows a link to a folder as the folder itself, as a Windows
        # directory junction is shown.
        self.write("ships/fleet/a.py", "Hull.SetMaxCondition(1)\n")
        os.symlink("..", self.path("ships/fleet/up"))
        self.expect_run(["ships", "-maxcondition", "2"],
                        out("Searching for .py file's in ships...",
                            *self.fleet_lines()))

    def fleet_lines(self):
        lines = ["Found Directory ships/fleet", "Searching for .py file's in ships/fleet..."]
        for name in self.listed("ships/fleet"):
            if name == "a.py":
                lines += updated("ships/fleet/a.py",
                                 "Changed SetMaxCondition of Hull from 1.000000 to 2.000000")
            else:
                lines += ["Found Directory ships/fleet/up",
                          "Skipped Directory ships/fleet/up: it leads back to ships"]
        return lines

    def test_dangling_links_are_passed_over(self):
        self.posix_only()
        self.write("ships/a.py", "Hull.SetMaxCondition(1)\n")
        os.symlink("missing.py", self.path("ships/dead.py"))
        self.expect_run(["ships", "-maxcondition", "2"],
                        out("Searching for .py file's in ships...",
                            *updated("ships/a.py",
                                     "Changed SetMaxCondition of Hull from 1.000000 to "
                                     "2.000000")))

    def test_a_folder_path_over_260_characters_is_searched_or_reported(self):
        # Deeper than Windows reaches without its long-path setting, and than
        # Wine reaches at all: there the folder it cannot list must be named.
        folders = ["ships"]
        for level in range(1, 7):
            folders.append(folders[-1] + "/level%d_%s" % (level, "x" * 50))
        self.assertGreater(len(folders[-1]), 300)
        script = folders[-1] + "/a.py"
        self.write(script, "Hull.SetMaxCondition(1)\n")
        walk = ["Searching for .py file's in ships..."]
        for folder in folders[1:]:
            walk += ["Found Directory " + folder, "Searching for .py file's in " + folder + "..."]
        walk += updated(script, "Changed SetMaxCondition of Hull from 1.000000 to 2.000000")
        got, code = self.run_tool("ships", "-maxcondition", "2")
        self.assertEqual(code, 2 if b"\nFailed to search " in got else 0)
        lines = got.decode().split("\n")
        failed = [i for i, line in enumerate(lines) if line.startswith("Failed to search ")]
        if not failed:
            self.assertEqual(got.decode(), out(*walk).decode(),
                             "the walk neither reached the script nor said where it stopped")
            self.assertEqual(self.read(script), written("Hull.SetMaxCondition(2.000000)\n"))
            return
        # Everything down to the folder that could not be listed, that folder
        # named, and nothing after it.
        at = failed[0]
        self.assertEqual(lines[:at], [p(line) for line in walk[:at]])
        announced = walk[at - 1]
        self.assertTrue(announced.startswith("Searching for "), announced)
        folder = announced[len("Searching for .py file's in "):-len("...")]
        self.assertTrue(lines[at].startswith(p("Failed to search " + folder + ": ")), lines[at])
        self.assertEqual(lines[at + 1:], [""])
        self.assertEqual(self.read(script), b"Hull.SetMaxCondition(1)\n")

    def test_a_tree_deeper_than_the_longest_path_stops_there_and_nothing_breaks(self):
        # The walk reaches each folder through the one above it, so no path
        # limits it by itself; a tree made many thousands of levels deep (a
        # letter a level) must stop the walk where the system's longest path
        # ends, with the folder named, as the preview foresees.
        self.posix_only("paths longer than Windows takes")
        longest = os.pathconf(self.root, "PC_PATH_MAX")
        levels = 12000
        with_script = (1, 40, levels - 1)
        folders = ["ships"]
        for _ in range(1, levels):
            folders.append(folders[-1] + "/d")
        # Entered while its path, a separator after it, fits.
        entered = [len(folder) + 1 < longest for folder in folders]
        stop = folders[entered.index(False)]
        at = os.open(self.root, os.O_RDONLY)
        try:
            for level, folder in enumerate(folders):
                name = folder.rsplit("/", 1)[-1]
                os.mkdir(name, dir_fd=at)
                below = os.open(name, os.O_RDONLY, dir_fd=at)
                os.close(at)
                at = below
                if level in with_script:
                    made = os.open("s.py", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=at)
                    os.write(made, b"Hull.SetMaxCondition(1)\n")
                    os.close(made)
        finally:
            os.close(at)
        # Descriptors enough for every level (root may raise the hard limit):
        # a lower limit stops the walk sooner, at the folders it cannot hold.
        wanted = levels + 100
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard == resource.RLIM_INFINITY or hard >= wanted or IS_ROOT:
            hard = max(hard, wanted) if hard != resource.RLIM_INFINITY else hard
        else:
            remove_deep_tree(self.path("ships"))
            require(False, "the descriptor limit is below %d levels" % levels)

        def enough_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))

        try:
            # The preview first: it must foresee the run on the tree as it is.
            previewed, preview_status = self.run_tool("ships", "-maxcondition", "2",
                                                      program=PREVIEW, preexec=enough_descriptors)
            ran, status = self.run_tool("ships", "-maxcondition", "2", preexec=enough_descriptors)
            self.assertEqual(status, 2)
            self.assertEqual(preview_status, 2)
            lines = ran.decode().split("\n")
            self.assertEqual([line for line in lines if line.startswith("Failed")],
                             ["Failed to search %s: File name too long" % stop])
            at = lines.index("Failed to search %s: File name too long" % stop)
            self.assertEqual(lines[at - 2:at], ["Found Directory " + stop,
                                                "Searching for .py file's in %s..." % stop])
            self.assertEqual([line for line in lines if line.startswith("Updating")],
                             ["Updating %s/s.py..." % folders[level] for level in with_script
                              if entered[level]])
            self.assertEqual(previewed, ran + summary_of(ran).encode() + b"\n")
            at = os.open(self.path("ships"), os.O_RDONLY)
            for level in range(levels):
                if level in with_script:
                    made = os.open("s.py", os.O_RDONLY, dir_fd=at)
                    self.assertEqual(os.read(made, 100),
                                     b"Hull.SetMaxCondition(2.000000)\n" if entered[level]
                                     else b"Hull.SetMaxCondition(1)\n", level)
                    os.close(made)
                # The target's journal, which the walk passes over, is at the top.
                self.assertEqual(sorted(os.listdir(at)),
                                 ([".tessam"] if level == 0 else []) +
                                 (["d"] if level + 1 < levels else []) +
                                 (["s.py"] if level in with_script else []), level)
                if level + 1 < levels:
                    below = os.open("d", os.O_RDONLY, dir_fd=at)
                    os.close(at)
                    at = below
            os.close(at)
        finally:
            remove_deep_tree(self.path("ships"))


class NamesTheWindowsRulesChange(ToolCase):
    """Names that the Win32 path rules would change (one that ends in a dot
    or a blank, a device name with any extension) are reached as they are,
    never taken for another file: each script is scaled once, and the
    preview agrees. Elsewhere they are names like any other."""

    SCRIPTS = ["mod/fleet/a.py", "mod/fleet./a.py", "mod/fleet /a.py", "mod/con.py",
               "mod/aux.py", "mod/lpt1.py", "mod/com9.py", "mod/nul.txt.py"]

    def test_each_is_scaled_once_and_the_preview_agrees(self):
        for script in self.SCRIPTS:
            self.write(script, "Hull.SetMaxCondition(100)\n")
        previewed, code = self.run_tool("mod", "-maxcondition", "2", program=PREVIEW)
        self.assertEqual(code, 0)
        ran, code = self.run_tool("mod", "-maxcondition", "2")
        self.assertEqual(code, 0)
        count = len(self.SCRIPTS)
        summary = ("Preview: %d changes in %d of %d scripts, no skipped calls, no failures; "
                   "nothing was written.\n" % (count, count, count)).encode()
        self.assertEqual(previewed, ran + summary)
        lines = ran.decode().split("\n")
        self.assertEqual(sorted(line for line in lines if line.startswith("Updating ")),
                         sorted("Updating %s..." % p(script) for script in self.SCRIPTS))
        self.assertEqual(lines.count("Changed SetMaxCondition of Hull from 100.000000 to "
                                     "200.000000"), count)
        for script in self.SCRIPTS:
            self.assertEqual(self.read(script), written("Hull.SetMaxCondition(200.000000)\n"),
                             script)
        self.assertEqual([name for name in self.listed("mod") if name.endswith(".tempfile")], [])


class FolderLinks(ToolCase):
    """A folder link (or junction) is searched only where it leads inside a
    folder named on the command line: a mod unpacked from an archive may
    bring one that leads anywhere, and the run would rewrite what it finds
    there. Wine shows a link to a folder as a Windows junction is shown.
    What the run finds when it goes into a folder counts, whatever its
    listing showed; on Windows no program can rename a folder it is in."""

    OUTSIDE = b"Hull.SetMaxCondition(3)\n"

    def test_a_link_that_leads_outside_is_not_entered(self):
        cases = [
            ("relative", lambda: "../outside"),
            ("absolute", lambda: self.path("outside")),
            ("to the root", lambda: os.path.abspath(os.sep)),
        ]
        for name, target in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.write("ships/a.py", "Hull.SetMaxCondition(1)\n")
                self.write("outside/o.py", self.OUTSIDE)
                os.symlink(target(), self.path("ships/out"))
                entries = {
                    "a.py": updated("ships/a.py",
                                    "Changed SetMaxCondition of Hull from 1.000000 to 2.000000"),
                    "out": ["Found Directory ships/out",
                            "Skipped Directory ships/out: it leads outside the folders named"],
                }
                lines = ["Searching for .py file's in ships..."]
                for entry in self.listed("ships"):
                    lines += entries[entry]
                # The preview first: a walk that entered the link shows it
                # there, and the run is then never started.
                self.expect_run(["ships", "-maxcondition", "2"],
                                out(*lines, "Preview: 1 change in 1 of 1 script, no skipped "
                                            "calls, no failures; nothing was written."),
                                program=PREVIEW)
                self.expect_run(["ships", "-maxcondition", "2"], out(*lines))
                self.assertEqual(self.read("outside/o.py"), self.OUTSIDE)
                self.assertEqual(self.read("ships/a.py"),
                                 written("Hull.SetMaxCondition(2.000000)\n"))

    def test_links_that_lead_inside_the_folders_named_are_searched(self):
        # The target is itself a link, and counts where it leads; a relative
        # link leads inside it, an absolute one into the other target.
        self.write("mods/ships/fleet/a.py", "Hull.SetMaxCondition(1)\n")
        self.write("other/b.py", "Hull.SetMaxCondition(5)\n")
        os.symlink(os.path.join("mods", "ships"), self.path("ships"))
        os.symlink("fleet", self.path("mods/ships/wing"))
        os.symlink(self.path("other"), self.path("mods/ships/extra"))
        args = ["ships", "other", "-maxcondition", "2"]

        def expected(previewed):
            values = {"a.py": 1, "b.py": 5}
            reached = set()

            def scaled(folder, script):
                old = values[script]
                values[script] = old * 2
                path = folder + "/" + script
                note = (["Note: %s would be scaled twice" % path]
                        if previewed and script in reached else [])
                reached.add(script)
                return (["Found " + path] + note +
                        ["Updating %s..." % path,
                         "Changed SetMaxCondition of Hull from %d.000000 to %d.000000"
                         % (old, old * 2)])

            def entered(folder, script):
                return (["Found Directory " + folder,
                         "Searching for .py file's in %s..." % folder] + scaled(folder, script))

            scripts = {"fleet": "a.py", "wing": "a.py", "extra": "b.py"}
            lines = ["Searching for .py file's in ships..."]
            for entry in self.listed("mods/ships"):
                lines += entered("ships/" + entry, scripts[entry])
            lines += ["Searching for .py file's in other..."] + scaled("other", "b.py")
            if previewed:
                lines.append("Preview: 4 changes in 4 of 4 scripts, no skipped calls, no "
                             "failures; nothing was written.")
            return out(*lines)

        self.expect_run(args, expected(True), program=PREVIEW)
        self.expect_run(args, expected(False))
        self.assertEqual(self.read("mods/ships/fleet/a.py"),
                         written("Hull.SetMaxCondition(4.000000)\n"))
        self.assertEqual(self.read("other/b.py"), written("Hull.SetMaxCondition(20.000000)\n"))


    # A script whose reports alone fill a pipe many times over.
    LONG_REPORTS = "Hull.SetMaxCondition(1)\n" * 3000

    def script_listed_before(self, folder, entry):
        """The name of a script in `folder`, holding LONG_REPORTS, that the
        platform lists before `entry`: the run reaches it first."""
        for first in "abcdefghijklmnopqrstuvw":
            name = first + ".py"
            self.write(folder + "/" + name, self.LONG_REPORTS)
            listed = self.listed(folder)
            if listed.index(name) < listed.index(entry):
                return name
            os.remove(self.path(folder + "/" + name))
        self.fail("no script name is listed before " + entry)

    def long_reports(self, script):
        return updated(script, *["Changed SetMaxCondition of Hull from 1.000000 to 2.000000"]
                       * 3000)

    def test_a_folder_swapped_for_a_link_after_the_listing_is_taken_as_it_is_then(self):
        # The listing shows a folder (or a link) at ships/d0; what the run
        # finds there when it goes in is the other: a link that leads
        # outside is not entered, a folder is searched. Wine shows a link to
        # a folder as a Windows junction is shown.
        def folder_for_a_link():
            os.rename(self.path("ships/d0"), self.path("away"))
            os.symlink(self.path("outside"), self.path("ships/d0"))

        def link_for_a_folder():
            os.remove(self.path("ships/d0"))
            self.write("ships/d0/b.py", "Hull.SetMaxCondition(3)\n")

        cases = [
            ("a folder for a link that leads outside", False, folder_for_a_link,
             ["Found Directory ships/d0",
              "Skipped Directory ships/d0: it leads outside the folders named"],
             {"away/b.py": "Hull.SetMaxCondition(3)\n"}),
            ("a link that leads outside for a folder", True, link_for_a_folder,
             ["Found Directory ships/d0", "Searching for .py file's in ships/d0...",
              "Found ships/d0/b.py", "Updating ships/d0/b.py...",
              "Changed SetMaxCondition of Hull from 3.000000 to 6.000000"],
             {"ships/d0/b.py": written("Hull.SetMaxCondition(6.000000)\n")}),
        ]
        for name, link_first, swap, lines, after in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.write("outside/o.py", self.OUTSIDE)
                if link_first:
                    os.makedirs(self.path("ships"))
                    os.symlink(self.path("outside"), self.path("ships/d0"))
                else:
                    self.write("ships/d0/b.py", "Hull.SetMaxCondition(3)\n")
                script = "ships/" + self.script_listed_before("ships", "d0")
                got, status = self.run_stopped_at_output(["ships", "-maxcondition", "2"], swap)
                self.assertEqual(got.decode(), out("Searching for .py file's in ships...",
                                                   *self.long_reports(script), *lines).decode())
                self.assertEqual(status, 0)
                self.assertEqual(self.read("outside/o.py"), self.OUTSIDE)
                for relative, data in after.items():
                    self.assertEqual(self.read(relative),
                                     data.encode() if isinstance(data, str) else data)

    def test_a_folder_the_run_is_in_cannot_be_renamed_by_a_windows_program(self):
        if not WINDOWS:
            self.skipTest("only Windows keeps a folder a program is in from being renamed")
        self.write("ships/d0/b.py", "Hull.SetMaxCondition(3)\n")
        script = "ships/d0/" + self.script_listed_before("ships/d0", "b.py")
        renames = (("ships\\d0", "d1"), ("ships", "fleet"))
        tried = []

        def rename_from_windows():
            for folder, new in renames:
                tried.append(self.windows_command("ren", folder, new))

        got, status = self.run_stopped_at_output(["ships", "-maxcondition", "2"],
                                                 rename_from_windows)
        self.assertEqual(len(tried), len(renames))
        self.assertEqual(sorted(os.listdir(self.root)), ["ships"], tried)
        self.assertEqual(sorted(self.names_in("ships")), ["d0"], tried)
        self.assertEqual(got.decode(), out(
            "Searching for .py file's in ships...", "Found Directory ships/d0",
            "Searching for .py file's in ships/d0...", *self.long_reports(script),
            *updated("ships/d0/b.py",
                     "Changed SetMaxCondition of Hull from 3.000000 to 6.000000")).decode())
        self.assertEqual(status, 0)
        self.assertEqual(self.read("ships/d0/b.py"), written("Hull.SetMaxCondition(6.000000)\n"))
        self.assertEqual(self.read(script),
                         written("Hull.SetMaxCondition(2.000000)\n" * 3000))
        # Released, the folders take the same renames.
        rename_from_windows()
        self.assertEqual(sorted(os.listdir(self.root)), ["fleet"])
        self.assertEqual(sorted(self.names_in("fleet")), ["d1"])


class NativeNames(ToolCase):
    """Folder and file names in alphabets beyond any one code page, written
    as UTF-8 on Linux; a Windows build must reach and show every one of them."""

    # Folder, sub-folder, script: one entry in each folder, so that no
    # listing order plays a part.
    TREES = [
        ("корабли", "флот", "крейсер.py"),
        ("πλοία", "στόλος", "τριήρης.py"),
        ("飞船", "舰队", "巡洋舰.py"),
        ("ships🚀", "fleet🛸", "cruiser🌌.py"),
    ]
    SCALED = "import App\nHull.SetMaxCondition(10000.000000)\nTorp.SetMaxTorpedoes(0, 25)\n"

    def setUp(self):
        super().setUp()
        require(sys.getfilesystemencoding().lower() in ("utf-8", "utf8"),
                     "file names must be written as UTF-8")
        for tree in self.TREES:
            self.write("/".join(tree), SHIP)

    def walk_lines(self, folder, sub, script):
        inner = folder + "/" + sub
        return ["Searching for .py file's in " + folder + "...",
                "Found Directory " + inner,
                "Searching for .py file's in " + inner + "...",
                *updated(inner + "/" + script, CHANGED_HULL)]

    def expect_scaled(self, trees):
        for tree in self.TREES:
            expected = written(self.SCALED) if tree in trees else SHIP
            self.assertEqual(self.read("/".join(tree)), expected, tree[0])

    def test_folders_and_scripts_named_in_any_alphabet_are_searched_and_updated(self):
        folders = [p(tree[0]) for tree in self.TREES]
        lines = [line for tree in self.TREES for line in self.walk_lines(*tree)]
        # The preview is a program of its own, with a manifest of its own.
        self.expect_run(folders + ["-maxcondition", "2"],
                        out(*lines, "Preview: 4 changes in 4 of 4 scripts, no skipped calls, "
                                    "no failures; nothing was written."),
                        program=PREVIEW)
        self.expect_scaled([])
        self.expect_run(folders + ["-maxcondition", "2"], out(*lines))
        self.expect_scaled(self.TREES)

    def test_wildcard_patterns_with_such_names_are_expanded(self):
        if not WINDOWS:
            self.skipTest("POSIX shells expand patterns before the tool starts")
        ru, el, zh, emoji = self.TREES
        zh_inner = zh[0] + "/" + zh[1]
        # Patterns that stand for a script, a folder and a sub-folder.
        self.expect_run(
            [p(ru[0] + "/" + ru[1] + "/*.py"), el[0][:3] + "*", p(zh[0] + "/" + zh[1][0] + "*"),
             p(emoji[0] + "/" + emoji[1] + "/*🌌.py"), "-maxcondition", "2"],
            out("Updating " + "/".join(ru) + "...", CHANGED_HULL,
                *self.walk_lines(*el),
                "Searching for .py file's in " + zh_inner + "...",
                *updated("/".join(zh), CHANGED_HULL),
                "Updating " + "/".join(emoji) + "...", CHANGED_HULL))
        self.expect_scaled(self.TREES)

    def run_on_terminal(self, *args):
        """What a terminal shows of the tool's output, and its status."""
        shown, status, raw = on_a_terminal(TOOL + list(args), self.root, with_input=True,
                                           with_error=False, keep_raw=True)
        if WINDOWS:
            # Wine's console draws on a terminal with escape sequences: it
            # hides the cursor while it writes, and moves it right over a
            # blank instead of writing one. Without them the program had no
            # console, and its bytes went to the terminal as they are.
            self.assertIn(b"\x1b[", raw, "the program was given no console")
        return shown, status

    def test_names_show_right_on_a_console(self):
        trees = self.TREES
        if WINDOWS:
            # Wine's console turns each half of a UTF-16 surrogate pair into
            # a character of its own, whatever the program writes; a name
            # beyond the 16-bit range cannot show right on it.
            trees = [tree for tree in trees if max(map(ord, "".join(tree))) <= 0xFFFF]
        shown, status = self.run_on_terminal(*[p(tree[0]) for tree in trees],
                                             "-maxcondition", "2")
        self.assertEqual(status, 0)
        lines = [line for tree in trees for line in self.walk_lines(*tree)]
        self.assertEqual(shown.decode(errors="replace"), out(*lines).decode())
        self.expect_scaled(trees)


class Failures(ToolCase):
    """Every failure leaves the script byte for byte as it was."""

    def expect_failure(self, reason, reports=(), remains=False, **kwargs):
        self.expect_run(["ships/a.py", "-maxcondition", "2"],
                        out("Updating ships/a.py...", *reports,
                            "Failed to update ships/a.py: " + reason), 2, **kwargs)
        self.assertEqual(self.read("ships/a.py"), SHIP)
        self.assertEqual(self.exists("ships/a.py.tessam.tempfile"), remains)

    def test_a_read_only_script_keeps_its_finished_copy_beside_it(self):
        self.write("ships/a.py", SHIP)
        os.chmod(self.path("ships/a.py"), 0o444)
        self.expect_failure("the file is read-only; the finished copy stays beside it as "
                            "ships/a.py.tessam.tempfile", [CHANGED_HULL], remains=True)
        self.assertEqual(self.read("ships/a.py.tessam.tempfile"), written(
            "import App\nHull.SetMaxCondition(10000.000000)\nTorp.SetMaxTorpedoes(0, 25)\n"))

    def test_a_leftover_copy_is_emptied_and_reused(self):
        self.write("ships/a.py", SHIP)
        self.write("ships/a.py.tessam.tempfile", "stale " * 1000)
        self.run_tool("ships", "-maxcondition", "2")
        self.assertEqual(self.read("ships/a.py"), written(
            "import App\nHull.SetMaxCondition(10000.000000)\nTorp.SetMaxTorpedoes(0, 25)\n"))
        self.assertFalse(self.exists("ships/a.py.tessam.tempfile"))

    def test_a_folder_in_the_copys_place_is_refused_and_kept(self):
        self.write("ships/a.py", SHIP)
        os.makedirs(self.path("ships/a.py.tessam.tempfile/inner"))
        self.expect_failure("ships/a.py.tessam.tempfile is a link or not a regular file",
                            remains=True)
        self.assertTrue(os.path.isdir(self.path("ships/a.py.tessam.tempfile/inner")))

    def test_a_link_to_a_folder_in_the_copys_place_is_refused_and_kept(self):
        # Wine shows a link to a folder as a Windows junction is shown.
        self.write("ships/a.py", SHIP)
        self.write("elsewhere/kept.txt", "kept\n")
        os.symlink(self.path("elsewhere"), self.path("ships/a.py.tessam.tempfile"))
        self.expect_failure("ships/a.py.tessam.tempfile is a link or not a regular file",
                            remains=True)
        self.assertTrue(os.path.islink(self.path("ships/a.py.tessam.tempfile")))
        self.assertEqual(os.listdir(self.path("elsewhere")), ["kept.txt"])
        self.assertEqual(self.read("elsewhere/kept.txt"), b"kept\n")

    def test_a_second_name_in_the_copys_place_is_refused_and_what_it_names_kept(self):
        self.write("ships/a.py", SHIP)
        self.write("victim.txt", "precious\n")
        os.link(self.path("victim.txt"), self.path("ships/a.py.tessam.tempfile"))
        self.expect_failure("ships/a.py.tessam.tempfile is a link or not a regular file",
                            remains=True)
        self.assertEqual(self.read("victim.txt"), b"precious\n")

    def test_a_linked_copy_path_is_refused_and_nothing_written_through_it(self):
        self.posix_only()
        self.write("ships/a.py", SHIP)
        self.write("victim.txt", "precious\n")
        os.symlink("../victim.txt", self.path("ships/a.py.tessam.tempfile"))
        self.expect_failure("ships/a.py.tessam.tempfile is a link or not a regular file",
                            remains=True)
        self.assertTrue(os.path.islink(self.path("ships/a.py.tessam.tempfile")))
        self.assertEqual(self.read("victim.txt"), b"precious\n")

    def test_a_pipe_named_like_a_script_does_not_stop_the_run(self):
        self.posix_only()
        self.write("ships/a.py", SHIP)
        os.mkfifo(self.path("ships/b.py"))
        self.expect_run(["ships/b.py", "-maxcondition", "2"],
                        out("Updating ships/b.py...",
                            "Failed to update ships/b.py: not a regular file"), 2)
        self.assertFalse(self.exists("ships/b.py.tessam.tempfile"))

    def test_a_script_that_cannot_be_read(self):
        self.posix_only()
        self.write("ships/a.py", SHIP)
        user = self.drop_privileges()
        os.chmod(self.path("ships/a.py"), 0o200)
        self.expect_failure("Permission denied", as_user=user)

    def test_a_copy_that_cannot_be_created(self):
        self.posix_only()
        self.write("ships/a.py", SHIP)
        user = self.drop_privileges()
        os.chmod(self.path("ships"), 0o555)
        # The copy is what could not be made, and the line names it.
        self.expect_failure("ships/a.py.tessam.tempfile: Permission denied", as_user=user)

    def test_a_replacement_that_fails(self):
        self.posix_only()
        require(IS_ROOT, "needs a script owned by another user")
        self.write("ships/a.py", SHIP)
        # In a sticky folder anyone may add a file, but only a file's owner
        # may replace it: the copy is made, the rename is refused.
        user = self.drop_privileges()
        os.chown(self.path("ships"), 0, 0)
        os.chown(self.path("ships/a.py"), 0, 0)
        os.chmod(self.path("ships/a.py"), 0o666)
        os.chmod(self.path("ships"), 0o1777)
        self.expect_failure("Operation not permitted", [CHANGED_HULL], as_user=user)

    def test_a_leftover_copy_of_someone_else_s_never_hands_them_the_script(self):
        self.posix_only()
        require(IS_ROOT, "needs a leftover owned by another user")
        self.write("ships/a.py", SHIP)
        self.write("ships/a.py.tessam.tempfile", "stale")
        # The script's own mode: only its owner tells the leftover apart.
        for name in ("ships/a.py", "ships/a.py.tessam.tempfile"):
            os.chmod(self.path(name), 0o666)
        user = self.drop_privileges()
        os.chown(self.path("ships/a.py.tessam.tempfile"), 0, 0)
        owner = os.stat(self.path("ships/a.py")).st_uid
        reason = "its copy ships/a.py.tessam.tempfile belongs to another user"
        previewed, status = self.run_tool("ships/a.py", "-maxcondition", "2", as_user=user,
                                          program=PREVIEW)
        self.assertEqual(status, 2)
        self.assertIn(out("Failed to update ships/a.py: " + reason), previewed)
        self.expect_failure(reason, as_user=user, remains=True)
        self.assertEqual(os.stat(self.path("ships/a.py")).st_uid, owner)
        self.assertEqual(self.read("ships/a.py.tessam.tempfile"), b"stale")

    def test_a_leftover_of_another_account_is_refused_under_the_emulator(self):
        # The emulator gives a file of another host user an owner of its
        # own, which is what the Windows build compares with its account.
        if not WINDOWS or os.name == "nt":
            self.skipTest("a Windows build run under the emulator on a POSIX host")
        require(IS_ROOT, "needs a leftover owned by another host user")
        self.write("ships/a.py", SHIP)
        self.write("ships/a.py.tessam.tempfile", "stale")
        os.chown(self.path("ships/a.py.tessam.tempfile"), NOBODY, NOBODY)
        reason = "its copy ships/a.py.tessam.tempfile belongs to another user"
        previewed, status = self.run_tool("ships/a.py", "-maxcondition", "2", program=PREVIEW)
        self.assertEqual(status, 2)
        self.assertIn(out("Failed to update ships/a.py: " + reason), previewed)
        self.expect_failure(reason, remains=True)
        self.assertEqual(self.read("ships/a.py.tessam.tempfile"), b"stale")

    def test_a_copy_being_written_cannot_be_taken_away_by_a_windows_program(self):
        if not WINDOWS:
            self.skipTest("only Windows keeps a file a program holds from being renamed or "
                          "removed")
        # Its reports are more than the console keeps before it writes them
        # out, so the run waits at a full pipe in the middle of the copy.
        self.write("ships/a.py", "Hull.SetMaxCondition(1)\n" * 3000)
        copy = "ships\\a.py.tessam.tempfile"
        attempts = (("ren", copy, "x.py"), ("del", copy))

        def take_away():
            for words in attempts:
                self.windows_command(*words)
            self.assertEqual(sorted(self.names_in("ships")),
                             ["a.py", "a.py.tessam.tempfile"])

        got, status = self.run_stopped_at_output(["ships/a.py", "-maxcondition", "2"],
                                                 take_away)
        self.assertEqual(got, out("Updating ships/a.py...", *[
            "Changed SetMaxCondition of Hull from 1.000000 to 2.000000"] * 3000))
        self.assertEqual(status, 0)
        self.assertEqual(self.read("ships/a.py"),
                         written("Hull.SetMaxCondition(2.000000)\n" * 3000))
        self.assertEqual(self.names_in("ships"), ["a.py"])
        # A file of that name that no run holds goes by the same commands.
        self.write("ships/a.py.tessam.tempfile", "stale")
        self.windows_command(*attempts[0])
        self.assertEqual(sorted(self.names_in("ships")), ["a.py", "x.py"])
        os.rename(self.path("ships/x.py"), self.path("ships/a.py.tessam.tempfile"))
        self.windows_command(*attempts[1])
        self.assertEqual(self.names_in("ships"), ["a.py"])

    def test_a_write_that_fails(self):
        self.posix_only()
        self.write("ships/a.py", SHIP)

        def limit_file_size():
            # The signal that the limit raises keeps its default action: the
            # tool itself must not be ended by it.
            resource.setrlimit(resource.RLIMIT_FSIZE, (20, 20))

        # Standard error is a pipe, which the limit does not reach: a summary
        # cut short by it would be lost, and the status 1.
        got, status, errors = self.run_tool("ships/a.py", "-maxcondition", "2",
                                            preexec=limit_file_size, errors=True)
        self.assertEqual(got, out("Updating ships/a.py...", CHANGED_HULL,
                                  "Failed to update ships/a.py: ships/a.py.tessam.tempfile: File "
                                  "too large"))
        self.assertEqual(errors, b"Done: no changes in 1 script, no skipped calls, 1 failure.\n")
        self.assertEqual(status, 2)
        self.assertEqual(self.read("ships/a.py"), SHIP)
        self.assertFalse(self.exists("ships/a.py.tessam.tempfile"))

    def test_a_copy_at_a_file_size_limit(self):
        self.posix_only("a file size limit is set with setrlimit")
        # The copy's space is taken a page and more ahead of its lines; near
        # the limit, only what the lines take counts.
        script = "Hull.SetMaxCondition(1)\n" * 3000
        after = "Hull.SetMaxCondition(2.000000)\n" * 3000
        for name, limit, fits in (("at the copy's length", len(after), True),
                                  ("a byte short of it", len(after) - 1, False)):
            with self.subTest(name):
                self.write("ships/a.py", script)
                got, code = self.run_tool(
                    "ships/a.py", "-maxcondition", "2",
                    preexec=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
                self.assertEqual(code, 0 if fits else 2)
                self.assertEqual(self.read("ships/a.py"), (after if fits else script).encode())
                self.assertEqual(got.count(b"\nChanged SetMaxCondition of Hull "), 3000)
                self.assertEqual(got.endswith(b"\nFailed to update ships/a.py: "
                                              b"ships/a.py.tessam.tempfile: File too large\n"),
                                 not fits)
                self.assertFalse(self.exists("ships/a.py.tessam.tempfile"))

    def test_immutable_and_append_only_files_and_folders(self):
        self.posix_only("file flags are set with chattr")
        COPY = "ships/a.py.tessam.tempfile"
        refused = "Operation not permitted"
        cases = [
            # name, what is flagged, the flag, a leftover copy first, the
            # reports before the failure, its reason, whether a copy stays
            ("a script made immutable", "ships/a.py", "+i", False, [CHANGED_HULL], refused,
             False),
            ("a script made append-only", "ships/a.py", "+a", False, [CHANGED_HULL], refused,
             False),
            ("a folder made immutable", "ships", "+i", False, [], COPY + ": " + refused, False),
            # The finished copy may neither take the script's place nor
            # be removed.
            ("a folder made append-only", "ships", "+a", False, [CHANGED_HULL],
             refused + "; its copy " + COPY + " could not be removed: " + refused, True),
            ("a leftover copy made immutable", COPY, "+i", True, [], COPY + ": " + refused,
             True),
            ("a leftover copy made append-only", COPY, "+a", True, [], COPY + ": " + refused,
             True),
        ]
        for name, target, flag, leftover, reports, reason, remains in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.write("ships/a.py", SHIP)
                if leftover:
                    self.write(COPY, "stale")
                self.set_flag(flag, target)
                self.expect_failure(reason, reports, remains=remains)
                if leftover:
                    self.assertEqual(self.read(COPY), b"stale")

    def test_the_replaced_script_keeps_its_permissions_and_owner(self):
        self.posix_only()
        self.write("ships/a.py", SHIP)
        os.chmod(self.path("ships/a.py"), 0o640)
        if IS_ROOT:
            os.chown(self.path("ships/a.py"), NOBODY, NOBODY)
        self.run_tool("ships", "-maxcondition", "2")
        status = os.stat(self.path("ships/a.py"))
        self.assertEqual(stat.S_IMODE(status.st_mode), 0o640)
        if IS_ROOT:
            self.assertEqual((status.st_uid, status.st_gid), (NOBODY, NOBODY))
        self.assertIn(b"10000.000000", self.read("ships/a.py"))

    def test_a_set_user_id_script_keeps_its_bits_through_a_leftover_copy(self):
        # Emptying, truncating and writing a file takes those bits off for a
        # user who is not root: the copy is truncated to its length at its end, and
        # a leftover that had them loses them as it is emptied.
        self.posix_only()
        for name in ("a.py", "b.py"):
            self.write("ships/" + name, SHIP)
        self.write("ships/b.py.tessam.tempfile", "a copy of a run that was killed\n")
        # After the change of owner, which takes the bits off too.
        user = self.drop_privileges()
        for name in ("a.py", "b.py", "b.py.tessam.tempfile"):
            os.chmod(self.path("ships/" + name), 0o4755)
        self.run_tool("ships", "-maxcondition", "2", as_user=user)
        for name in ("a.py", "b.py"):
            self.assertEqual(stat.S_IMODE(os.stat(self.path("ships/" + name)).st_mode), 0o4755,
                             name)
            self.assertIn(b"10000.000000", self.read("ships/" + name))
        self.assertFalse(self.exists("ships/b.py.tessam.tempfile"))

def identity(full):
    """What shows whether a file is the one it was: its inode, time, links,
    mode and bytes."""
    status = os.lstat(full)
    with open(full, "rb") as f:
        data = f.read()
    return (status.st_ino, status.st_mtime_ns, status.st_nlink, status.st_mode, data)


def remove_deep_tree(top):
    """Removes a tree too deep for a walk by paths (or the interpreter's own
    recursion): one level at a time, through each folder's descriptor."""
    chain = [os.open(top, os.O_RDONLY)]
    while True:
        names = os.listdir(chain[-1])
        for name in names:
            if name == ".tessam":
                journal = os.open(name, os.O_RDONLY, dir_fd=chain[-1])
                for kept in os.listdir(journal):
                    os.unlink(kept, dir_fd=journal)
                os.close(journal)
                os.rmdir(name, dir_fd=chain[-1])
            elif name != "d":
                os.unlink(name, dir_fd=chain[-1])
        if "d" not in names:
            break
        chain.append(os.open("d", os.O_RDONLY, dir_fd=chain[-1]))
    os.close(chain.pop())
    while chain:
        os.rmdir("d", dir_fd=chain[-1])
        os.close(chain.pop())
    os.rmdir(top)


def tree_state(root):
    """Everything a run could touch: each entry's kind, bytes, mode and times
    (but for the access time, which any reader moves)."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in [""] + dirs + files:
            full = os.path.join(folder, name) if name else folder
            info = os.lstat(full)
            data = None
            if stat.S_ISREG(info.st_mode):
                with open(full, "rb") as f:
                    data = f.read()
            state[os.path.relpath(full, root)] = (info.st_mode, info.st_mtime_ns,
                                                 info.st_ctime_ns, data)
    return state


def counted(count, one, many):
    """"no changes", "1 change", "2 changes"."""
    return "no " + many if count == 0 else "%d %s" % (count, one if count == 1 else many)


def summary_of(output):
    """The preview's closing line for what a run printed: the run's own
    words (those of its "Done: " line) for the changes and skips of the
    scripts it updated, its failures (scripts and folders), the scripts it
    met and the targets it did not find. A script with a Changed line counts
    as rewritten: a case with one whose only calls are scaled to their own
    text gives its summary itself."""
    scripts = changed = changes = skips = failures = missing = 0
    block = None

    def close():
        nonlocal changed, changes, skips, failures
        if block is None:
            return
        if block["failed"]:
            failures += 1
        else:
            changes += block["changes"]
            skips += block["skips"]
            changed += block["changes"] > 0

    for line in output.decode().splitlines():
        if line.startswith("Updating "):
            close()
            scripts += 1
            block = {"changes": 0, "skips": 0, "failed": False}
        elif block is not None and line.startswith("Changed "):
            block["changes"] += 1
        elif block is not None and line.startswith("Skipped ") and " of " in line:
            block["skips"] += 1
        elif line.startswith("Failed to update "):
            block["failed"] = True
        elif line.startswith("Failed to search "):
            failures += 1
        elif line.startswith("The File or Directory (") and line.endswith(") dosen't exist."):
            missing += 1
    close()
    return preview_line(changes, changed, scripts, skips, failures, missing)


def preview_line(changes, changed, scripts, skips, failures, missing=0):
    """The preview's closing line, in the run's words: the Changed lines,
    the scripts rewritten, the scripts met, the Skipped lines, the failures
    and the targets not found."""
    if scripts == 0:
        words = "no scripts"
    else:
        things = " script" if scripts == 1 else " scripts"
        if changes == 0:
            words = "no changes in %d%s" % (scripts, things)
        else:
            words = "%s in %d of %d%s" % (counted(changes, "change", "changes"), changed, scripts,
                                          things)
        words += ", " + counted(skips, "skipped call", "skipped calls")
    words += ", " + counted(failures, "failure", "failures")
    if missing:
        words += ", %d %s" % (missing, "target not found" if missing == 1 else "targets not found")
    return "Preview: %s; nothing was written." % words


class UndoChecks:
    """A run kept in the journal of each root, and tessam-undo taking it back:
    what every volume is held to. The classes of cases below mix it in, one
    for each volume."""

    SCRIPTS = {
        "mod/a.py": SHIP,
        "mod/ships/b.py": b"Hull.SetMaxCondition(25)\nx = 1\n",
        "mod/ships/deep/c.py": b"Torp.SetMaxTorpedoes(0, 25)\n",
    }

    def setUp(self):
        super().setUp()
        for relative, data in self.SCRIPTS.items():
            full = self.write(relative, data)
            os.utime(full, ns=(LONG_AGO, LONG_AGO))

    def scripts(self):
        """The marks of every file but the journals'."""
        return {name: mark for name, mark in marks(self.root).items()
                if ".tessam" not in name.split(os.sep)}

    def undo(self, *targets):
        return self.run_tool(*targets, program=UNDO, errors=True)

    def when(self, record):
        """The local time a record gives its run, as the lines name it."""
        text = self.read(record).decode()
        seconds = int(re.search(r"^when (-?\d+)$", text, re.MULTILINE).group(1))
        return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(seconds))

    def test_a_run_then_an_undo_gives_back_every_script_as_it_was(self):
        before = self.scripts()
        _, status = self.run_tool("mod", "-maxcondition", "2", "-maxtorpedos", "1.3")
        self.assertEqual(status, 0)
        self.assertNotEqual(self.scripts(), before)
        self.assertEqual(self.read("mod/.tessam/.gitignore"), b"*\n")
        when = self.when("mod/.tessam/run-000001.record")
        shown, status, errors = self.undo("mod")
        self.assertEqual(errors, b"Undone: 3 scripts restored, none skipped, no failures.\n")
        self.assertEqual(status, 0)
        restored = sorted(shown.decode().split("\n")[:-1])
        self.assertEqual(restored, sorted(
            p("Restored %s (the run of %s: -maxcondition 2 -maxtorpedos 1.3)" % (name, when))
            for name in self.SCRIPTS))
        # The very files they were: bytes, inode and time.
        self.assertEqual(self.scripts(), before)
        self.assertEqual(sorted(n for n in os.listdir(self.path("mod/.tessam"))
                                if n.endswith(".kept")), [])

    def test_two_runs_then_two_undos_give_back_the_original(self):
        before = self.scripts()
        self.run_tool("mod", "-maxcondition", "2")
        after_first = self.scripts()
        self.run_tool("mod", "-maxcondition", "3", errors=True)
        self.assertEqual(self.undo("mod")[1], 0)
        self.assertEqual(self.scripts(), after_first)
        self.assertEqual(self.undo("mod")[1], 0)
        self.assertEqual(self.scripts(), before)
        self.assertEqual(self.undo("mod"), (b"", 1, p("No run to take back in mod.\n").encode()))

    def test_an_edited_script_is_left_with_its_skipped_line(self):
        before = self.scripts()
        self.run_tool("mod", "-maxcondition", "2")
        when = self.when("mod/.tessam/run-000001.record")
        edited = self.read("mod/a.py") + b"# tuned by hand\n"
        self.write("mod/a.py", edited)
        shown, status, errors = self.undo("mod")
        self.assertEqual(status, 2)
        record = self.read("mod/.tessam/run-000001.record").decode()
        kept = re.search(r"^script a\.py (\S+) ", record, re.MULTILINE).group(1)
        self.assertIn(out("Skipped mod/a.py: changed since the run of %s; its old file is kept "
                          "as mod/.tessam/%s" % (when, kept)), shown)
        self.assertEqual(errors, b"Undone: 1 script restored, 1 skipped, no failures.\n")
        self.assertEqual(self.read("mod/a.py"), edited)
        self.assertEqual(self.read("mod/.tessam/" + kept), SHIP)
        after = self.scripts()
        for name in ("mod/ships/b.py", "mod/ships/deep/c.py"):
            self.assertEqual(after[os.path.normpath(name)], before[os.path.normpath(name)])

    def test_a_script_whose_kept_file_was_taken_away_is_named(self):
        before = self.scripts()
        self.run_tool("mod", "-maxcondition", "2")
        scaled = self.scripts()
        record = self.read("mod/.tessam/run-000001.record").decode()
        kept = re.search(r"^script a\.py (\S+) ", record, re.MULTILINE).group(1)
        os.remove(self.path("mod/.tessam/" + kept))
        shown, status, errors = self.undo("mod")
        self.assertEqual(status, 2)
        self.assertIn(out("Skipped mod/a.py: its old file mod/.tessam/%s is gone from the "
                          "journal" % kept), shown)
        self.assertEqual(errors, b"Undone: 1 script restored, 1 skipped, no failures.\n")
        after = self.scripts()
        self.assertEqual(after[os.path.normpath("mod/a.py")], scaled[os.path.normpath("mod/a.py")])
        for name in ("mod/ships/b.py", "mod/ships/deep/c.py"):
            self.assertEqual(after[os.path.normpath(name)], before[os.path.normpath(name)])

    def test_a_second_run_notes_each_script_the_first_scaled(self):
        first, _ = self.run_tool("mod", "-maxcondition", "2")
        when = self.when("mod/.tessam/run-000001.record")
        # The preview notes the same, and writes nothing into the journal.
        before = tree_state(self.root)
        _, _, previewed = self.run_tool("mod", "-maxcondition", "2", program=PREVIEW,
                                        errors=True)
        self.assertEqual(tree_state(self.root), before)
        again, status, errors = self.run_tool("mod", "-maxcondition", "2", errors=True)
        self.assertEqual(previewed, errors.split(b"Done: ")[0])
        self.assertEqual(status, 0)
        for name in ("mod/a.py", "mod/ships/b.py"):
            self.assertIn(out("Note: %s was scaled by the run of %s (-maxcondition 2); this run "
                              "scales it again." % (name, when)), errors)
        # c.py had nothing to scale, so nothing was kept of it; and the walk
        # passes over the journal without a line.
        self.assertNotIn(b"c.py was scaled", errors)
        # The entries the first run found, each reported as then; in another
        # order where the volume lists a replaced script as a new entry
        # (tmpfs, btrfs).
        def entries(output):
            return sorted(re.split(rb"(?m)^(?=Found )", output))

        self.assertEqual(entries(again.replace(b"10000.000000 to 20000", b"5000.000000 to 10000")
                                 .replace(b"50.000000 to 100", b"25.000000 to 50")),
                         entries(first))
        self.assertNotIn(b".tessam", again)

    def test_the_preview_makes_no_lock_in_a_journal_that_has_none(self):
        # A journal left by a run killed before it made its lock, or made by
        # hand: the preview reads its record and leaves it as it is.
        self.run_tool("mod", "-maxcondition", "2")
        when = self.when("mod/.tessam/run-000001.record")
        os.remove(self.path("mod/.tessam/lock"))
        listing = sorted(os.listdir(self.path("mod/.tessam")))
        before, marked = tree_state(self.root), marks(self.root)
        _, status, previewed = self.run_tool("mod", "-maxcondition", "2", program=PREVIEW,
                                             errors=True)
        self.assertEqual(status, 0)
        self.assertEqual(sorted(os.listdir(self.path("mod/.tessam"))), listing)
        self.assertEqual(tree_state(self.root), before)
        self.assertEqual(marks(self.root), marked)
        _, status, errors = self.run_tool("mod", "-maxcondition", "2", errors=True)
        self.assertEqual(status, 0)
        self.assertEqual(previewed, errors.split(b"Done: ")[0])
        for name in ("mod/a.py", "mod/ships/b.py"):
            self.assertIn(out("Note: %s was scaled by the run of %s (-maxcondition 2); this run "
                              "scales it again." % (name, when)), previewed)
        # The run makes the lock again.
        self.assertTrue(self.exists("mod/.tessam/lock"))

    def test_a_folder_and_a_folder_in_it_are_taken_back_whole(self):
        before = self.scripts()
        ran, _ = self.run_tool("mod", "mod/ships", "-maxcondition", "2")
        self.assertTrue(self.exists("mod/ships/.tessam/run-000001.record"))
        self.assertEqual(self.read("mod/ships/b.py"),
                         written("Hull.SetMaxCondition(100.000000)\nx = 1\n"))
        # The scripts replaced, in the order the run replaced them: that of
        # the volume's listings. (The run names them as the targets were
        # typed, "mod/ships" with a slash on Windows too.)
        updating = [line[len("Updating "):-len("...")].replace("\\", "/")
                    for line in ran.decode().split("\n") if line.startswith("Updating ")]
        steps = [name for name in updating if name != "mod/ships/deep/c.py"]
        self.assertEqual(sorted(steps), ["mod/a.py", "mod/ships/b.py", "mod/ships/b.py"])
        shown, status, errors = self.undo("mod")
        self.assertEqual(status, 0, errors)
        # Newest first: b.py's second pass before its first.
        lines = shown.decode().split("\n")[:-1]
        self.assertEqual([line.split(" ")[1] for line in lines], [p(name) for name in steps[::-1]])
        self.assertEqual(self.scripts(), before)
        self.assertEqual(self.undo("mod")[1], 1)


class Undo(UndoChecks, ToolCase):
    """On the file system of the system's temporary folder, and under the
    emulator for a Windows build."""

    def test_its_command_line(self):
        self.assertEqual(self.undo("--version"), (b"tessam-undo 1.0.0\n", 0, b""))
        shown, status, _ = self.undo("-help")
        self.assertEqual(status, 0)
        self.assertTrue(shown.startswith(b"Tessam By Tolvrin (Hasselbry)\ntessam-undo TargetFiles\n"))
        before = self.scripts()
        self.run_tool("mod", "-maxcondition", "2")
        after = self.scripts()
        self.assertEqual(self.undo("mod", "-maxcondition", "2"),
                         (b"", 1, b"Hint: -maxcondition is an option of tessam; tessam-undo takes a "
                                  b"run back as it was, with no options.\nNothing was changed.\n"))
        self.assertEqual(self.undo("-maxconditon", "mod")[1], 1)
        self.assertEqual(self.undo()[1], 1)
        self.assertEqual(self.scripts(), after)
        self.assertEqual(self.undo("mod")[1], 0)
        self.assertEqual(self.scripts(), before)


class UndoOnTmpfs(UndoChecks, ToolCase):
    """On a tmpfs mounted for the class."""

    VOLUME = "tmpfs"


class UndoOnBtrfs(UndoChecks, ToolCase):
    """On a btrfs image loop-mounted for the class, which lists a folder in
    an order of its own."""

    VOLUME = "btrfs"


class Preview(ToolCase):
    """The preview prints what the run then prints, and touches nothing."""

    def test_the_sample_mod(self):
        shutil.copytree(os.path.join(SOURCE, "sample"), self.path("sample-mod"))
        self.preview_then_run(["sample-mod", "-maxcondition", "2", "-maxtorpedos", "1.5",
                               "-maxshields", "1.25", "-speed", "0.8", "-probes", "0.5",
                               "-aaccel", "1.5"],
                              summary="Preview: 13 changes in 3 of 3 scripts, 1 skipped call, "
                                      "no failures; nothing was written.")

    def test_a_generated_tree(self):
        generate_mod.generate(self.path("ships"), 7, 40, (20, 150))
        ran = self.preview_then_run(["ships", "-maxcondition", "2", "-maxshields", "0.75",
                                     "-maxtorpedos", "1.2", "-repairteams", "0.3",
                                     "-speed", "1.1", "-avelocity", "3"])
        self.assertGreater(ran.count(b"\nChanged "), 300)

    def test_what_a_run_can_be_seen_to_fail_at(self):
        self.write("ships/a.py", SHIP)
        os.chmod(self.path("ships/a.py"), 0o444)
        self.write("ships/b.py", "Hull.SetMaxCondition(1)\n" + "#" * 4096 + "\n")
        self.write("ships/c.py", "Hull.SetMaxCondition(GetDefault())\nHull.SetMaxCondition(4)\n")
        # A long line is no failure: b.py is scaled.
        self.preview_then_run(["ships/a.py", "ships/b.py", "ships/c.py", "ships/none.py",
                               "-maxcondition", "2"],
                              summary=preview_line(2, 2, 3, 1, 1, missing=1))

    def test_a_script_that_cannot_be_read(self):
        self.posix_only()
        self.write("ships/a.py", SHIP)
        user = self.drop_privileges()
        os.chmod(self.path("ships/a.py"), 0o200)
        ran = self.preview_then_run(["ships", "-maxcondition", "2"], as_user=user)
        self.assertIn(b"Failed to update ships/a.py: Permission denied\n", ran)

    def test_a_leftover_copy_is_noted_once(self):
        self.write("ships/a.py", SHIP)
        self.write("ships/a.py.tessam.tempfile", "half a copy")
        self.preview_then_run(["ships", "ships", "-maxcondition", "2"],
                              notes=[("leftover", "ships/a.py", 0), ("twice", "ships/a.py", 1)],
                              summary="Preview: 2 changes in 2 of 2 scripts, no skipped calls, "
                                      "no failures; nothing was written.")

    def test_a_script_reached_twice_is_noted_once_and_shown_as_the_run_scales_it(self):
        self.write("ships/a.py", SHIP)
        self.write("ships/fleet/b.py", "Torp.SetMaxTorpedoes(0, 25)\n")
        ran = self.preview_then_run(["ships", "ships/fleet", "ships/fleet/b.py", "ships",
                                     "-maxtorpedos", "1.2"],
                                    notes=[("twice", "ships/fleet/b.py", 1),
                                           ("twice", "ships/a.py", 1)])
        # The later passes start from what the earlier ones wrote.
        self.assertIn(b"from 29 to 34\n", ran)
        self.assertIn(b"from 40 to 47\n", ran)

    def test_a_folder_reached_by_a_second_path(self):
        self.posix_only()
        self.write("ships/real/a.py", SHIP)
        os.symlink("real", self.path("ships/other"))
        listed = os.listdir(self.path("ships"))
        second = "ships/%s/a.py" % max(["real", "other"], key=listed.index)
        ran = self.preview_then_run(["ships", "-maxcondition", "2"], notes=[("twice", second, 0)])
        self.assertIn(b"from 10000.000000 to 20000.000000", ran)

    def test_cases_the_preview_must_see_as_the_run_does(self):
        A = "ships/a.py"
        COPY = A + ".tessam.tempfile"
        cr_last_line = "x\nHull.SetMaxCondition(5)" + "#" * 4063 + "\r"
        cases = [
            # name, POSIX only, unprivileged, setup, arguments, notes
            ("a link to a script, read after it", True, False,
             lambda: (self.write("ships/b.py", SHIP), os.symlink("b.py", self.path("ships/z.py"))),
             ["ships/b.py", "ships/z.py"], [("twice", "ships/z.py", 0)]),
            ("a leftover copy that is a folder", False, False,
             lambda: (self.write(A, SHIP), os.makedirs(self.path(COPY))),
             ["ships"], [("leftover", A, 0)]),
            ("a leftover copy that is a link", True, False,
             lambda: (self.write(A, SHIP), self.write("victim.txt", "kept\n"),
                      os.symlink("../victim.txt", self.path(COPY))),
             ["ships"], [("leftover", A, 0)]),
            ("a leftover copy that is a link to nothing", True, False,
             lambda: (self.write(A, SHIP), os.symlink("nowhere", self.path(COPY))),
             ["ships"], [("leftover", A, 0)]),
            ("a leftover copy that is a hard link", False, False,
             lambda: (self.write(A, SHIP), self.write("victim.txt", "kept\n"),
                      os.link(self.path("victim.txt"), self.path(COPY))),
             ["ships"], [("leftover", A, 0)]),
            ("a leftover copy beside a read-only script named twice", False, False,
             lambda: (self.write(A, SHIP), self.write(COPY, "stale"),
                      os.chmod(self.path(A), 0o444)),
             ["ships", "ships"], [("leftover", A, 0)]),
            ("a last line ending in a lone CR, named twice", False, False,
             lambda: self.write(A, cr_last_line),
             ["ships", "ships"], [("twice", A, 1)]),
            ("a long line with calls on it, named twice", False, False,
             lambda: self.write(A, SHIP + b"H.SetMaxCondition(1) " + b"#" * 5000 + b"\r"),
             ["ships", "ships"], [("twice", A, 1)]),
            ("a script with no changed text, named twice", False, False,
             lambda: self.write(A, b"x = 1\r\nH.SetMaxCondition(x)"),
             ["ships", "ships"], []),
            ("a folder the run may not write in", True, True,
             lambda: (self.write(A, SHIP), os.chmod(self.path("ships"), 0o555)),
             ["ships"], []),
            ("a leftover copy the run may not write", True, True,
             lambda: (self.write(A, SHIP), self.write(COPY, "stale"),
                      os.chmod(self.path(COPY), 0o444)),
             ["ships"], [("leftover", A, 0)]),
            ("a script name too long for its copy beside it", True, False,
             lambda: self.write("ships/%s.py" % ("a" * 245), SHIP), ["ships"], []),
            ("a leftover copy it may write, in a folder it may not", True, True,
             lambda: (self.write(A, SHIP), self.write(COPY, "stale"),
                      os.chmod(self.path("ships"), 0o555)),
             ["ships"], [("leftover", A, 0)]),
            # Flags that hold against root as well.
            ("a script made immutable", True, False,
             lambda: (self.write(A, SHIP), self.set_flag("+i", A)), ["ships"], []),
            ("a script made append-only", True, False,
             lambda: (self.write(A, SHIP), self.set_flag("+a", A)), ["ships"], []),
            ("a folder made immutable", True, False,
             lambda: (self.write(A, SHIP), self.set_flag("+i", "ships")), ["ships"], []),
            ("a folder made append-only, with a script in it", True, False,
             lambda: (self.write(A, SHIP), self.set_flag("+a", "ships")), ["ships"], []),
            ("a leftover copy made immutable", True, False,
             lambda: (self.write(A, SHIP), self.write(COPY, "stale"), self.set_flag("+i", COPY)),
             ["ships"], [("leftover", A, 0)]),
            ("a leftover copy made append-only", True, False,
             lambda: (self.write(A, SHIP), self.write(COPY, "stale"), self.set_flag("+a", COPY)),
             ["ships"], [("leftover", A, 0)]),
        ]
        # Cases where what belongs to someone else decides: root hands the
        # files over once the rest of the tree is the unprivileged user's.
        foreign = [
            ("a script of someone else's in a sticky folder",
             lambda: (self.write(A, SHIP), os.chmod(self.path(A), 0o666)),
             lambda: (os.chown(self.path("ships"), 0, 0), os.chown(self.path(A), 0, 0),
                      os.chmod(self.path("ships"), 0o1777)),
             []),
            ("a leftover copy of someone else's",
             lambda: (self.write(A, SHIP), self.write(COPY, "stale"),
                      os.chmod(self.path(COPY), 0o666)),
             lambda: os.chown(self.path(COPY), 0, 0),
             [("leftover", A, 0)]),
            # The first pass removes it after its failure; the second makes
            # a copy of its own.
            ("a leftover copy of someone else's, named twice",
             lambda: (self.write(A, SHIP), self.write(COPY, "stale"),
                      os.chmod(self.path(COPY), 0o666)),
             lambda: os.chown(self.path(COPY), 0, 0),
             [("leftover", A, 0)], ["ships", "ships"]),
            # The sticky folder keeps root's leftover whatever becomes of the
            # script: the run cannot remove it after the failure.
            ("root's leftover copy in a sticky folder, beside a long line",
             lambda: (self.write(A, SHIP + b"#" * 5000 + b"\n"), self.write(COPY, "stale"),
                      os.chmod(self.path(COPY), 0o666)),
             lambda: (os.chown(self.path("ships"), 0, 0), os.chown(self.path(COPY), 0, 0),
                      os.chmod(self.path("ships"), 0o1777)),
             [("leftover", A, 0)]),
            ("root's leftover copy in a sticky folder, beside a script that is fine",
             lambda: (self.write(A, SHIP), self.write(COPY, "stale"),
                      os.chmod(self.path(COPY), 0o666)),
             lambda: (os.chown(self.path("ships"), 0, 0), os.chown(self.path(COPY), 0, 0),
                      os.chmod(self.path("ships"), 0o1777)),
             [("leftover", A, 0)]),
        ]
        if IS_ROOT and not WINDOWS:
            cases += [(name, True, True, setup, (targets or [["ships"]])[0], notes, hand_over)
                      for name, setup, hand_over, notes, *targets in foreign]
        for name, posix, unprivileged, setup, targets, notes, *hand_over in cases:
            if posix and WINDOWS:
                continue
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                setup()
                user = self.drop_privileges() if unprivileged else None
                for step in hand_over:
                    step()
                self.preview_then_run(targets + ["-maxcondition", "10"], notes=notes,
                                      as_user=user)

    def test_a_leftover_that_is_a_second_name_is_judged_as_the_run_finds_it(self):
        """A leftover copy that is a hard link to another script is
        refused whichever the walk meets first: a script the run replaced
        keeps its old file in the journal, by a name of its own there, so the
        leftover never becomes its one name left. The preview says so too."""
        old = {"o": b"Hull.SetMaxCondition(100.0)\n", "x": b"Hull.SetMaxCondition(7.0)\n"}
        new = {"o": written("Hull.SetMaxCondition(200.000000)\n"),
               "x": written("Hull.SetMaxCondition(14.000000)\n")}

        def across(targets):
            """other/o.py, and mod/x.py whose leftover is a hard link to it."""
            self.write("other/o.py", old["o"])
            self.write("mod/x.py", old["x"])
            return {"o": "other/o.py", "x": "mod/x.py"}, "o", "x", targets

        def beside(taken_up):
            """Two scripts of one folder: the leftover beside the one the walk
            meets second (`taken_up`) or first is a hard link to the other."""
            self.write("same/a.py", old["o"])
            self.write("same/b.py", old["x"])
            met = [name for name in self.listed("same") if name.endswith(".py")]
            # The file named first holds o's text, the other x's.
            scripts = {"o": "same/" + met[0], "x": "same/" + met[1]}
            if met[0] != "a.py":
                self.write(scripts["o"], old["o"])
                self.write(scripts["x"], old["x"])
            return (scripts, "o", "x", ["same"]) if taken_up else (scripts, "x", "o", ["same"])

        cases = [
            # name, the tree: its scripts by the text they hold, the one whose
            # file the leftover names too, the one beside which it stands,
            # the targets; whether the leftover is taken up
            ("in a folder named after the other script's", lambda: across(["other", "mod"]),
             False),
            ("in a folder named before the other script's", lambda: across(["mod", "other"]),
             False),
            ("beside the script the walk meets second", lambda: beside(True), False),
            ("beside the script the walk meets first", lambda: beside(False), False),
        ]
        for name, make, taken_up in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                scripts, named, beside_it, targets = make()
                leftover = scripts[beside_it] + ".tessam.tempfile"
                os.link(self.path(scripts[named]), self.path(leftover))
                for relative in list(scripts.values()) + [leftover]:
                    os.utime(self.path(relative), ns=(LONG_AGO, LONG_AGO))
                before = marks(self.root)
                ran = self.preview_then_run(targets + ["-maxcondition", "2"],
                                            notes=[("leftover", scripts[beside_it], 0)],
                                            status=0 if taken_up else 2)
                refused = out("Failed to update %s: %s is a link or not a regular file"
                              % (scripts[beside_it], leftover))
                self.assertEqual(refused in ran, not taken_up)
                self.assertEqual(ran.count(b"\nChanged "), 2 if taken_up else 1)
                # Afterwards: each file's bytes, and the inode it has, that of
                # the file a name had before or a new one. A file that keeps
                # both keeps its time as well.
                key = {text: os.path.normpath(path) for text, path in scripts.items()}
                old_inode = {text: before[path][1] for text, path in key.items()}
                if taken_up:
                    expected = {key[named]: (new[named], None),
                                key[beside_it]: (new[beside_it], old_inode[named])}
                else:
                    expected = {key[named]: (new[named], None),
                                key[beside_it]: (old[beside_it], old_inode[beside_it]),
                                os.path.normpath(leftover): (old[named], old_inode[named])}
                after = {path: mark for path, mark in marks(self.root).items()
                         if ".tessam" + os.sep not in path}
                self.assertEqual(sorted(after), sorted(expected))
                for path, (data, inode) in expected.items():
                    self.assertEqual(after[path][0], data, path)
                    if inode is None:
                        self.assertNotIn(after[path][1], old_inode.values(), path)
                    else:
                        self.assertEqual(after[path][1], inode, path)
                    if path in before and after[path][:2] == before[path][:2]:
                        self.assertEqual(after[path][2], LONG_AGO, path)

    def test_every_call_left_as_it_is_is_reported_and_counted(self):
        script = (b"S.SetMaxShields(S.Index(0), 3000)\n"
                  b"S.SetMaxShields(3000)\n"
                  b"H.SetMaxSpeed(5.0\n"
                  b"a.SetMaxSpeed(1); b.SetMaxSpeed(2)\n"
                  b"self.Hull.SetMaxCondition(5)\n"
                  b"H.SetMaxSpeed(5)\x00 tail\n"
                  b"f = H.SetMaxSpeed\n"
                  b"P.SetMaxProbes(3000000000)\n"
                  b"P.SetMaxProbes(30)\n")
        self.write("ships/a.py", script)
        ran = self.preview_then_run(
            ["ships", "-maxshields", "0.5", "-speed", "2", "-maxcondition", "2", "-probes", "0.5"],
            summary="Preview: 2 changes in 1 of 1 script, 7 skipped calls, no failures; nothing "
                    "was written.")
        self.assertEqual(ran, out(
            "Searching for .py file's in ships...",
            *updated("ships/a.py",
                     "Skipped SetMaxShields of S: the call is not written as "
                     "SetMaxShields(index, value)",
                     "Skipped SetMaxShields of S: the call is not written as "
                     "SetMaxShields(index, value)",
                     "Skipped SetMaxSpeed of H: the call has no closing parenthesis",
                     "Changed SetMaxSpeed of a from 1.000000 to 2.000000",
                     "Skipped SetMaxSpeed of b: only the first call on a line is scaled",
                     "Skipped SetMaxCondition of self.Hull: the object's name holds a dot",
                     "Skipped SetMaxSpeed of H: the line holds a NUL character",
                     "Skipped SetMaxProbes of P: the old value is out of range",
                     "Changed SetMaxProbes of P from 30 to 15")))
        self.assertEqual(self.read("ships/a.py"), written(
            script.replace(b"a.SetMaxSpeed(1);", b"a.SetMaxSpeed(2.000000);")
                  .replace(b"P.SetMaxProbes(30)", b"P.SetMaxProbes(15)")))

    def test_a_root_that_takes_no_journal_is_noted_where_the_run_notes_it(self):
        # The root holds no script of its own, so a root the user may not
        # write in still lets the scripts below it be replaced.
        journal = p("mod/.tessam")
        cases = [
            # name, POSIX only, unprivileged, setup, the notes' reason
            ("a journal that can be made", False, False, lambda: None, None),
            ("a file at the journal's name", False, False,
             lambda: self.write("mod/.tessam", "mine\n"), journal + " is a link or not a folder"),
            ("a link at the journal's name", True, False,
             lambda: (os.makedirs(self.path("elsewhere")),
                      os.symlink("../elsewhere", self.path("mod/.tessam"))),
             journal + " is a link or not a folder"),
            ("a root the run may not write in", True, True,
             lambda: None, journal + ": " + os.strerror(errno.EACCES)),
        ]
        if IS_ROOT and not WINDOWS:
            cases.append(("another user's journal", True, True,
                          lambda: os.makedirs(self.path("mod/.tessam")),
                          journal + " belongs to another user"))
        for name, posix, unprivileged, setup, reason in cases:
            if posix and WINDOWS:
                continue
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.write("mod/ships/a.py", SHIP)
                self.write("mod/ships/b.py", b"Hull.SetMaxCondition(7)\n")
                setup()
                user = self.drop_privileges() if unprivileged else None
                if name == "a root the run may not write in":
                    os.chmod(self.path("mod"), 0o555)
                elif name == "another user's journal":
                    os.chown(self.path("mod/.tessam"), 0, 0)
                args = ["mod", "-maxcondition", "2"]
                before = tree_state(self.root)
                previewed = self.both_streams(args, PREVIEW, user)
                self.assertEqual(tree_state(self.root), before, "the preview changed the tree")
                ran = self.both_streams(args, TOOL, user)
                notes = [line for line in ran if line.startswith("Note: ")]
                self.assertEqual(notes, [] if reason is None else [
                    "Note: no undo kept for %s: %s" % (p(script), reason)
                    for script in sorted(("mod/ships/a.py", "mod/ships/b.py"),
                                         key=lambda script: ran.index("Updating %s..." % p(
                                             script)))])
                self.assertEqual([line for line in previewed if not line.startswith("Preview: ")],
                                 [line for line in ran if not line.startswith("Done: ")])
                if os.path.isdir(self.path("elsewhere")):
                    self.assertEqual(os.listdir(self.path("elsewhere")), [])

    def test_a_folder_on_another_volume_is_noted_where_the_run_notes_it(self):
        # The run keeps a script by a rename into the journal (on Windows a
        # hard link), which no volume lets a file leave: each script on
        # another volume than its journal is replaced with no undo, the rest
        # are kept. The Windows run's reason is ERROR_NOT_SAME_DEVICE in the
        # words Wine's system messages give it.
        reason = "Not same device." if WINDOWS else os.strerror(errno.EXDEV)
        scripts = {
            "mod/a.py": SHIP,
            "mod/ships/b.py": b"Hull.SetMaxCondition(7)\n",
            "mod/ships/deep/c.py": b"Torp.SetMaxTorpedoes(0, 25)\n",
        }

        def earlier_run():
            self.assertEqual(self.run_tool("mod", "-maxcondition", "3", errors=True)[1], 0)
            self.assertTrue(os.path.isdir(self.path("mod/.tessam")))

        cases = [
            # name, where a volume is mounted, what is done before, the
            # scripts noted
            ("a folder of scripts on a volume of its own", "mod/ships", None,
             ["mod/ships/b.py", "mod/ships/deep/c.py"]),
            ("the same with the journal made by an earlier run", "mod/ships", earlier_run,
             ["mod/ships/b.py", "mod/ships/deep/c.py"]),
            ("the journal on a volume of its own, opened by an earlier run", "mod/.tessam",
             earlier_run, ["mod/a.py", "mod/ships/b.py", "mod/ships/deep/c.py"]),
        ]
        for name, mounted, before, noted in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                os.makedirs(self.path(os.path.dirname(mounted)), exist_ok=True)
                unmount = harness.mount_volume("tmpfs", self.path(mounted))
                try:
                    for relative, data in scripts.items():
                        os.utime(self.write(relative, data), ns=(LONG_AGO, LONG_AGO))
                    if before:
                        before()
                    self.check_notes_of_another_volume(list(scripts), noted, reason)
                finally:
                    unmount()

    def check_notes_of_another_volume(self, scripts, noted, reason):
        """The preview of a run over `scripts` writes nothing and prints what
        the run prints, its notes of the scripts `noted` included; then an
        undo gives back the others as the very files they were, and leaves
        those noted as the run wrote them."""
        def scripts_now():
            found = marks(self.root)
            return {script: found[os.path.normpath(script)] for script in scripts}

        args = ["mod", "-maxcondition", "2", "-maxtorpedos", "2"]
        untouched = tree_state(self.root)
        before = scripts_now()
        previewed = self.both_streams(args, PREVIEW, None)
        self.assertEqual(tree_state(self.root), untouched, "the preview changed the tree")
        ran = self.both_streams(args, TOOL, None)
        self.assertEqual([line for line in ran if line.startswith("Note: no undo kept for ")],
                         ["Note: no undo kept for %s: %s" % (p(script), reason)
                          for script in sorted(noted, key=lambda script: ran.index(
                              "Updating %s..." % p(script)))])
        self.assertEqual([line for line in previewed if not line.startswith("Preview: ")],
                         [line for line in ran if not line.startswith("Done: ")])
        after = scripts_now()
        for script in scripts:
            self.assertNotEqual(after[script][0], before[script][0], script)
        shown, status, errors = self.run_tool("mod", program=UNDO, errors=True)
        restored = [script for script in scripts if script not in noted]
        self.assertEqual(status, 0 if restored else 1, errors)
        self.assertEqual(sorted(re.sub(r" \(the run of \d{4}-\d\d-\d\d \d\d:\d\d:\d\d: "
                                       r"-maxcondition 2 -maxtorpedos 2\)$", "", line)
                                for line in shown.decode().split("\n")[:-1]),
                         sorted("Restored " + p(script) for script in restored))
        if not restored:
            self.assertEqual(errors, p("No run to take back in mod.\n").encode())
        self.assertEqual(scripts_now(), {script: before[script] if script in restored
                                         else after[script] for script in scripts})

    def both_streams(self, args, program, user):
        """The lines a log of both streams gets (> log 2>&1), each note where
        it came among the reports."""
        command = harness.as_user(user, program + [p(a) for a in args])
        done = subprocess.run(command, cwd=self.root, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        return done.stdout.replace(b"\r\n", b"\n").decode().split("\n")[:-1]

    def test_help_usage_and_refused_values_are_the_tools(self):
        self.write("ships/a.py", SHIP)
        for args, summed in [(["-help"], False), (["ships", "-speed", "2", "-h"], False),
                             (["--help", "ships"], False), ([], False), (["ships"], False),
                             (["ships", "-speed", "fast"], False), (["ships", "-sped", "2"], False),
                             (["ships", "-speed"], False), (["missing", "-speed", "2"], True)]:
            with self.subTest(args=args):
                output, status, errors = self.run_tool(*args, errors=True)
                if summed:
                    # The run's closing line is on standard error, the
                    # preview's among its reports.
                    output += summary_of(output).encode() + b"\n"
                    errors = b""
                self.assertEqual(self.run_tool(*args, program=PREVIEW, errors=True),
                                 (output, status, errors))
                self.assertEqual(self.read("ships/a.py"), SHIP)


def contents(root):
    """Every file below `root`, by its path relative to it, with its bytes;
    but for the journals', which hold the times and files of each run."""
    files = {}
    for folder, folders, names in os.walk(root):
        folders[:] = [name for name in folders if name != ".tessam"]
        for name in names:
            full = os.path.join(folder, name)
            with open(full, "rb") as f:
                files[os.path.relpath(full, root)] = f.read()
    return files


class OutputThatGoesAway(ToolCase):
    """Reports that cannot be written, over a tree whose reports fill the
    console's buffer several times over and more than a pipe holds: every
    script ends up as a complete run makes it, none with a report inside,
    and standard error says what became of the reports."""

    ARGS = ["mod", "-maxcondition", "2", "-maxshields", "1.5", "-speed", "0.8", "-maxtorpedos",
            "1.2", "-maxdamage", "3", "-sensor", "0.5"]
    LOST = "Reports could not be written: "

    @classmethod
    def setUpClass(cls):
        cls.base = harness.make_scratch("tessam-e2e-output-")
        cls.pristine = os.path.join(cls.base, "pristine")
        generate_mod.generate(os.path.join(cls.pristine, "mod"), 13, 320, (30, 100))
        cls.before = contents(cls.pristine)
        reference = os.path.join(cls.base, "reference")
        shutil.copytree(cls.pristine, reference)
        # What the preview and then a complete run print, and what the run
        # makes of the tree.
        cls.printed = {}
        for name, program in (("preview", PREVIEW), ("tool", TOOL)):
            done = subprocess.run(program + cls.ARGS, cwd=reference, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, timeout=120)
            assert done.returncode == 0, done.returncode
            cls.printed[name] = done.stdout
        cls.once = contents(reference)
        assert cls.once != cls.before
        # More than a 64 KiB buffer and a pipe together hold.
        assert len(cls.printed["tool"]) > 2 * 64 * 1024 + 8192, len(cls.printed["tool"])

    @classmethod
    def tearDownClass(cls):
        harness.remove_scratch(cls.base)

    def reason(self, text):
        """The standard-error line for reports lost with the system's `text`;
        Windows words its reasons its own way."""
        if WINDOWS:
            return re.compile(re.escape(self.LOST.encode()) + rb"[^\r\n]+\r?\n\Z")
        return re.compile(re.escape((self.LOST + text + "\n").encode()) + rb"\Z")

    def start(self, program, stdout, closed=()):
        """Starts `program` on a fresh copy of the tree, with the standard
        streams numbered in `closed` closed, as `<&-` and `>&-` leave them."""
        shutil.rmtree(self.path("mod"), ignore_errors=True)
        shutil.copytree(os.path.join(self.pristine, "mod"), self.path("mod"))
        errors = tempfile.TemporaryFile()
        self.addCleanup(errors.close)

        def close_streams():
            for fd in closed:
                os.close(fd)

        process = subprocess.Popen(program + self.ARGS, cwd=self.root, stdin=subprocess.DEVNULL,
                                   stdout=stdout, stderr=errors, preexec_fn=close_streams)
        # A case that fails midway leaves no run behind to write into the next.
        self.addCleanup(lambda: process.poll() is not None or (process.kill(), process.wait()))
        return process, errors

    def finish(self, process, errors, program, status, stderr):
        ended = process.wait(timeout=120)
        # Every script is what a complete run makes of it (the preview
        # touches none); no report inside any, no copy left beside any.
        wanted = self.before if program is PREVIEW else self.once
        now = contents(self.root)
        self.assertEqual(sorted(now), sorted(wanted))
        for relative in wanted:
            self.assertEqual(now[relative], wanted[relative], relative)
        self.assertEqual(ended, status)
        errors.seek(0)
        written_to_error = errors.read()
        if stderr is None:
            # The real run's summary, if standard error was open for it.
            if program is PREVIEW:
                self.assertEqual(written_to_error, b"")
            else:
                self.assertRegex(written_to_error, rb"\A(Done: [^\r\n]*\r?\n)?\Z")
        else:
            self.assertRegex(written_to_error, self.reason(stderr))

    def programs(self):
        return (("tool", TOOL), ("preview", PREVIEW))

    def test_closed_standard_streams(self):
        # Wine opens files and pipes of its own in the place of closed
        # descriptors before the program starts, and hands those to it as its
        # standard handles: a Windows build never sees one missing there.
        self.posix_only("under Wine a closed descriptor becomes one of Wine's own")
        cases = [
            # name, the streams closed, whether standard error is seen, what
            # it says, the status
            ("input and output", (0, 1), True, "Bad file descriptor", 1),
            ("output", (1,), True, "Bad file descriptor", 1),
            ("all three", (0, 1, 2), False, None, 1),
            ("input", (0,), True, None, 0),
            ("error", (2,), False, None, 0),
        ]
        for name, closed, seen, stderr, status in cases:
            for kind, program in self.programs():
                with self.subTest(closed=name, program=kind):
                    with tempfile.TemporaryFile() as output:
                        process, errors = self.start(program, output, closed)
                        self.finish(process, errors, program, status, stderr if seen else None)
                        output.seek(0)
                        printed = output.read()
                    # An output left open gets every report.
                    self.assertEqual(printed, b"" if 1 in closed else self.printed[kind])

    def test_a_reader_that_quits_after_one_line(self):
        # As `| head -1` does: one line read, then the pipe closed, long
        # before the run is done with the tree.
        for kind, program in self.programs():
            with self.subTest(program=kind):
                process, errors = self.start(program, subprocess.PIPE)
                first = process.stdout.readline()
                process.stdout.close()
                self.finish(process, errors, program, 1, "Broken pipe")
                self.assertEqual(first.replace(b"\r\n", b"\n"),
                                 out("Searching for .py file's in mod..."))

    def test_a_full_disk(self):
        self.posix_only("/dev/full is a Linux device")
        for kind, program in self.programs():
            with self.subTest(program=kind):
                with open("/dev/full", "wb") as full:
                    process, errors = self.start(program, full)
                    self.finish(process, errors, program, 1, "No space left on device")


class ReportsIntoTheTree(ToolCase):
    """The file the run's reports go to, in the tree it updates, is no
    script of it: neither read nor replaced."""

    SKIPPED = "Skipped mod/%s: this run's reports are written to it"

    def expected(self, log):
        lines = ["Searching for .py file's in mod..."]
        # The journal the run made is passed over without a line.
        for name in (name for name in self.listed("mod") if name != ".tessam"):
            if name == log:
                lines += ["Found mod/" + name, self.SKIPPED % name]
            else:
                lines += updated("mod/" + name, CHANGED_HULL)
        return out(*lines)

    def run_into(self, program, stream, log):
        """Runs with the standard stream `stream` ("stdout" or "stderr")
        written into mod/<log>, a file made as a shell's `>` makes it; returns
        what the log and standard output got, and the status."""
        self.tearDown()
        self.setUp()
        self.write("mod/a.py", SHIP)
        self.write("mod/z.py", SHIP)
        with open(self.path("mod/" + log), "wb") as opened:
            made = os.fstat(opened.fileno())
            streams = {"stdout": subprocess.PIPE, "stderr": subprocess.DEVNULL}
            command = program + ["mod", "-maxcondition", "2"]
            if WINDOWS:
                # Wine cannot tell which file a standard handle that it got
                # from Linux is (GetFileInformationByHandle fails on it), so
                # the file is given as on Windows: by its command interpreter.
                command = program[:-1] + ["cmd", "/c", "Z:%s mod -maxcondition 2 %s mod\\%s" % (
                    program[-1].replace("/", "\\"), {"stdout": ">", "stderr": "2>"}[stream], log)]
            else:
                streams[stream] = opened
            done = subprocess.run(command, cwd=self.root, stdin=subprocess.DEVNULL, timeout=60,
                                  **streams)
        # The log is the file the run was given, not a copy put in its place.
        now = os.stat(self.path("mod/" + log))
        self.assertEqual((now.st_dev, now.st_ino), (made.st_dev, made.st_ino))
        printed = self.read("mod/" + log) if stream == "stdout" else done.stdout
        if WINDOWS:
            printed = printed.replace(b"\r\n", b"\n")
        return printed, self.read("mod/" + log), done.returncode

    def test_the_log_is_not_taken_for_a_script(self):
        scaled = scaled_ship()
        for stream in ("stdout", "stderr"):
            log = "log.py" if stream == "stdout" else "errors.py"
            with self.subTest(stream=stream):
                printed, logged, status = self.run_into(TOOL, stream, log)
                self.assertEqual(status, 0)
                self.assertEqual(printed.decode(), self.expected(log).decode())
                if stream == "stderr":
                    self.assertRegex(logged, SUMMARY)
                for name in ("a.py", "z.py"):
                    self.assertEqual(self.read("mod/" + name), scaled, name)
                self.assertFalse(self.exists("mod/%s.tessam.tempfile" % log))
                # The preview says the same, and writes only its log.
                previewed, logged, status = self.run_into(PREVIEW, stream, log)
                self.assertEqual(status, 0)
                self.assertEqual(previewed.decode(), (self.expected(log) + summary_of(
                    self.expected(log)).encode() + b"\n").decode())
                if stream == "stderr":
                    self.assertEqual(logged, b"")
                for name in ("a.py", "z.py"):
                    self.assertEqual(self.read("mod/" + name), SHIP, name)


def on_a_terminal(command, cwd, with_input, answer=None, with_error=True, keep_raw=False):
    """Runs `command` with standard output and error (unless not
    `with_error`) on one terminal, and standard input too when `with_input`,
    as a person at a console sees it. With `answer`, a (prompt, keys) pair,
    the program must still be running once the prompt shows; the keys are
    typed then. Returns what the terminal showed, its escape sequences and
    CRs taken out, and the status; with `keep_raw`, also what it showed as
    it came."""
    master, slave = pty.openpty()
    # Wide enough that no line wraps, high enough that nothing scrolls.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 100, 250, 0, 0))
    try:
        process = subprocess.Popen(command, cwd=cwd, stdout=slave,
                                   stderr=slave if with_error else subprocess.DEVNULL,
                                   stdin=slave if with_input else subprocess.DEVNULL)
    finally:
        os.close(slave)

    def cleaned(raw):
        # Wine's console moves the cursor right over a blank instead of
        # writing one, and hides the cursor while it writes.
        text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or b"1"), raw)
        return re.sub(rb"\x1b\[[0-9;?]*[@-~]", b"", text).replace(b"\r", b"")

    shown = b""
    still_running_at_prompt = None
    deadline = time.monotonic() + 60
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], deadline - time.monotonic())
            if not ready:
                break
            try:
                chunk = os.read(master, 65536)
            except OSError:
                # The last writer closed the terminal.
                break
            if not chunk:
                break
            shown += chunk
            if answer and still_running_at_prompt is None and answer[0] in cleaned(shown):
                still_running_at_prompt = process.poll() is None
                os.write(master, answer[1])
        status = process.wait(timeout=max(1, deadline - time.monotonic()))
    finally:
        os.close(master)
        if process.poll() is None:
            process.kill()
            process.wait()
    if answer:
        assert still_running_at_prompt, "the program did not wait at %r" % (answer[0],)
    if keep_raw:
        return cleaned(shown), status, shown
    return cleaned(shown), status


class ExitStatus(ToolCase):
    """0 when every target was dealt with, 2 when the run reached its end
    without that, 1 for the usage text, a slip on the command line and
    reports that went nowhere; the preview ends as the run would."""

    def test_statuses_of_runs_that_reach_their_end(self):
        read_only = lambda: os.chmod(self.path("ships/a.py"), 0o444)
        cases = [
            # name, setup, arguments, what the run prints, its status
            ("every target dealt with", None, ["ships/a.py", "-maxcondition", "2"],
             ["Updating ships/a.py...", CHANGED_HULL], 0),
            # Calls left as they are and files that are no scripts are no
            # failures.
            ("skipped calls and a file that is no script",
             lambda: (self.write("ships/a.py", SHIP + b"Hull.SetMaxCondition(x)\n"),
                      self.write("notes.txt", "x\n")),
             ["ships/a.py", "notes.txt", "-maxcondition", "2"],
             ["Updating ships/a.py...", CHANGED_HULL,
              'Skipped SetMaxCondition of Hull: "x" is not a number',
              "Skipped notes.txt: not a .py file"], 0),
            ("a missing target", None, ["nope", "ships/a.py", "-maxcondition", "2"],
             ["The File or Directory (nope) dosen't exist.", "Updating ships/a.py...",
              CHANGED_HULL], 2),
            ("a read-only script that needs a change", read_only,
             ["ships/a.py", "-maxcondition", "2"],
             ["Updating ships/a.py...", CHANGED_HULL,
              "Failed to update ships/a.py: the file is read-only; the finished copy stays "
              "beside it as ships/a.py.tessam.tempfile"], 2),
        ]
        for name, setup, args, lines, status in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.write("ships/a.py", SHIP)
                if setup:
                    setup()
                before = self.read("ships/a.py")
                ran = self.preview_then_run(args, status=status)
                self.assertEqual(ran.decode(), out(*lines).decode())
                # Scaled where the run said so, as it was where it failed.
                failed = any(line.startswith("Failed to update ships/a.py") for line in lines)
                self.assertEqual(self.read("ships/a.py"), before if failed else written(
                    before.decode().replace("5000", "10000.000000")))

    def test_a_folder_that_cannot_be_searched(self):
        self.posix_only()
        self.write("ships/a.py", SHIP)
        self.write("ships/shut/b.py", SHIP)
        user = self.drop_privileges()
        os.chmod(self.path("ships/shut"), 0o000)
        ran = self.preview_then_run(["ships/shut", "ships/a.py", "-maxcondition", "2"],
                                    as_user=user, status=2)
        self.assertEqual(ran, out("Searching for .py file's in ships/shut...",
                                  "Failed to search ships/shut: Permission denied",
                                  "Updating ships/a.py...", CHANGED_HULL))
        self.assertEqual(self.read("ships/a.py"), scaled_ship())
        self.assertEqual(self.read("ships/shut/b.py"), SHIP)

    def test_the_usage_text_ends_with_1(self):
        self.write("ships/a.py", SHIP)
        for args, stdout in (([], USAGE), (["nope"], USAGE), (["ships", "-speed", "1"], USAGE),
                             (["nope", "-speed", "fast"],
                              out('Invalid value "fast" for -speed') + USAGE)):
            with self.subTest(args=args):
                self.assertEqual(self.run_tool(*args, program=PREVIEW)[1], 1)
                self.expect_run(args, stdout, 1)
                self.assertEqual(self.read("ships/a.py"), SHIP)

    def test_a_slip_ends_with_1_before_any_target_is_looked_at(self):
        self.write("ships/a.py", SHIP)
        for program in (TOOL, PREVIEW):
            with self.subTest(program=program[-1]):
                self.assertEqual(
                    self.run_tool("nope", "ships", "-maxcondition", "2", "-sped", "3",
                                  program=program, errors=True),
                    (b"", 1, b'Hint: -sped is no option; did you mean "-speed 3"?\n'
                             b"Nothing was changed.\n"))
                self.assertEqual(self.read("ships/a.py"), SHIP)

    def test_reports_that_went_nowhere_win_over_a_missing_target(self):
        self.posix_only("/dev/full is a Linux device")
        self.write("ships/a.py", SHIP)
        for program in (TOOL, PREVIEW):
            with self.subTest(program=program[-1]), open("/dev/full", "wb") as full:
                done = subprocess.run(program + ["nope", "ships", "-maxcondition", "2"],
                                      cwd=self.root, stdin=subprocess.DEVNULL, stdout=full,
                                      stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(done.returncode, 1)
                self.assertTrue(done.stderr.endswith(
                    b"Reports could not be written: No space left on device\n"), done.stderr)
                # The run, which comes first, did its work all the same; the
                # preview then left it as it was.
                self.assertEqual(self.read("ships/a.py"), scaled_ship())
                self.assertFalse(self.exists("ships/a.py.tessam.tempfile"))


# The closing summary of a real run, on standard error: all that a run
# writes there when it loses no report and has no hint to give.
SUMMARY = re.compile(rb"\ADone: [^\r\n]*\r?\n\Z")


class ClosingSummary(ToolCase):
    """A run ends with a line on standard error that sums it up, after every
    report, on a terminal and in a log alike."""

    def summed_up(self, args, reports, summary, status):
        shown, code = on_a_terminal(TOOL + [p(a) for a in args], self.root, with_input=False)
        self.assertEqual(shown.decode(errors="replace"), out(*reports, summary).decode())
        self.assertEqual(code, status)

    def test_one_change(self):
        self.write("ships/a.py", "Hull.SetMaxCondition(5000)\n")
        self.summed_up(["ships/a.py", "-maxcondition", "2"], ["Updating ships/a.py...",
                                                               CHANGED_HULL],
                       "Done: 1 change in 1 of 1 script, no skipped calls, no failures.", 0)

    def test_many_of_each(self):
        self.write("ships/a.py", SHIP)
        self.write("ships/b.py", "H.SetMaxSpeed(GetSpeed())\nHull.SetMaxCondition(1)\n")
        self.write("ships/c.py", SHIP)
        os.chmod(self.path("ships/c.py"), 0o444)
        self.summed_up(
            ["ships/a.py", "ships/b.py", "ships/c.py", "nope", "gone", "-maxcondition", "2",
             "-maxtorpedos", "1.2", "-speed", "3"],
            ["Updating ships/a.py...", CHANGED_HULL,
             "Changed SetMaxTorpedoes of Torp(0) from 25 to 29",
             "Updating ships/b.py...", 'Skipped SetMaxSpeed of H: "GetSpeed(" is not a number',
             "Changed SetMaxCondition of Hull from 1.000000 to 2.000000",
             "Updating ships/c.py...", CHANGED_HULL,
             "Changed SetMaxTorpedoes of Torp(0) from 25 to 29",
             "Failed to update ships/c.py: the file is read-only; the finished copy stays "
             "beside it as ships/c.py.tessam.tempfile",
             "The File or Directory (nope) dosen't exist.",
             "The File or Directory (gone) dosen't exist."],
            "Done: 3 changes in 2 of 3 scripts, 1 skipped call, 1 failure, 2 targets not found.",
            2)

    def test_the_preview_keeps_to_its_own_summary(self):
        self.write("ships/a.py", SHIP)
        shown, code = on_a_terminal(PREVIEW + [p("ships/a.py"), "-maxcondition", "2"],
                                    self.root, with_input=False)
        self.assertEqual(shown, out("Updating ships/a.py...", CHANGED_HULL,
                                    "Preview: 1 change in 1 of 1 script, no skipped calls, no "
                                    "failures; nothing was written."))
        self.assertEqual(code, 0)

    def test_a_log_of_standard_error_gets_it_and_standard_output_keeps_its_bytes(self):
        self.write("ships/a.py", SHIP)
        ran, status, errors = self.run_tool("ships/a.py", "-maxcondition", "2", errors=True)
        self.assertEqual(ran, out("Updating ships/a.py...", CHANGED_HULL))
        self.assertEqual(errors,
                         b"Done: 1 change in 1 of 1 script, no skipped calls, no failures.\n")
        self.assertEqual(status, 0)
        self.assertEqual(self.read("ships/a.py"), scaled_ship())


    def test_closing_words_that_cannot_be_written_end_the_run_with_1(self):
        self.posix_only("/dev/full is a Linux device")
        cases = [
            # name, the program, its arguments, its reports, its status
            ("the summary", TOOL, ["ships/a.py", "-maxcondition", "2"],
             ["Updating ships/a.py...", CHANGED_HULL], 1),
            ("the summary of a run with a target not found", TOOL,
             ["ships/a.py", "nope", "-maxcondition", "2"],
             ["Updating ships/a.py...", CHANGED_HULL,
              "The File or Directory (nope) dosen't exist."], 1),
            ("the preview's hint", PREVIEW, ["ships/a.py", "-maxcondition", "2", "-speed", "1"],
             ["Updating ships/a.py...", CHANGED_HULL, "The File or Directory (1) dosen't exist.",
              "Preview: 1 change in 1 of 1 script, no skipped calls, no failures, 1 target not "
              "found; nothing was written."], 1),
            # Nothing for standard error: nothing lost.
            ("no words at all", PREVIEW, ["ships/a.py", "-maxcondition", "2"],
             ["Updating ships/a.py...", CHANGED_HULL,
              "Preview: 1 change in 1 of 1 script, no skipped calls, no failures; nothing was "
              "written."], 0),
        ]
        for name, program, args, reports, status in cases:
            with self.subTest(name), open("/dev/full", "wb") as full:
                self.write("ships/a.py", SHIP)
                before = os.stat(self.path("ships/a.py"))
                done = subprocess.run(program + args, cwd=self.root, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=full, timeout=60)
                self.assertEqual((done.stdout, done.returncode), (out(*reports), status))
                # The run did its work all the same; the preview touched nothing.
                if program is TOOL:
                    self.assertEqual(self.read("ships/a.py"), scaled_ship())
                else:
                    after = os.stat(self.path("ships/a.py"))
                    self.assertEqual(self.read("ships/a.py"), SHIP)
                    self.assertEqual((after.st_ino, after.st_mtime_ns),
                                     (before.st_ino, before.st_mtime_ns))
                self.assertFalse(self.exists("ships/a.py.tessam.tempfile"))

    def test_one_log_of_both_streams_ends_every_line_alike(self):
        # As "> log 2>&1" makes it: the reports, then the hints and the
        # closing line, each line ended as the platform ends lines.
        for program in (TOOL, PREVIEW):
            with self.subTest(program=program[-1]):
                self.write("ships/a.py", SHIP)
                done = subprocess.run(program + [p("ships/a.py"), "-maxcondition", "2", "-speed",
                                                 "1"],
                                      cwd=self.root, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                      timeout=60)
                lines = ["Updating ships/a.py...", CHANGED_HULL,
                         "The File or Directory (1) dosen't exist."]
                lines.append(summary_of(out(*lines)) if program is PREVIEW else
                             "Hint: a multiplier of 1 changes nothing, so this -speed was "
                             "dropped and the 1 after it was taken for a target.")
                if program is PREVIEW:
                    lines.append("Hint: a multiplier of 1 changes nothing, so this -speed was "
                                 "dropped and the 1 after it was taken for a target.")
                else:
                    lines.append("Done: 1 change in 1 of 1 script, no skipped calls, no "
                                 "failures, 1 target not found.")
                expected = out(*lines)
                self.assertEqual(done.stdout, expected.replace(b"\n", b"\r\n") if WINDOWS
                                 else expected)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(self.read("ships/a.py"), scaled_ship() if program is TOOL else SHIP)

    def test_in_one_log_of_both_streams_a_hint_after_the_usage_text_begins_a_line(self):
        # The usage text ends without a newline, which is its own; the hint
        # after it, on standard error, begins a line of its own all the same.
        self.write("ships/a.py", SHIP)
        for program in (TOOL, PREVIEW):
            with self.subTest(program=program[-1]), open(self.path("log"), "w+b") as log:
                command, streams = program + [p("ships/a.py")], {"stdout": log, "stderr": log}
                if WINDOWS:
                    # As ReportsIntoTheTree: Wine tells which file a handle
                    # is only where its command interpreter opened it.
                    command, streams = program[:-1] + ["cmd", "/c", "Z:%s %s > log 2>&1" % (
                        program[-1].replace("/", "\\"), p("ships/a.py"))], {}
                done = subprocess.run(command, cwd=self.root, stdin=subprocess.DEVNULL,
                                      timeout=60, **streams)
                log.seek(0)
                expected = USAGE + b"\n" + out(
                    "Hint: no option was given a multiplier, so nothing would change; add one, "
                    'such as "-maxcondition 2" (-help lists them all).')
                self.assertEqual(log.read(), expected.replace(b"\n", b"\r\n") if WINDOWS
                                 else expected)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(self.read("ships/a.py"), SHIP)


class Hints(ToolCase):
    """A slip on the command line (an argument that looks like an option but
    is none, an option with nothing after it) stops the run before it reads
    or writes anything, and standard error says what was probably meant.
    The other hints come on standard error after the run's own lines; the
    arguments they speak of are still what they always were."""

    def test_slips_stop_the_run_and_touch_nothing(self):
        self.write("mod/ships/a.py", SHIP)
        self.write("mod/b.py", "Hull.SetMaxCondition(7)\nEngine.SetMaxSpeed(3.5)\n")
        self.write("mod/crlf.py", b"Engine.SetMaxSpeed(2)\r\nHull.SetMaxCondition(1)\r\n")
        # A folder named as an option is no excuse for a forgotten multiplier.
        self.write("-probes/c.py", "Sensors.SetMaxProbes(3)\n")
        for folder, _, names in os.walk(self.root):
            for name in names:
                os.utime(os.path.join(folder, name), ns=(LONG_AGO, LONG_AGO))
        before = marks(self.root)
        cases = [
            (["mod", "-maxconditon", "2", "-speed", "2"],
             ['Hint: -maxconditon is no option; did you mean "-maxcondition 2"?']),
            (["mod", "-speed", "2", "--dry-run"], ["Hint: --dry-run is no option."]),
            (["mod", "-speed", "2", "-n"], ["Hint: -n is no option."]),
            (["mod", "-maxhull", "2"], ["Hint: -maxhull is no option."]),
            (["mod", "-speed", "2", "-maxcondition"],
             ["Hint: -maxcondition is the last argument, so it has no multiplier."]),
            (["mod", "-speed"], ["Hint: -speed is the last argument, so it has no multiplier."]),
            (["mod", "-maxcondition", "2", "-probes"],
             ["Hint: -probes is the last argument, so it has no multiplier."]),
            (["mod", "-angaccel", "2"],
             ['Hint: -angaccel is no option (the help text lists it, but the option is '
              '-aaccel); did you mean "-aaccel 2"?']),
            (["mod", "-Speed", "2"],
             ['Hint: -Speed is no option (option names are in lower case); did you mean '
              '"-speed 2"?']),
            (["mod", "--speed", "2"],
             ['Hint: --speed is no option (options begin with one -); did you mean "-speed 2"?']),
            (["mod", "-speed=2"],
             ['Hint: -speed=2 is no option (a multiplier is an argument of its own, after its '
              'option); did you mean "-speed 2"?']),
            # As a command copied from a forum post comes, with an en dash.
            (["mod", "\u2013maxcondition", "2", "-speed", "2"],
             ['Hint: \u2013maxcondition is no option (options begin with one -); did you mean '
              '"-maxcondition 2"?']),
            # As a batch file hands on "%OPTIONS%", and as it is typed in haste.
            (["mod", "-maxcondition 2", "-speed2"],
             ['Hint: -maxcondition 2 is no option (a multiplier is an argument of its own, after '
              'its option); did you mean "-maxcondition 2"?',
              'Hint: -speed2 is no option (a multiplier is an argument of its own, after its '
              'option); did you mean "-speed 2"?']),
            # Each slip once, in command-line order; before the values that
            # are no numbers, and whatever else the command line lacks.
            (["-sped", "3", "mod", "-x", "-accel", "fast", "-sped", "3", "-aacel"],
             ['Hint: -sped is no option; did you mean "-speed 3"?', "Hint: -x is no option.",
              'Hint: -aacel is no option; did you mean "-accel m" or "-aaccel m"?']),
            (["--Sped=0.5", "-aacel", "2"],
             ['Hint: --Sped=0.5 is no option (options begin with one -; a multiplier is an '
              'argument of its own, after its option); did you mean "-speed 0.5"?',
              'Hint: -aacel is no option; did you mean "-accel 2" or "-aaccel 2"?']),
        ]
        for args, lines in cases:
            for program in (TOOL, PREVIEW):
                with self.subTest(args=args, program=program[-1]):
                    self.assertEqual(
                        self.run_tool(*args, program=program, errors=True),
                        (b"", 1, "".join(line + "\n" for line in lines + [
                            "Nothing was changed."]).encode()))
                    self.assertEqual(marks(self.root), before)

    def hinted(self, args, stdout, status, hints):
        """Runs the tool, then the preview, each on a fresh script: their
        output, status and hints."""
        results = []
        for program in (PREVIEW, TOOL):
            self.write("ships/a.py", SHIP)
            results.append(self.run_tool(*args, program=program, errors=True))
            # The hints change nothing: the script is scaled where the run
            # says so, and only there.
            scaled = program is TOOL and CHANGED_HULL.encode() in results[-1][0]
            self.assertEqual(self.read("ships/a.py"), scaled_ship() if scaled else SHIP)
        (previewed, preview_status, preview_hints), (ran, run_status, run_hints) = results
        # A run that got under way closes with its summary, after the hints.
        if run_hints.startswith(b"Done: ") or b"\nDone: " in run_hints:
            run_hints = run_hints[:run_hints.rfind(b"Done: ")]
        self.assertEqual(ran.decode(errors="replace"), stdout.decode(errors="replace"))
        self.assertEqual(run_status, status)
        self.assertEqual(run_hints.decode(errors="replace"), "".join(h + "\n" for h in hints))
        # The preview gives the same hints and ends alike.
        self.assertEqual(preview_hints, run_hints)
        self.assertEqual(preview_status, run_status)
        self.assertTrue(previewed.startswith(ran), previewed)

    def test_hints_that_let_the_run_go_on(self):
        A = ["ships/a.py", "-maxcondition", "2"]
        done = ["Updating ships/a.py...", CHANGED_HULL]
        lacks = ('Hint: no option was given a multiplier, so nothing would change; add one, '
                 'such as "-maxcondition 2" (-help lists them all).')
        cases = [
            (A + ["-speed", "1"], out(*done, "The File or Directory (1) dosen't exist."), 2,
             ["Hint: a multiplier of 1 changes nothing, so this -speed was dropped and the 1 "
              "after it was taken for a target."]),
            (["ships/a.py"], USAGE, 1, [lacks]),
            (["ships/a.py", "-speed", "1"], USAGE, 1,
             ["Hint: a multiplier of 1 changes nothing, so this -speed was dropped and the 1 "
              "after it was taken for a target.", lacks]),
            (["-speed", "2"], USAGE, 1,
             ['Hint: no folder or script was named; add the ones to update, such as "ships".']),
            (A, out(*done), 0, []),
        ]
        for args, stdout, status, hints in cases:
            with self.subTest(args=args):
                self.hinted(args, stdout, status, hints)

    def test_a_target_that_is_there_gets_none(self):
        self.write("-sped/b.py", "Hull.SetMaxCondition(1)\n")
        self.hinted(["-sped", "ships/a.py", "-maxcondition", "2"],
                    out("Searching for .py file's in -sped...", *updated(
                        "-sped/b.py", "Changed SetMaxCondition of Hull from 1.000000 to 2.000000"),
                        "Updating ships/a.py...", CHANGED_HULL), 0, [])
        self.assertEqual(self.read("-sped/b.py"), written("Hull.SetMaxCondition(2.000000)\n"))

    def test_quotes_as_windows_reads_them(self):
        # What the Windows rules make of "ships\" -maxcondition 2: one
        # argument that holds a quote and the rest of the line.
        swallowed = p("ships") + '" -maxcondition 2'
        self.write("ships/a.py", SHIP)
        hints = ['Hint: no option was given a multiplier, so nothing would change; add one, '
                 'such as "-maxcondition 2" (-help lists them all).']
        if WINDOWS:
            hints.insert(0, 'Hint: ships" -maxcondition 2 holds a ": on Windows a \\ before a '
                            'closing " keeps that quote, so "C:\\My Mods\\ships\\" takes in the '
                            'rest of the line; leave the last \\ out: "C:\\My Mods\\ships".')
        self.hinted([swallowed], USAGE, 1, hints)
        if WINDOWS:
            self.hinted(["'ships'", "-maxcondition", "2"],
                        out("The File or Directory ('ships') dosen't exist."), 2,
                        ["Hint: 'ships' keeps its single quotes: on Windows only double quotes "
                         'hold words together, as in "ships".'])


class OwnConsole(ToolCase):
    """A console made for the program alone (a double click on Windows)
    closes with it: there the program says what it is and waits for a key.
    Anywhere else it ends as soon as it is done, and leaves its standard
    input unread."""

    def test_a_run_from_a_prompt_neither_waits_nor_reads_its_input(self):
        self.write("ships/a.py", SHIP)
        with tempfile.TemporaryFile() as given:
            given.write(b"x\n\n")
            given.seek(0)
            for program in (TOOL, PREVIEW):
                with self.subTest(program=program[-1]):
                    done = subprocess.run(program + [p("ships/a.py"), "-maxcondition", "2"],
                                          cwd=self.root, stdin=given, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, timeout=60)
                    self.assertEqual(done.returncode, 0)
                    self.assertNotIn(b"Press any key", done.stderr)
                    # Not a byte of it was read.
                    self.assertEqual(os.lseek(given.fileno(), 0, os.SEEK_CUR), 0)

    def test_alone_on_a_console(self):
        # Under Wine a program started on a terminal is given a console of
        # its own, with no other process on it, as a double click gives one.
        prompt = b"Press any key to close this window."
        for name, program in (("tessam", TOOL), ("tessam-preview", PREVIEW)):
            with self.subTest(program=name):
                self.write("ships/a.py", SHIP)
                shown, status = on_a_terminal(
                    program + [p("ships/a.py"), "nope", "-maxcondition", "2"], self.root,
                    with_input=True, answer=(prompt, b"x") if WINDOWS else None)
                reports = out("Updating ships/a.py...", CHANGED_HULL,
                              "The File or Directory (nope) dosen't exist.")
                self.assertTrue(shown.startswith(reports), shown)
                self.assertEqual(status, 2)
                if WINDOWS:
                    # After everything else, and the last line but for the
                    # key, should the terminal echo it.
                    said = shown.index(name.encode() + b" is a command-line program")
                    self.assertGreater(said, len(reports))
                    self.assertIn(shown[shown.index(prompt):], (prompt + b"\n", prompt + b"\nx"))
                else:
                    self.assertNotIn(prompt, shown)


class BatchFile(ToolCase):
    """scale-mod.bat, as the Windows zip holds it beside the two programs,
    started as Explorer starts it for folders dropped onto it: cmd /c with
    the batch file and the folders, only those with a blank quoted.

    Wine's cmd leaves cmdcmdline empty, so there the batch file takes the
    folders from its arguments, not from Explorer's line; and its choice
    takes no /C YN or /M, so the batch file asks again with set /p, which
    reads the answer from a pipe. A name without a blank that holds a & or
    a ^ is cut by Wine's cmd before the batch file starts, and Wine's cmd
    loses the % and the ! of a name, so none of those is dropped here."""

    MODS = ["My Mod", "Ships & Stations ^2", "Корабли", "Flotte Ärger"]
    SCRIPT = "import App\nHull.SetMaxCondition(5000)\nSensors.SetMaxProbes(4)\n"
    SCALED = "import App\nHull.SetMaxCondition(10000.000000)\nSensors.SetMaxProbes(2)\n"
    PROMPT = "Apply these changes? [Y/N]"

    def setUp(self):
        super().setUp()
        if not WINDOWS:
            self.skipTest("the batch file is for the Windows zip")
        require(BATCH_FILE, "the e2e suite was given no --batch-file")
        require(sys.getfilesystemencoding().lower() in ("utf-8", "utf8"),
                "file names must be written as UTF-8")
        # A folder of its own, as the zip unpacks, without a blank: Wine
        # would quote its path, which Explorer's line does not need.
        os.makedirs(self.path("Tessam"))
        for program in (TOOL[-1], PREVIEW[-1]):
            shutil.copy(program, self.path("Tessam"))
        with open(BATCH_FILE, "rb") as f:
            batch = f.read()
        # The one line a user edits.
        edited = re.sub(rb'(?m)^set "MULTIPLIERS=[^"\r\n]*"\r$',
                        b'set "MULTIPLIERS=-maxcondition 2 -probes 0.5"\r', batch)
        self.assertNotEqual(edited, batch, "no MULTIPLIERS line to edit")
        self.write("Tessam/scale-mod.bat", edited)
        for mod in self.MODS:
            self.write(mod + "/scripts/ships/cruiser.py", self.SCRIPT)
            self.write(mod + "/readme.txt", "not a script\n")

    def windows_path(self, relative):
        return "Z:" + self.path(relative).replace("/", "\\")

    def drop(self, folders, answer=b""):
        """Runs the batch file as a drop of `folders` onto it, with `answer`
        on its input; what it printed (LF line ends) and its status."""
        command = (TOOL[:-1] + ["cmd", "/c", self.windows_path("Tessam/scale-mod.bat")]
                   + [self.windows_path(folder) for folder in folders])
        done = subprocess.run(command, cwd=self.root, input=answer, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        return done.stdout.replace(b"\r\n", b"\n").decode(errors="replace"), done.returncode

    def mods_state(self):
        state = {}
        for mod in self.MODS:
            for folder, _, files in os.walk(self.path(mod)):
                for name in files:
                    full = os.path.join(folder, name)
                    info = os.lstat(full)
                    with open(full, "rb") as f:
                        state[full] = (info.st_ino, info.st_mtime_ns, f.read())
        return state

    def reports(self, mod):
        """What the preview and the run print for one of the mods."""
        script = "%s\\scripts\\ships\\cruiser.py" % self.windows_path(mod)
        return ("Updating %s...\n"
                "Changed SetMaxCondition of Hull from 5000.000000 to 10000.000000\n"
                "Changed SetMaxProbes of Sensors from 4 to 2\n" % script)

    def test_yes_previews_every_folder_then_scales_them(self):
        shown, status = self.drop(self.MODS, b"Y\r\n")
        self.assertEqual(status, 0, shown)
        self.assertIn("-maxcondition 2 -probes 0.5", shown)
        preview, asked, run = shown.partition(self.PROMPT)
        self.assertTrue(asked, shown)
        # Every folder reached whole, in the order dropped, in one preview
        # and then in one run.
        for part in (preview, run):
            places = [part.find(self.reports(mod)) for mod in self.MODS]
            self.assertNotIn(-1, places, part)
            self.assertEqual(places, sorted(places), part)
        self.assertEqual(preview.count("Preview: "), 1, preview)
        self.assertNotIn("Preview: ", run)
        self.assertNotIn("dosen't exist", shown)
        self.assertIn("Done. Dropping the same folders again would scale them once more.", run)
        self.assertIn("Press any key", run)
        for mod in self.MODS:
            self.assertEqual(self.read(mod + "/scripts/ships/cruiser.py"), written(self.SCALED),
                             mod)
            self.assertEqual(self.read(mod + "/readme.txt"), b"not a script\n")

    def test_no_leaves_every_script_as_it_was(self):
        before = self.mods_state()
        shown, status = self.drop(self.MODS, b"N\r\n")
        self.assertEqual(status, 0, shown)
        preview, asked, rest = shown.partition(self.PROMPT)
        self.assertTrue(asked, shown)
        for mod in self.MODS:
            self.assertIn(self.reports(mod), preview)
        self.assertIn("Nothing was changed.", rest)
        self.assertNotIn("Updating", rest)
        self.assertIn("Press any key", rest)
        self.assertEqual(self.mods_state(), before)

    def test_a_preview_that_ends_with_status_2_says_so_before_the_question(self):
        before = self.mods_state()
        shown, status = self.drop([self.MODS[0], "Gone Mod"], b"N\r\n")
        self.assertEqual(status, 0, shown)
        preview, asked, _ = shown.partition(self.PROMPT)
        self.assertTrue(asked, shown)
        self.assertIn(self.reports(self.MODS[0]), preview)
        self.assertIn("The File or Directory (%s) dosen't exist." % self.windows_path("Gone Mod"),
                      preview)
        self.assertIn("The preview ended with status 2", preview)
        self.assertEqual(self.mods_state(), before)

    def test_multipliers_the_preview_refuses_ask_nothing(self):
        # A multiplier of 1 sets nothing: the preview shows its usage text.
        with open(self.path("Tessam/scale-mod.bat"), "rb") as f:
            batch = f.read()
        self.write("Tessam/scale-mod.bat", batch.replace(
            b'set "MULTIPLIERS=-maxcondition 2 -probes 0.5"', b'set "MULTIPLIERS=-speed 1"'))
        before = self.mods_state()
        shown, status = self.drop(self.MODS[:1], b"Y\r\n")
        self.assertEqual(status, 1, shown)
        self.assertNotIn(self.PROMPT, shown)
        self.assertIn("The preview refused the command line", shown)
        self.assertIn("MULTIPLIERS", shown)
        self.assertEqual(self.mods_state(), before)

    def test_started_with_no_folder_it_says_how_to_use_it(self):
        before = self.mods_state()
        shown, status = self.drop([], b"\r\n")
        self.assertEqual(status, 0, shown)
        self.assertIn("Drop one or more mod folders onto scale-mod.bat", shown)
        self.assertIn("-maxcondition 2 -probes 0.5", shown)
        self.assertIn("Press any key", shown)
        self.assertNotIn(self.PROMPT, shown)
        self.assertNotIn("Searching", shown)
        self.assertEqual(self.mods_state(), before)


def main():
    global TOOL, PREVIEW, UNDO, WINDOWS, BATCH_FILE
    parser = argparse.ArgumentParser()
    parser.add_argument("--preview", required=True)
    parser.add_argument("--undo", required=True)
    parser.add_argument("--batch-file", default="",
                        help="the Windows zip's scale-mod.bat, as the build writes it")
    args, TOOL, WINDOWS, rest = harness.read_command_line(parser)
    PREVIEW = harness.program_command(args.preview, args.launcher)
    UNDO = harness.program_command(args.undo, args.launcher)
    BATCH_FILE = args.batch_file
    result, reported = harness.run_suite(rest)
    failed = len(result.failures) + len(result.errors)
    print("e2e: %d passed, %d failed, %d skipped" % (result.passed, failed, len(result.skipped)))
    sys.exit(0 if failed == 0 and not reported else 1)


if __name__ == "__main__":
    main()
