#!/usr/bin/env python3
"""Runs the Windows build's tests under Wine as CI runs them: once, and all of
them once more, from a fresh scratch tree, only when every test that failed
met Wine's own failure. Now and then Wine's loader fails as a program ends,
after the program has passed ("Inconsistency detected by ld.so:
dl-fini.c"), and now and then Wine ends a program it has not even started:
the test fails at once with no output at all, where every test program
prints before its first test. Any other failure fails at once, so that a
flaky test is seen.

    run_windows_tests.py --build build/windows [--ctest ctest] [-- ctest arguments...]

The exit status is ctest's of the last run.
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

LOADER_FAILURE = "dl-fini.c"
# A program Wine did not start fails within this many seconds; starting the
# smallest test program under Wine alone takes longer. A test that hangs and
# is stopped at its timeout says nothing either, but only after its time.
NEVER_STARTED_SECONDS = 0.5
# The first run, and one more where only the loader failed.
RUNS = 2


def failed_tests(report):
    """The tests a ctest JUnit report holds as failed, each with its output
    and how long it ran (None where the report does not say); None when
    there is no report to read (ctest itself failed)."""
    try:
        suite = ElementTree.parse(report).getroot()
    except (OSError, ElementTree.ParseError):
        return None
    failed = {}
    for case in suite.iter("testcase"):
        status = case.get("status")
        if status in ("run", "disabled") or case.find("skipped") is not None:
            continue
        output = case.find("system-out")
        try:
            seconds = float(case.get("time"))
        except (TypeError, ValueError):
            seconds = None
        failed[case.get("name")] = ((output.text or "") if output is not None else "", seconds)
    return failed


def never_started(output, seconds):
    return not output.strip() and seconds is not None and seconds < NEVER_STARTED_SECONDS


def only_wine_failed(failed):
    return bool(failed) and all(LOADER_FAILURE in output or never_started(output, seconds)
                                for output, seconds in failed.values())


def remove_tree(root):
    """Removes a scratch tree whatever a case left of it: a folder shut to
    writing is opened as it is met."""
    def reopen(function, path, _):
        os.chmod(os.path.dirname(path), stat.S_IRWXU)
        function(path)
    shutil.rmtree(root, onerror=reopen)


def scratch_environment(scratch):
    """The environment the tests run in: their scratch folders in `scratch`.
    The launcher keeps its Wine prefix in the temporary folder where it has
    no home to keep it in; that prefix stays where it was, since making one
    takes many seconds (cmake/wine-run chooses it so)."""
    environment = dict(os.environ)
    home = environment.get("HOME", "")
    if "WINEPREFIX" not in environment and not (home and os.path.isdir(home)
                                                and os.access(home, os.W_OK)):
        environment["WINEPREFIX"] = os.path.join(
            environment.get("TMPDIR") or "/tmp", "tessam-wine-%d" % os.getuid(), "wine-prefix")
    for name in ("TMPDIR", "TEMP", "TMP"):
        environment[name] = scratch
    return environment


def run_once(ctest, build, arguments, run):
    """One whole run in a fresh scratch tree: ctest's status, and the tests
    that failed."""
    report = os.path.join(os.path.abspath(build), "Testing", "windows-run-%d.xml" % run)
    os.makedirs(os.path.dirname(report), exist_ok=True)
    if os.path.exists(report):
        os.remove(report)
    scratch = tempfile.mkdtemp(prefix="tessam-windows-tests-")
    try:
        status = subprocess.call([ctest, "--output-junit", report] + arguments, cwd=build,
                                 env=scratch_environment(scratch))
    finally:
        remove_tree(scratch)
    return status, failed_tests(report)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the Windows build folder")
    parser.add_argument("--ctest", default="ctest", help="the ctest program")
    parser.add_argument("arguments", nargs="*", help="for ctest, after --")
    options = parser.parse_args(argv)
    status = 0
    for run in range(1, RUNS + 1):
        status, failed = run_once(options.ctest, options.build, options.arguments, run)
        if status == 0:
            return 0
        if failed is None or not only_wine_failed(failed):
            break
        if run < RUNS:
            loader = sorted(name for name, (output, _) in failed.items() if LOADER_FAILURE in output)
            unstarted = sorted(name for name in failed if name not in loader)
            what = []
            if loader:
                what.append("only Wine's loader failed (%s) in %s" % (LOADER_FAILURE,
                                                                      ", ".join(loader)))
            if unstarted:
                what.append("Wine did not start %s" % ", ".join(unstarted))
            print("run_windows_tests: %s; all the tests run again from a fresh scratch tree"
                  % "; ".join(what), file=sys.stderr, flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
