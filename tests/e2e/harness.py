"""What the end-to-end suite (run_e2e.py) and the fault suite (run_faults.py)
share: the command that starts the built tool, scratch folders, running the
tool as an unprivileged user, the rule for cases this machine cannot run,
and the tree generator.
"""

import argparse
import os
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


def run_suite(arguments):
    """Runs the suite's cases, with unittest's own `arguments`; returns the result."""
    runner = unittest.TextTestRunner(verbosity=2)
    return unittest.main(argv=[sys.argv[0]] + arguments, testRunner=runner, exit=False).result
