#!/usr/bin/env python3
"""The CI checks and the Windows tests' wrapper, each run on a small tree made
for the case: the checks must fail on the includes and calls they are there
to catch, and pass over what only looks like them; the wrapper must run the
tests again only where Wine's loader alone failed."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def run_script(name, *arguments, env=None):
    done = subprocess.run([sys.executable, os.path.join(HERE, name)] + list(arguments),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    return done.returncode, done.stdout, done.stderr


class ScratchCase(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tessam-ci-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def write(self, relative, text):
        full = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(textwrap.dedent(text).lstrip("\n"))
        return full


class Layers(ScratchCase):
    def tree(self):
        for layer in ("settings", "platform", "rewrite", "search", "preview", "app"):
            os.makedirs(os.path.join(self.root, "src", layer), exist_ok=True)
        return os.path.join(self.root, "src")

    def test_an_include_of_a_layer_above_fails(self):
        src = self.tree()
        self.write("src/platform/disk.cpp", """
            #include "platform/disk.h"
            #include "settings/setting_table.h"
            // #include "app/texts.h" is what it once did
            /* #include "rewrite/run.h"
               #include "app/texts.h" */
            const char* text = "#include \\"app/texts.h\\"";
            #  include "rewrite/run.h"
            """)
        self.write("src/settings/table.h", """
            #pragma once
            #include <string>
            #include "platform/paths.h"
            """)
        self.write("src/search/walk.cpp", """
            #include "rewrite/update_file.h"
            #include "settings/setting_table.h"
            #include "app/targets.h"
            """)
        self.write("src/preview/account.h", """
            #include "rewrite/run.h"
            #include "platform/file_system.h"
            """)
        self.write("src/app/main.cpp", """
            #include "preview/account.h"
            #include "search/walk.h"
            #include "local.h"
            """)
        status, output, _ = run_script("check_layers.py", src)
        self.assertEqual(status, 1, output)
        self.assertEqual(output.splitlines(), [
            os.path.join(src, "platform", "disk.cpp") + ":7: platform includes rewrite/run.h, "
            "of rewrite above it",
            os.path.join(src, "search", "walk.cpp") + ":3: search includes app/targets.h, "
            "of app above it",
            os.path.join(src, "settings", "table.h") + ":3: settings includes platform/paths.h, "
            "of platform above it",
        ])

    def test_includes_down_the_layers_pass(self):
        src = self.tree()
        self.write("src/rewrite/run.h", '#include "platform/file_system.h"\n')
        self.write("src/app/main.cpp", '#include "rewrite/run.h"\n#include "settings/a.h"\n')
        self.assertEqual(run_script("check_layers.py", src)[:2], (0, ""))

    def test_a_tree_without_the_layers_is_no_pass(self):
        status, _, error = run_script("check_layers.py", self.root)
        self.assertEqual(status, 2)
        self.assertIn("does not hold the layers", error)


class SystemCalls(ScratchCase):
    def test_each_call_outside_the_tables_fails(self):
        platform = os.path.join(self.root, "platform")
        bad = self.write("platform/disk_posix.cpp", """
            #include <fcntl.h>
            int openIt(const char* path) {
                int fd = ::open(path, O_RDONLY);
                if (fd < 0) return -1;
                struct stat status;
                if (fstat(fd, &status) != 0) {
                    close(fd);
                }
                return ::pread(fd, nullptr, 0, 0) + std::rename("a", "b");
            }
            void handler() { std :: raise(SIGBUS); ::signal(SIGPIPE, SIG_IGN); }
            auto read = [](int fd) { return ::read(fd, nullptr, 0); };
            bool sure = isatty(1)
                && ioctl(1, 0) == 0;
            """)
        win32 = self.write("platform/disk_win32.cpp", """
            HANDLE opened = ::CreateFileW(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            void* view = MapViewOfFileEx(mapping, FILE_MAP_WRITE, 0, 0, size, nullptr);
            bool moved = MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
            DWORD mode = 0; GetConsoleMode(console, &mode);
            return WriteFile(handle, data, size, &written, nullptr) && ::CloseHandle(handle);
            """)
        self.write("platform/system_calls_posix.cpp", """
            int (*open)(const char*, int, ...) = ::open;
            ssize_t callRead(int fd) { return ::read(fd, nullptr, 0); }
            """)
        self.write("platform/system_calls_win32.h", "HANDLE create() { return ::CreateFileW(); }\n")
        status, output, _ = run_script("check_system_calls.py", platform)
        self.assertEqual(status, 1, output)
        expected = [(bad, 3, "open"), (bad, 6, "fstat"), (bad, 7, "close"), (bad, 9, "pread"),
                    (bad, 9, "rename"), (bad, 11, "raise"), (bad, 11, "signal"), (bad, 12, "read"),
                    (bad, 13, "isatty"), (bad, 14, "ioctl"), (win32, 1, "CreateFileW"),
                    (win32, 2, "MapViewOfFileEx"), (win32, 3, "MoveFileExW"),
                    (win32, 4, "GetConsoleMode"), (win32, 5, "WriteFile"),
                    (win32, 5, "CloseHandle")]
        self.assertEqual(output.splitlines(),
                         ["%s:%d: calls %s outside the system-call tables" % call
                          for call in expected])

    def test_what_only_looks_like_a_call_passes(self):
        platform = os.path.join(self.root, "platform")
        self.write("platform/script_file.h", """
            class ScriptFile {
            public:
                virtual bool read(char* buffer, std::size_t capacity) = 0;
                virtual bool close(std::string& error) = 0;
            };
            """)
        self.write("platform/script_file_posix.cpp", """
            // open(2) the script, then read(2) it: "close(fd)" is said in a comment.
            /* ::write(fd, data, size) */
            const char* text = "::unlink(path)";
            char mark = '(';
            class PosixScript final : public ScriptFile {
            public:
                bool read(char* buffer, std::size_t capacity) override { return readAll(buffer); }
                bool close(std::string& error) override;
                void remove(const std::string& name) { std::string ignored; remove(name, ignored); }
                void remove(const std::string& name, std::string& error);
                std::unique_ptr<Listing> opendir(const std::string& path);
            };
            bool PosixScript::close(std::string& error) { return file_.close() && copy->close(); }
            void rewindIt(ScriptFile& script) { script.read(nullptr, 0); script.close(error); }
            void lists() { auto found = opendir("x"); myread(1); reopen(2); statistics(3); }
            void erased(std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), 0)); }
            struct stat status;
            auto fstatOf = &::fstat;
            """)
        self.write("platform/tree_win32.cpp", """
            HANDLE held(const std::string& path) {
                auto open = [&](DWORD access) { return handleFor(path, access); };
                HANDLE found = open(FILE_READ_ATTRIBUTES);
                return found;
            }
            """)
        self.assertEqual(run_script("check_system_calls.py", platform)[:2], (0, ""))


# A stand-in for ctest: each of its runs does what the scenario file's next
# entry says, and notes the arguments and the scratch tree it was given.
FAKE_CTEST = """
import json, os, sys
scenario, log = sys.argv[1], sys.argv[2]
arguments = sys.argv[3:]
with open(log) as f:
    runs = json.load(f)
entry = json.load(open(scenario))[len(runs)]
scratch = os.environ["TMPDIR"]
runs.append({"arguments": arguments, "cwd": os.getcwd(), "scratch": scratch,
             "fresh": os.path.isdir(scratch) and not os.listdir(scratch)})
json.dump(runs, open(log, "w"))
# What a case leaves in the scratch tree, which the next run must not see.
open(os.path.join(scratch, "left-by-a-case"), "w").close()
report = arguments[arguments.index("--output-junit") + 1]
if entry.get("report", True):
    with open(report, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\\n<testsuite>\\n')
        for name, status, output, *seconds in entry["tests"]:
            time = ' time="%s"' % seconds[0] if seconds else ""
            f.write('<testcase name="%s" status="%s"%s>' % (name, status, time))
            if status == "fail":
                f.write('<failure message=""/>')
            f.write("<system-out>%s</system-out></testcase>\\n" % output)
        f.write("</testsuite>\\n")
sys.exit(entry["status"])
"""

LOADER = "Inconsistency detected by ld.so: dl-fini.c: 91: _dl_fini: Assertion failed!"
PASSED = {"status": 0, "tests": [["unit.A", "run", "fine"], ["e2e.B", "run", "fine"]]}
LOADER_FAILED = {"status": 8, "tests": [["unit.A", "run", "fine"], ["e2e.B", "fail", LOADER]]}
REAL_FAILURE = {"status": 8, "tests": [["unit.A", "fail", "Expected: 1, actual: 2"],
                                       ["e2e.B", "run", "fine"]]}


class WindowsTests(ScratchCase):
    def run_wrapper(self, scenario):
        fake = self.write("fake_ctest.py", FAKE_CTEST)
        scenario_file = self.write("scenario.json", json.dumps(scenario))
        log = self.write("log.json", "[]")
        build = os.path.join(self.root, "build")
        os.makedirs(build)
        wrapper = os.path.join(self.root, "ctest")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s %s %s %s \"$@\"\n" % (sys.executable, fake, scenario_file,
                                                              log))
        os.chmod(wrapper, 0o755)
        environment = dict(os.environ, WINEPREFIX=os.path.join(self.root, "prefix"))
        status, output, error = run_script("run_windows_tests.py", "--build", build, "--ctest",
                                           wrapper, "--", "-j2", "--output-on-failure",
                                           env=environment)
        with open(log) as f:
            runs = json.load(f)
        for run in runs:
            self.assertEqual(run["cwd"], build)
            self.assertEqual(run["arguments"][2:], ["-j2", "--output-on-failure"])
            self.assertTrue(run["fresh"], "the scratch tree was not fresh")
            self.assertFalse(os.path.exists(run["scratch"]), "the scratch tree was left")
        self.assertEqual(len({run["scratch"] for run in runs}), len(runs))
        return status, len(runs), error

    def test_runs_again_only_where_the_loader_alone_failed(self):
        cases = [
            ("passing", [PASSED], 0, 1),
            ("the loader failing, then passing", [LOADER_FAILED, PASSED], 0, 2),
            ("the loader failing twice", [LOADER_FAILED, LOADER_FAILED], 8, 2),
            ("a real failure", [REAL_FAILURE, PASSED], 8, 1),
            ("the loader failing, then a real failure", [LOADER_FAILED, REAL_FAILURE], 8, 2),
            ("the loader and a real failure at once",
             [{"status": 8, "tests": [["unit.A", "fail", "Expected: 1"],
                                      ["e2e.B", "fail", LOADER]]}, PASSED], 8, 1),
            ("a test timed out, with no output",
             [{"status": 8, "tests": [["e2e.B", "fail", ""]]}, PASSED], 8, 1),
            ("a test timed out after its time, with no output",
             [{"status": 8, "tests": [["e2e.B", "fail", "", 1500.0]]}, PASSED], 8, 1),
            ("a program Wine did not start, then passing",
             [{"status": 8, "tests": [["unit.A", "fail", "", 0.02]]}, PASSED], 0, 2),
            ("a program Wine did not start beside the loader failing, then passing",
             [{"status": 8, "tests": [["unit.A", "fail", "", 0.02], ["e2e.B", "fail", LOADER]]},
              PASSED], 0, 2),
            ("a quick failure that said why",
             [{"status": 8, "tests": [["unit.A", "fail", "Expected: 1", 0.02]]}, PASSED], 8, 1),
            ("ctest failing with no report", [{"status": 8, "report": False}, PASSED], 8, 1),
            ("failing with no test failed", [{"status": 8, "tests": []}, PASSED], 8, 1),
        ]
        for name, scenario, status, runs in cases:
            with self.subTest(name):
                self.root = tempfile.mkdtemp(prefix="tessam-ci-")
                self.addCleanup(shutil.rmtree, self.root, True)
                got_status, got_runs, error = self.run_wrapper(scenario)
                self.assertEqual((got_status, got_runs), (status, runs), error)
                if runs == 2 and "loader" in name:
                    self.assertIn("only Wine's loader failed (dl-fini.c) in e2e.B", error)
                if runs == 2 and "did not start" in name:
                    self.assertIn("Wine did not start unit.A", error)


if __name__ == "__main__":
    unittest.main()
