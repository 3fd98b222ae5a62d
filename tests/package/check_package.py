"""Packs a build with cpack into a scratch folder of its own and opens what
comes out as the people who download it would.

Linux: the .tar.gz and the .deb, their programs (no C++ runtime needed, the
help printed, hardened), the README, the licence, the changelog and the
manual pages, the .deb's control fields, and lintian's verdict on the .deb.
Windows: the zip, with both programs, README.txt (plain text, CR LF),
README.md and LICENSE.txt at its top, the programs' version details and the
libraries they load; nothing is run, so no emulator is needed.

    check_package.py --cpack CPACK --config BUILD/CPackConfig.cmake --version 1.0.0
                     [--windows] [unittest arguments]
"""

import argparse
import gzip
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import require  # noqa: E402  (the rule for cases this machine cannot run)

ARGS = None

PROGRAMS = ("tessam", "tessam-preview", "tessam-undo")
# The programs that take the options that scale; the undo takes none.
SCALING = ("tessam", "tessam-preview")

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def source_text(*path):
    with open(os.path.join(SOURCE, *path), encoding="utf-8") as text:
        return text.read()


def licence_parts():
    """The copyright holder LICENSE names and the permission text after it."""
    licence = source_text("LICENSE")
    found = re.search(r"^Copyright \(c\) (.+)\n\n", licence, re.MULTILINE)
    assert found, "LICENSE has no copyright line"
    return found.group(1), licence[found.end():]


def setting_rows():
    """(option, setter, kind) of each row of the setting table, as the tool
    is built with it."""
    table = source_text("src", "settings", "setting_table.cpp")
    rows = re.findall(r'\{"-([a-z]+)", "(Set[A-Za-z]+)", [^,]+, (Real|Count), ', table)
    assert len(rows) == 21, rows
    return [(option, setter, kind.lower()) for option, setter, kind in rows]


def config_value(name):
    """A setting of the build's CPackConfig.cmake, as cpack reads it."""
    with open(ARGS.config, encoding="utf-8") as config:
        text = config.read()
    found = re.search(r'^set\(%s "((?:[^"\\]|\\.)*)"\)' % re.escape(name), text, re.MULTILINE)
    if found is None:
        raise AssertionError("%s is not set in %s" % (name, ARGS.config))
    return re.sub(r"\\(.)", r"\1", found.group(1))


class PackagedBuild(unittest.TestCase):
    """cpack run once over the build, with the generators its configuration
    names, as `cpack` in the build folder would run it."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tessam-package-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        cls.packages = os.path.join(cls.scratch, "packages")
        packed = subprocess.run([ARGS.cpack, "--config", ARGS.config, "-B", cls.packages],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if packed.returncode != 0:
            raise AssertionError("cpack failed (%d):\n%s" % (packed.returncode, packed.stdout))

    def package(self, ending):
        """The one package of this version whose name ends so, its checksum
        file checked against it."""
        prefix = "tessam-%s-" % ARGS.version
        names = [name for name in os.listdir(self.packages)
                 if name.startswith(prefix) and name.endswith(ending)]
        self.assertEqual(len(names), 1, "packages %s*%s in %s" % (prefix, ending,
                                                                sorted(os.listdir(self.packages))))
        path = os.path.join(self.packages, names[0])
        with open(path + ".sha256", encoding="ascii") as listed:
            digest, listed_name = listed.read().split()
        with open(path, "rb") as package:
            self.assertEqual(digest, hashlib.sha256(package.read()).hexdigest(), path)
        self.assertEqual(listed_name, names[0])
        return path

    def unpacked(self, name):
        return tempfile.mkdtemp(prefix=name + "-", dir=self.scratch)


class LinuxPackages(PackagedBuild):

    def tar_gz_members(self):
        with tarfile.open(self.package(".tar.gz")) as archive:
            return archive.getmembers()

    def test_tar_gz_holds_one_folder_with_the_programs_and_the_readme(self):
        members = self.tar_gz_members()
        tops = {member.name.split("/")[0] for member in members}
        self.assertEqual(len(tops), 1, "one folder at the top: %s" % sorted(tops))
        top = tops.pop()
        self.assertTrue(top.startswith("tessam-%s-" % ARGS.version), top)
        files = {member.name: member for member in members}
        for name in ("%s/bin/%s" % (top, program) for program in PROGRAMS):
            self.assertIn(name, files)
            self.assertTrue(files[name].isfile(), name)
            self.assertEqual(files[name].mode & 0o777, 0o755, name)
        for document in ("README.md", "docs/behaviour.md"):
            self.assertTrue(files["%s/share/doc/tessam/%s" % (top, document)].isfile(), document)
        for member in members:
            self.assertFalse(member.name.startswith("/") or ".." in member.name.split("/"),
                             member.name)

    def deb_field(self, name):
        shown = subprocess.run(["dpkg-deb", "-f", self.package(".deb"), name],
                               stdout=subprocess.PIPE, text=True, check=True)
        return shown.stdout.rstrip("\n")

    def test_deb_control_fields(self):
        require(shutil.which("dpkg-deb") is not None, "dpkg-deb is needed to read the .deb")
        self.assertEqual(self.deb_field("Package"), "tessam")
        self.assertEqual(self.deb_field("Version"), ARGS.version)
        self.assertEqual(self.deb_field("Section"), "utils")
        maintainer = self.deb_field("Maintainer")
        self.assertEqual(maintainer, config_value("CPACK_PACKAGE_CONTACT"))
        self.assertRegex(maintainer, r"^[^<>]*[^<>\s] <[^<>@\s]+@[^<>\s]+>$")
        architecture = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                                      text=True, check=True).stdout.strip()
        self.assertEqual(self.deb_field("Architecture"), architecture)
        depends = [part.split()[0] for part in self.deb_field("Depends").split(",")]
        self.assertIn("libc6", depends)
        for runtime in depends:
            self.assertNotRegex(runtime, r"^libstdc\+\+|^libgcc")
        description = self.deb_field("Description").split("\n")
        self.assertEqual(description[0], config_value("CPACK_PACKAGE_DESCRIPTION_SUMMARY"))
        self.assertGreater(len(description), 1, "an extended description under the summary")
        for line in description[1:]:
            self.assertTrue(line.startswith(" ") and len(line) <= 80, repr(line))

    def test_deb_installs_the_programs_and_the_readme_owned_by_root(self):
        require(shutil.which("dpkg-deb") is not None, "dpkg-deb is needed to read the .deb")
        tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.package(".deb")],
                              stdout=subprocess.PIPE, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tree)) as archive:
            files = {member.name: member for member in archive.getmembers()}
        expected = {"./usr/bin/%s" % program: 0o755 for program in PROGRAMS}
        for document in ("doc/tessam/README.md", "doc/tessam/docs/behaviour.md",
                         "doc/tessam/copyright", "doc/tessam/changelog.gz"):
            expected["./usr/share/" + document] = 0o644
        for program in PROGRAMS:
            expected["./usr/share/man/man1/%s.1.gz" % program] = 0o644
        for name, mode in expected.items():
            self.assertIn(name, files)
            self.assertTrue(files[name].isfile(), name)
            self.assertEqual(files[name].mode & 0o7777, mode, name)
        for member in files.values():
            self.assertEqual((member.uid, member.gid), (0, 0), member.name)

    def unpacked_programs(self):
        """Both programs out of both packages, unpacked as a user would."""
        folder = self.unpacked("tar.gz")
        with tarfile.open(self.package(".tar.gz")) as archive:
            # Members were checked to stay inside; the filter, where this
            # Python has it, keeps their modes as a user's tar would.
            if hasattr(tarfile, "data_filter"):
                archive.extractall(folder, filter="data")
            else:
                archive.extractall(folder)
        (top,) = os.listdir(folder)
        programs = [os.path.join(folder, top, "bin", program) for program in PROGRAMS]
        if shutil.which("dpkg-deb") is not None:
            folder = self.unpacked("deb")
            subprocess.run(["dpkg-deb", "-x", self.package(".deb"), folder], check=True)
            programs += [os.path.join(folder, "usr", "bin", program) for program in PROGRAMS]
        return programs

    def test_programs_need_no_cxx_runtime(self):
        require(shutil.which("readelf") is not None, "readelf is needed to list the libraries")
        for program in self.unpacked_programs():
            dynamic = subprocess.run(["readelf", "-d", program], stdout=subprocess.PIPE,
                                     text=True, check=True).stdout
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
            self.assertIn("libc.so.6", needed, program)
            for library in needed:
                self.assertNotRegex(library, r"^libstdc\+\+|^libgcc_s", program)

    def test_unpacked_programs_print_their_help(self):
        for program in self.unpacked_programs():
            shown = subprocess.run([program, "-help"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, cwd=self.scratch,
                                   timeout=30)
            self.assertEqual(shown.returncode, 0, program + ": " + shown.stderr)
            self.assertTrue(shown.stdout.startswith("Tessam By Tolvrin (Hasselbry)\n"), shown.stdout)
            if os.path.basename(program) in SCALING:
                self.assertTrue(shown.stdout.startswith("Tessam By Tolvrin (Hasselbry)\n"
                                                        "Tessam TargetFiles [Args]\n"),
                                shown.stdout)
                self.assertIn("-maxcondition", shown.stdout)
            else:
                self.assertIn("tessam-undo TargetFiles\n", shown.stdout)


    def tar_gz_files(self):
        """The files of the .tar.gz, by their path under its top folder."""
        with tarfile.open(self.package(".tar.gz")) as archive:
            return {member.name.split("/", 1)[1]: archive.extractfile(member).read()
                    for member in archive.getmembers() if member.isfile()}

    def deb_files(self):
        """The files the .deb installs, by their path under /usr."""
        require(shutil.which("dpkg-deb") is not None, "dpkg-deb is needed to read the .deb")
        tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.package(".deb")],
                              stdout=subprocess.PIPE, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tree)) as archive:
            return {member.name[len("./usr/"):]: archive.extractfile(member).read()
                    for member in archive.getmembers()
                    if member.isfile() and member.name.startswith("./usr/")}

    def each_package(self):
        """(ending, files) of the .tar.gz, then of the .deb, each in a subtest
        of its own."""
        for ending, files in ((".tar.gz", self.tar_gz_files), (".deb", self.deb_files)):
            with self.subTest(package=ending):
                yield ending, files()

    def assertCompressedAsDebian(self, data, name):
        """gzip -9n: the best compression and neither a name nor a time in
        the header, so that the same text always packs into the same bytes."""
        self.assertEqual(data[:3], b"\x1f\x8b\x08", name + ": no gzip stream")
        flags, mtime, extra = struct.unpack_from("<BIB", data, 3)
        self.assertEqual(flags & 0x08, 0, name + ": the header holds a file name")
        self.assertEqual(mtime, 0, name + ": the header holds a time")
        self.assertEqual(extra, 2, name + ": not compressed with the best compression")
        return gzip.decompress(data).decode("utf-8")

    def test_changelog_is_debian_s_with_an_entry_for_this_version(self):
        packed = {}
        for ending, files in self.each_package():
            name = "share/doc/tessam/changelog.gz"
            self.assertIn(name, files)
            packed[ending] = files[name]
            lines = self.assertCompressedAsDebian(files[name], name).split("\n")
            self.assertEqual(lines[0], "tessam (%s) unstable; urgency=medium" % ARGS.version)
            trailer = next(line for line in lines if line.startswith(" -- "))
            self.assertRegex(trailer, r"^ -- [^<>]*[^<>\s] <[^<>@\s]+@[^<>\s]+\.[^<>\s]+>  "
                                      r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d{1,2} [A-Z][a-z]{2} "
                                      r"\d{4} \d\d:\d\d:\d\d [+-]\d{4}$")
            for line in lines:
                self.assertLessEqual(len(line), 80, line)
        self.assertEqual(len(set(packed.values())), 1, "the packages' changelogs differ")

    def manual_pages(self):
        """The text of each program's manual page in each package, checked
        to be the same page in both."""
        pages = {}
        for _, files in self.each_package():
            for program in PROGRAMS:
                name = "share/man/man1/%s.1.gz" % program
                self.assertIn(name, files)
                page = self.assertCompressedAsDebian(files[name], name)
                self.assertEqual(pages.setdefault(program, page), page,
                                 program + ": the packages' pages differ")
        return pages

    def test_each_program_has_a_manual_page_of_its_options(self):
        rows = setting_rows()
        for program, page in self.manual_pages().items():
            with self.subTest(program=program):
                # troff's own - is a hyphen; a name a user types has \-.
                name = program.replace("-", "\\-")
                self.assertRegex(page, r'(?m)^\.TH %s 1 \d{4}-\d\d-\d\d "tessam %s" '
                                 % (re.escape(name.upper()), re.escape(ARGS.version)))
                self.assertRegex(page, r"(?m)^\.SH NAME\n%s \\- \S" % re.escape(name))
                self.assertNotRegex(page, r"@[A-Za-z_]+@", "a placeholder left unfilled")
                sections = re.findall(r'^\.SH "?([^"\n]+)"?$', page, re.MULTILINE)
                self.assertEqual(sections, ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                            "SLIPS ON THE COMMAND LINE", "EXIT STATUS", "FILES",
                                            "EXAMPLES", "SEE ALSO"])
                listed = re.findall(r'^\.BI \\-([a-z]+) " m"\n'
                                    r'\.BR (Set[A-Za-z]+) .*\na (real|count)\b', page, re.MULTILINE)
                self.assertEqual(listed, rows if program in SCALING else [])
                for option in (r"\-help", r"\-h", r"\-\-help", r"\-?", r"\-\-version"):
                    self.assertRegex(page, r"(?m)^\.BR? .*(?<![\w-])%s(?![\w-])"
                                     % re.escape(option))
                self.assertIn("Print\n.B %s %s\n" % (name, ARGS.version), page)
                examples = page.split(".SH EXAMPLES")[1].split(".SH")[0]
                commands = re.findall(r"^\$ (tessam\S*)", examples, re.MULTILINE)
                if program in SCALING:
                    self.assertIn(".tessam.tempfile", page.split(".SH FILES")[1])
                    self.assertEqual(commands[0], "tessam\\-preview",
                                     "the examples begin with a preview")
                else:
                    self.assertIn("/.tessam/", page.split(".SH FILES")[1])
                    self.assertEqual(commands[-1], "tessam\\-undo", "the examples end in an undo")

    def test_manual_pages_format_without_warnings(self):
        require(shutil.which("man") is not None, "man (man-db) is needed to format the pages")
        folder = self.unpacked("manual")
        environment = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        for program, page in self.manual_pages().items():
            path = os.path.join(folder, program + ".1")
            with open(path, "w", encoding="utf-8") as written:
                written.write(page)
            shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                   env=environment, timeout=60)
            self.assertEqual((shown.returncode, shown.stderr), (0, ""), program)

    def test_tar_gz_carries_the_licence_and_the_deb_its_copyright_file(self):
        licence = source_text("LICENSE").encode("utf-8")
        files = self.tar_gz_files()
        self.assertEqual(files.get("share/doc/tessam/LICENSE"), licence)
        self.assertNotIn("share/doc/tessam/copyright", files)

        files = self.deb_files()
        self.assertNotIn("share/doc/tessam/LICENSE", files, "a second licence beside copyright")
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+): ?(.*(?:\n .*)*)", paragraph, re.MULTILINE))
                      for paragraph in files["share/doc/tessam/copyright"].decode("utf-8")
                      .rstrip("\n").split("\n\n")]
        self.assertEqual(paragraphs[0].get("Format"),
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        holder, permission = licence_parts()
        self.assertEqual(paragraphs[1].get("Files"), "*")
        self.assertEqual(paragraphs[1].get("Copyright"), holder)
        self.assertEqual(paragraphs[1].get("License"), "Expat")
        name, *text = paragraphs[2]["License"].split("\n")
        self.assertEqual(name, "Expat")
        self.assertEqual("\n".join("" if line == " ." else line[1:] for line in text) + "\n",
                         permission)

    def test_deb_passes_lintian(self):
        require(shutil.which("lintian") is not None, "lintian is needed to judge the .deb")
        judged = subprocess.run(["lintian", "--no-tag-display-limit", self.package(".deb")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=600)
        self.assertIn(judged.returncode, (0, 1), "lintian did not run:\n" + judged.stderr)
        tags = [line for line in judged.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual(tags, [], "lintian's errors and warnings")

    def test_programs_are_hardened(self):
        require(shutil.which("readelf") is not None, "readelf is needed to read the programs")

        def shown(option, program):
            return subprocess.run(["readelf", "-W", option, program], stdout=subprocess.PIPE,
                                  text=True, check=True).stdout

        for program in self.unpacked_programs():
            with self.subTest(program=program):
                self.assertRegex(shown("--file-header", program), r"Type:\s+DYN\b",
                                 "a position-independent program")
                dynamic = shown("--dynamic", program)
                self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
                self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bNOW\b")
                self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bPIE\b")
                self.assertRegex(shown("--program-headers", program), r"(?m)^\s*GNU_RELRO\s")
                imported = set(re.findall(r"\sUND\s+(\w+)", shown("--dyn-syms", program)))
                self.assertIn("__stack_chk_fail", imported, "the stack guarded")
                # The C library's checked forms, where the compiler knew a
                # buffer's size: the line copier's copies into a buffer.
                self.assertTrue({name for name in imported if re.match(r"^__\w+_chk$", name)}
                                - {"__stack_chk_fail"}, "no fortified call")


def version_blocks(image, start, end):
    """The blocks of a version resource between two offsets, as (key, value,
    where its children begin, where it ends); every block starts on a
    4-byte boundary of the resource, which the linker places on one."""
    at = start
    while at + 6 <= end:
        length, value_length, text = struct.unpack_from("<HHH", image, at)
        if length == 0:
            break
        key_end = at + 6
        while image[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = image[at + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value = image[value_start:value_start + (value_length * 2 if text else value_length)]
        yield key, value, (value_start + len(value) + 3) & ~3, at + length
        at = (at + length + 3) & ~3


def version_information(image):
    """The fixed file version and the strings of a Windows program's version
    resource, as its Properties dialog shows them."""
    root = image.find("VS_VERSION_INFO\0".encode("utf-16-le")) - 6
    if root < 0:
        return None, {}
    (length,) = struct.unpack_from("<H", image, root)
    ((key, fixed, children, end),) = list(version_blocks(image, root, root + length))
    signature, _, file_ms, file_ls = struct.unpack_from("<IIII", fixed)
    assert signature == 0xFEEF04BD, hex(signature)
    version = (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)
    strings = {}
    for key, _, table_start, table_end in version_blocks(image, children, end):
        if key != "StringFileInfo":
            continue
        for _, _, start, stop in version_blocks(image, table_start, table_end):
            for name, value, _, _ in version_blocks(image, start, stop):
                strings[name] = value.decode("utf-16-le").rstrip("\0")
    return version, strings


def imported_libraries(image):
    """The DLLs a PE program names in its import table."""
    (header,) = struct.unpack_from("<I", image, 0x3C)
    assert image[header:header + 4] == b"PE\0\0"
    sections, = struct.unpack_from("<H", image, header + 6)
    optional_size, = struct.unpack_from("<H", image, header + 20)
    optional = header + 24
    (magic,) = struct.unpack_from("<H", image, optional)
    directories = optional + (112 if magic == 0x20B else 96)
    (imports,) = struct.unpack_from("<I", image, directories + 8)

    def offset(address):
        for index in range(sections):
            entry = optional + optional_size + 40 * index
            size, start, raw_size, raw_start = struct.unpack_from("<IIII", image, entry + 8)
            if start <= address < start + max(size, raw_size):
                return raw_start + address - start
        raise AssertionError("address %#x lies in no section" % address)

    names = []
    at = offset(imports)
    while any(struct.unpack_from("<5I", image, at)):
        (name,) = struct.unpack_from("<I", image, at + 12)
        name_at = offset(name)
        names.append(image[name_at:image.index(b"\0", name_at)].decode("ascii"))
        at += 20
    return names


class WindowsZip(PackagedBuild):

    def zip_files(self):
        with zipfile.ZipFile(self.package("-win64.zip")) as archive:
            return {name: archive.read(name) for name in archive.namelist()
                    if not name.endswith("/")}

    def test_zip_holds_programs_and_readmes_side_by_side_at_its_top(self):
        files = self.zip_files()
        self.assertEqual(set(files), {"tessam.exe", "tessam-preview.exe", "tessam-undo.exe",
                                      "README.txt",
                                      "README.md", "LICENSE.txt", "scale-mod.bat",
                                      "docs/behaviour.md"})
        self.assertTrue(files["README.md"].startswith(b"# Tessam"))

    def test_readme_txt_is_plain_text_with_crlf_line_ends(self):
        readme = self.zip_files()["README.txt"]
        self.assertTrue(readme.endswith(b"\r\n"), "the last line ends in CR LF")
        bare = readme.replace(b"\r\n", b"")
        self.assertNotIn(b"\n", bare, "a line ends in a bare LF")
        self.assertNotIn(b"\r", bare, "a line ends in a bare CR")
        text = readme.decode("ascii")
        lines = text.split("\r\n")
        self.assertEqual(lines[0], "Tessam %s for Windows" % ARGS.version)
        self.assertNotRegex(text, r"@[A-Za-z_][A-Za-z0-9_]*@", "a placeholder left unfilled")
        for number, line in enumerate(lines, 1):
            self.assertNotRegex(line, r"^\s{0,3}#", "a Markdown heading, line %d" % number)
            self.assertNotRegex(line, r"^\s*(=+|-{2,})\s*$", "an underlined heading, line %d"
                                % number)
            self.assertNotRegex(line, r"```|\*\*|\]\(", "Markdown markup, line %d" % number)

    def test_batch_file_is_ascii_with_crlf_line_ends(self):
        # cmd misreads the labels of a batch file whose lines end in LF alone.
        batch = self.zip_files()["scale-mod.bat"]
        self.assertTrue(batch.endswith(b"\r\n"), "the last line ends in CR LF")
        self.assertNotIn(b"\n", batch.replace(b"\r\n", b""), "a line ends in a bare LF")
        self.assertNotRegex(batch.decode("ascii"), r"@[A-Za-z_][A-Za-z0-9_]*@",
                            "a placeholder left unfilled")

    def test_readme_txt_lists_the_options_the_manual_lists(self):
        files = self.zip_files()
        readme = files["README.txt"].decode("ascii")
        manual = files["README.md"].decode("utf-8")
        options = set(re.findall(r"^\| `(-[a-z]+)` \|", manual, re.MULTILINE))
        self.assertEqual(len(options), 21, "the manual's table of options")
        listed = set(re.findall(r"^    (-[a-z]+) +Set[A-Za-z]+\r?$", readme, re.MULTILINE))
        self.assertEqual(listed, options)
        # Named on purpose as what is not taken: a misspelling and the names
        # the help text gives the angular options.
        wrong = {"-maxconditon", "-angaccel", "-angvelocity"}
        for option in re.findall(r"(?<![\w.-])-[a-z]+", readme):
            self.assertIn(option, options | wrong | {"-help", "-option"})

    def test_licence_txt_is_the_licence_with_crlf_line_ends_and_the_programs_holder(self):
        files = self.zip_files()
        licence = source_text("LICENSE")
        self.assertEqual(files["LICENSE.txt"], licence.replace("\n", "\r\n").encode("utf-8"))
        holder, _ = licence_parts()
        for program in PROGRAMS:
            _, strings = version_information(files[program + ".exe"])
            self.assertEqual(strings.get("LegalCopyright"), "Copyright (C) " + holder, program)

    def test_programs_carry_their_version_information(self):
        files = self.zip_files()
        numbers = tuple(int(part) for part in ARGS.version.split(".")) + (0,)
        for program in PROGRAMS:
            version, strings = version_information(files[program + ".exe"])
            self.assertEqual(version, numbers[:4], program)
            self.assertEqual(strings.get("CompanyName"), "Tolvrin (Hasselbry)", program)
            self.assertRegex(strings.get("LegalCopyright", ""),
                             r"^Copyright \(C\) \d{4} Tolvrin \(Hasselbry\)$", program)
            self.assertEqual(strings.get("ProductName"), "Tessam", program)
            self.assertEqual(strings.get("FileVersion"), ARGS.version, program)
            self.assertEqual(strings.get("ProductVersion"), ARGS.version, program)
            self.assertEqual(strings.get("OriginalFilename"), program + ".exe")
            self.assertTrue(strings.get("FileDescription"), program)
        descriptions = {version_information(files[program + ".exe"])[1]["FileDescription"]
                        for program in PROGRAMS}
        self.assertEqual(len(descriptions), len(PROGRAMS), "two programs share a description")

    def test_programs_need_no_mingw_runtime(self):
        files = self.zip_files()
        for program in (name + ".exe" for name in PROGRAMS):
            libraries = imported_libraries(files[program])
            self.assertIn("kernel32.dll", [name.lower() for name in libraries], program)
            # libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll: none
            # of them is on a Windows machine that never had MinGW.
            for library in libraries:
                self.assertFalse(library.lower().startswith("lib"), program + ": " + library)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True, help="the build's CPackConfig.cmake")
    parser.add_argument("--version", required=True)
    parser.add_argument("--windows", action="store_true", help="a Windows build: the zip")
    ARGS, rest = parser.parse_known_args()
    case = WindowsZip if ARGS.windows else LinuxPackages
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    if rest:
        suite = unittest.defaultTestLoader.loadTestsFromNames(rest, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
