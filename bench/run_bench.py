#!/usr/bin/env python3
"""Times the tool against three I/O floors on a synthetic mod tree, or on any tree.

    python3 bench/run_bench.py [--kind changed|mixed|unchanged] [--count 2000] [--rounds 9]
    python3 bench/run_bench.py --all [--rounds 9]
    python3 bench/run_bench.py --tree DIR [--rounds 9]
    python3 bench/run_bench.py --memory

Builds the bench preset (unless --no-build), writes one tree with
generate_mod.py (or, with --tree, takes the scripts of DIR, the files whose
names end in "py", with their folders), then for each round runs the tool
(five multipliers set, standard output into a file as a user redirecting it
would have it) and the four floors of tessam_io_floor: every selected
script copied with one write per line, with one write per file (a plain
copy), and with each line copied into a shared mapping of the copy before
the next is read, and the folders walked with every script read and
nothing written. Each runs on a fresh copy of the tree. The copy is made
and synced before the clock starts, so every run starts from the same warm
page cache with nothing left to write back; the order of the five turns
from round to round. Prints the median wall time of each, the rate over the
bytes of the selected scripts, and the ratio of the tool to each floor, of
the medians and as the median of the rounds' own ratios. The tool keeps
every script it replaces in the tree's journal, as it does for a user;
with --journal-full every run starts with a journal that holds the 10 runs
it keeps already, so that the run timed removes the oldest.

The generated tree is one of three kinds: "changed", where every script
calls setters the tool scales; "mixed", where one script in ten does; and
"unchanged", where none does, so that the tool leaves every script as it
is. --all times the three and then, with --python, the interpreter's own
library (also a tree the tool changes nothing in).

--memory instead measures the tool's peak resident set: on one script of
about 100 MB that is nothing but runs of setter calls, on one whose line of
about 100 MB is too long to rewrite, and on trees of 200 and of 2000
scripts, each run started by tessam_peak_rss so that the figure is the
tool's own. It fails when a peak reaches 10 MB.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)

import generate_mod  # noqa: E402

MULTIPLIERS = ["-maxcondition", "2", "-maxtorpedos", "1.2", "-maxshields", "0.5",
               "-speed", "1.5", "-probes", "0.3"]


def build(build_dir):
    if build_dir != os.path.join(ROOT, "build", "bench"):
        return
    for command in (["cmake", "--preset", "bench"], ["cmake", "--build", "--preset", "bench"]):
        subprocess.run(command, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def selected_scripts(folder):
    """The files the tool updates, in the order the listings give them: names
    that end in "py", the way the tool picks them."""
    found = []
    with os.scandir(folder) as listing:
        entries = list(listing)
    for entry in entries:
        if entry.is_dir():
            found += selected_scripts(entry.path)
        elif entry.name.endswith("py"):
            found.append(entry.path)
    return found


def fresh_copy(tree, copy):
    if os.path.exists(copy):
        shutil.rmtree(copy)
    shutil.copytree(tree, copy)
    # Whatever the copy left dirty is written out now rather than during the
    # run that follows; nothing is dropped from the cache.
    os.sync()


def run_child(command, cwd, stdout_path, statuses=(0,)):
    """Wall seconds and the child's own resource usage. Its standard error
    (the tool's closing summary) is dropped."""
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode not in statuses:
        sys.exit("%s exited with %d" % (command[0], child.returncode))
    return wall, usage


def check_tool_output(stdout_path, strict=True):
    """The changes and the failures the tool reported; `strict`: there must
    be changes, and no failure."""
    changed = failed = 0
    with open(stdout_path, "rb") as out:
        for line in out:
            changed += line.startswith(b"Changed ")
            failed += line.startswith(b"Failed ")
    if strict and (changed == 0 or failed != 0):
        sys.exit("the tool changed %d values and failed %d scripts" % (changed, failed))
    return changed, failed


def file_system_of(path):
    """The type of the file system `path` is on, as /proc/mounts names it."""
    path = os.path.realpath(path)
    best, kind = "", ""
    with open("/proc/mounts") as mounts:
        for line in mounts:
            fields = line.split()
            point = fields[1].replace("\\040", " ")
            if (path == point or path.startswith(point.rstrip("/") + "/")) and len(point) > len(best):
                best, kind = point, fields[2]
    return kind


def fill_journal(tool, tree):
    """The journal of `tree` made to hold as many runs as it keeps, each of
    which replaced every script, so that the run timed removes the oldest."""
    for number in range(10):
        factor = "2" if number % 2 == 0 else "0.5"
        subprocess.run([tool, "."] + [value if value.startswith("-") else factor
                                      for value in MULTIPLIERS],
                       cwd=tree, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def copy_scripts(source, tree):
    """The scripts of `source` alone, in folders as they stand there."""
    for path in selected_scripts(source):
        target = os.path.join(tree, os.path.relpath(path, source))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)


# What one script in how many calls setters, by kind of tree, and the goals
# of the tool's ratio to each floor there.
KINDS = {
    "changed": (1, {"file": 1.2}),
    "mixed": (10, {}),
    "unchanged": (0, {"read": 2.0, "file": 0.25}),
}


def timing(arguments, work, tool, floor, kind, source_tree=None, goals=None):
    """Times the tool against the floors on a tree of `kind`, or on a copy
    of `source_tree`; judged by `goals`, by default the kind's."""
    os.makedirs(work, exist_ok=True)
    tree = os.path.join(work, "tree")
    if source_tree:
        copy_scripts(os.path.abspath(source_tree), tree)
    else:
        generate_mod.generate(tree, arguments.seed, arguments.count,
                              calls_every=KINDS[kind][0])
    if goals is None:
        goals = KINDS[kind][1]
        # In memory the copy costs what mapping it costs: nothing waits for
        # a disk.
        if kind == "changed" and file_system_of(work) == "tmpfs":
            goals = {"mapped": 1.2, "file": 3.0}
    copy_name = "mod"
    copy = os.path.join(work, copy_name)
    # The floor gets the same relative paths the tool builds from its target.
    scripts = [os.path.join(copy_name, os.path.relpath(path, tree))
               for path in selected_scripts(tree)]
    size = sum(os.path.getsize(os.path.join(tree, os.path.relpath(path, copy_name)))
               for path in scripts)
    list_path = os.path.join(work, "scripts.txt")
    with open(list_path, "w") as listing:
        listing.write("".join(path + "\n" for path in scripts))
    stdout_path = os.devnull if arguments.stdout_null else os.path.join(work, "report.txt")

    if arguments.journal_full:
        fill_journal(tool, tree)
    programs = {
        "tool": [tool, copy_name] + MULTIPLIERS,
        "lines": [floor, "--list", list_path],
        "file": [floor, "--per-file", "--list", list_path],
        "mapped": [floor, "--mapped", "--list", list_path],
        "read": [floor, "--read-tree", copy_name],
    }
    names = list(programs)
    walls = {name: [] for name in names}
    cpu = {name: [] for name in names}
    changes = failures = 0
    for number in range(arguments.rounds):
        order = names[number % len(names):] + names[:number % len(names)]
        for name in order:
            fresh_copy(tree, copy)
            # Another tree may hold scripts the tool fails (lines too long),
            # which ends its run with 2.
            wall, usage = run_child(programs[name], work,
                                    stdout_path if name == "tool" else os.devnull,
                                    (0, 2) if name == "tool" and source_tree else (0,))
            if name == "tool" and not arguments.stdout_null:
                # Another tree may well hold no setter call, and lines too long.
                changes, failures = check_tool_output(
                    stdout_path, not source_tree and kind != "unchanged")
            walls[name].append(wall)
            cpu[name].append((usage.ru_utime, usage.ru_stime))
        print("round %d: %s" % (number + 1, ", ".join(
            "%s %.3f s" % (name, walls[name][-1]) for name in names)), flush=True)

    megabytes = size / 1e6
    print()
    print("%d scripts, %.2f MB, %s, %d rounds, stdout to %s" %
          (len(scripts), megabytes,
           "from " + source_tree if source_tree else "%s tree, seed %d" % (kind, arguments.seed),
           arguments.rounds, "/dev/null" if arguments.stdout_null else "a file"))
    if changes or failures:
        print("the tool reports %d changes and %d failed scripts a run" % (changes, failures))
    medians = {}
    labels = {"tool": "tool", "lines": "floor, a write per line",
              "file": "floor, a write per file", "mapped": "floor, a mapping per file",
              "read": "floor, reading only"}
    for name in names:
        medians[name] = statistics.median(walls[name])
        user = statistics.median(u for u, _ in cpu[name])
        system = statistics.median(s for _, s in cpu[name])
        print("%-24s median %.3f s (min %.3f, max %.3f)  %6.1f MB/s  user %.3f s  sys %.3f s" %
              (labels[name], medians[name], min(walls[name]), max(walls[name]),
               megabytes / medians[name], user, system))
    met = True
    for name in ("file", "lines", "mapped", "read"):
        ratio = medians["tool"] / medians[name]
        # The runs of a round share whatever else the machine is doing at the
        # time, so their ratio drifts less than either time does.
        paired = statistics.median(t / f for t, f in zip(walls["tool"], walls[name]))
        goal = goals.get(name)
        if goal is not None:
            met = met and paired <= goal
        print("tool / %s: %.3f of the medians, %.3f the median of the rounds%s" %
              (labels[name], ratio, paired,
               " (goal <= %.2f: %s)" % (goal, "met" if paired <= goal else "MISSED")
               if goal is not None else ""))
    return met


def peak_rss(launcher, command, work, stdout_path):
    """The command's own peak resident set in MB (of 2**20 bytes)."""
    with open(stdout_path, "wb") as out:
        done = subprocess.run([launcher] + command, cwd=work, stdout=out,
                              stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("%s exited with %d: %s" % (command[0], done.returncode, done.stderr))
    for line in done.stderr.splitlines():
        if line.startswith("peak_rss_kib "):
            return int(line.split()[1]) / 1024
    sys.exit("no peak from %s" % launcher)


def peak_of_tool(launcher, tool, work, target_source, label):
    copy = os.path.join(work, "mod")
    fresh_copy(target_source, copy)
    report = os.path.join(work, "report.txt")
    peak = peak_rss(launcher, [tool, "mod"] + MULTIPLIERS, work, report)
    changes, _ = check_tool_output(report)
    print("%-28s peak RSS %6.2f MB  (%d changes)" % (label, peak, changes))
    return peak


def memory(arguments, work, tool, launcher):
    peak = peak_rss(launcher, [tool, "-help"], work, os.devnull)
    print("%-28s peak RSS %6.2f MB" % ("the help text only", peak))

    big = os.path.join(work, "big")
    os.makedirs(big)
    generate_mod.write_long_script(os.path.join(big, "long.py"), 100 * 1000 * 1000,
                                   arguments.seed)
    size = os.path.getsize(os.path.join(big, "long.py")) / 1e6
    single = peak_of_tool(launcher, tool, work, big, "one script of %.0f MB" % size)
    shutil.rmtree(big)

    os.makedirs(big)
    generate_mod.write_long_line_script(os.path.join(big, "line.py"), 100 * 1000 * 1000)
    size = os.path.getsize(os.path.join(big, "line.py")) / 1e6
    single = max(single, peak_of_tool(launcher, tool, work, big,
                                      "a line of %.0f MB in a script" % size))
    shutil.rmtree(big)

    peaks = []
    for count in (200, 2000):
        tree = os.path.join(work, "tree%d" % count)
        generate_mod.generate(tree, arguments.seed, count)
        peaks.append(peak_of_tool(launcher, tool, work, tree, "a tree of %d scripts" % count))
        shutil.rmtree(tree)
    limit = 10.0
    print("limit %.0f MB: %s; 2000 scripts take %+.2f MB over 200" %
          (limit, "kept" if single < limit and max(peaks) < limit else "EXCEEDED",
           peaks[1] - peaks[0]))
    return single < limit and max(peaks) < limit


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n".join(__doc__.splitlines()[2:]))
    parser.add_argument("--count", type=int, default=2000, help="scripts in the tree")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--kind", choices=sorted(KINDS), default="changed",
                        help="which generated tree to time")
    parser.add_argument("--all", action="store_true",
                        help="time every kind of generated tree, then --python's")
    parser.add_argument("--python", default=os.path.dirname(os.__file__),
                        help="the interpreter's library, a tree for --all")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tree", help="time the scripts of this tree instead of a generated one")
    parser.add_argument("--memory", action="store_true", help="measure peak memory instead")
    parser.add_argument("--stdout-null", action="store_true",
                        help="send the tool's reports to /dev/null instead of a file")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"),
                        help="where the bench preset builds (another one is not rebuilt)")
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--journal-full", action="store_true",
                        help="start every run with a journal that holds 10 runs already")
    parser.add_argument("--work-dir", help="scratch folder (default: a new one in the temp "
                        "folder, removed afterwards)")
    arguments = parser.parse_args()

    build_dir = os.path.abspath(arguments.build_dir)
    if not arguments.no_build:
        build(build_dir)
    tool = os.path.join(build_dir, "src", "tessam")
    floor = os.path.join(build_dir, "bench", "tessam_io_floor")
    launcher = os.path.join(build_dir, "bench", "tessam_peak_rss")
    for program in (tool, floor, launcher):
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing: build the bench preset first" % program)

    if arguments.work_dir:
        work = os.path.abspath(arguments.work_dir)
        if os.path.exists(work) and os.listdir(work):
            sys.exit("%s is not empty" % work)
        os.makedirs(work, exist_ok=True)
    else:
        work = tempfile.mkdtemp(prefix="tessam-bench-")
    try:
        if arguments.memory:
            kept = memory(arguments, work, tool, launcher)
            sys.exit(0 if kept else 1)
        if arguments.tree:
            # A tree of the user's own may change or not: no goal holds for it.
            met = timing(arguments, work, tool, floor, "unchanged", arguments.tree, goals={})
        elif arguments.all:
            met = True
            for kind in ("changed", "mixed", "unchanged"):
                met = timing(arguments, os.path.join(work, kind), tool, floor, kind) and met
                print()
            met = timing(arguments, os.path.join(work, "python"), tool, floor, "unchanged",
                         arguments.python) and met
        else:
            met = timing(arguments, work, tool, floor, arguments.kind)
        sys.exit(0 if met else 1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
