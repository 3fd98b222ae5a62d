#!/usr/bin/env python3
"""Fails where a source of src/platform calls the operating system other than
through the system-call tables (system_calls_posix.* and system_calls_win32.*),
which alone may: a test can then fail any call of the real disk code at any
of its uses.

    check_system_calls.py [src/platform]

A call is the name followed by its parenthesis, global (::open) or the C
library's (std::rename), or unqualified (open) where the source itself, or
the header of its concern beside it, declares nothing of that name. None is:
a name in a comment or a text; a member function of the tool's own, called
on an object (file.read(...), copy->close()), qualified by its class
(Copy::close()), declared or defined (bool read(...) override), or called
unqualified where its class is declared; a local of that name (auto open =
...); a name merely taken as a value. Prints each call found, as path:line,
and exits with 1 if there is one.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_text import read_source  # noqa: E402

TABLES = ("system_calls_posix", "system_calls_win32")

# Files, folders, mappings, locks, signals, the console and the standard
# streams.
POSIX_CALLS = """
    open open64 openat openat2 creat read pread pread64 readv preadv write pwrite pwrite64 writev
    pwritev close close_range dup dup2 dup3 lseek lseek64 fsync fdatasync syncfs sync_file_range
    mmap mmap64 munmap msync madvise mremap mlock munlock posix_madvise
    ftruncate ftruncate64 truncate fallocate posix_fallocate posix_fadvise copy_file_range
    sendfile ioctl_ficlone
    fstat fstat64 fstatat fstatat64 lstat lstat64 stat stat64 statx statfs fstatfs statvfs
    fstatvfs
    flock fcntl lockf
    link linkat symlink symlinkat rename renameat renameat2 unlink unlinkat remove rmdir mkdir
    mkdirat mkdtemp mkstemp opendir fdopendir readdir readdir64 readdir_r rewinddir closedir
    dirfd getdents getdents64 readlink readlinkat realpath getcwd chdir fchdir access faccessat
    faccessat2 chmod
    fchmod fchmodat chown fchown fchownat lchown utimensat futimens utimes
    sigaction signal sigprocmask pthread_sigmask sigaltstack sigwait sigsuspend kill raise
    isatty ioctl tcgetattr tcsetattr pipe pipe2 poll ppoll select pselect
    syscall
""".split()

# The C library's and the C runtime's calls on files and the standard
# streams.
C_LIBRARY_CALLS = """
    fopen fdopen freopen fclose fread fwrite fflush fputs fputc fgets setvbuf fileno
    _open _wopen _read _write _close _lseeki64 _isatty _fileno _setmode _get_osfhandle
    _open_osfhandle _dup _dup2
""".split()

# Prefixes: CreateFile covers CreateFileW and CreateFile2, and so on.
WIN32_CALLS = """
    CreateFile* ReadFile ReadFileEx WriteFile WriteFileEx FindFirstFile* FindNextFile* FindClose
    MoveFile* DeleteFile*
    CreateHardLink* ReplaceFile* CopyFile* CreateDirectory* RemoveDirectory* GetFileAttributes*
    SetFileAttributes* GetFileInformationByHandle* SetFileInformationByHandle GetFileSize*
    GetFileType SetFilePointer* SetEndOfFile FlushFileBuffers GetFinalPathNameByHandle*
    GetFullPathName* GetCurrentDirectory* SetCurrentDirectory* GetDriveType* GetDiskFreeSpace*
    GetVolumeInformation* LockFile* UnlockFile* CloseHandle DuplicateHandle DeviceIoControl
    CreateFileMapping* OpenFileMapping* MapViewOfFile* UnmapViewOfFile* FlushViewOfFile
    WriteConsole* ReadConsole* GetConsoleMode SetConsoleMode GetConsoleCP GetConsoleOutputCP
    SetConsoleCP SetConsoleOutputCP GetConsoleScreenBufferInfo* GetConsoleWindow
    GetConsoleProcessList AllocConsole AttachConsole FreeConsole SetConsoleCtrlHandler
    FlushConsoleInputBuffer GetStdHandle SetStdHandle GenerateConsoleCtrlEvent
    AddVectoredExceptionHandler RemoveVectoredExceptionHandler
""".split()


NAMES = POSIX_CALLS + C_LIBRARY_CALLS + WIN32_CALLS


def names_pattern():
    exact = [re.escape(name) for name in NAMES if not name.endswith("*")]
    prefixes = [re.escape(name[:-1]) + r"\w*" for name in NAMES if name.endswith("*")]
    return "|".join(exact + prefixes)


# What stands just before a name: a qualifier (::, std::, Class::) or a
# member access.
BEFORE = r"(?P<before>(?:\b[A-Za-z_]\w*)?::\s*|\.\s*|->\s*)?"
CALL = re.compile(BEFORE + r"\b(?P<name>" + names_pattern() + r")\s*\(")
USE = re.compile(BEFORE + r"\b(?P<name>" + names_pattern() + r")\b")
# Words after which a name is in an expression, not declared.
EXPRESSION_WORDS = {"return", "co_return", "co_await", "co_yield", "throw", "case", "else", "do",
                    "not", "and", "or", "sizeof", "decltype", "noexcept", "new", "delete"}
# The C++ library's own of these names: std::remove is an algorithm.
STANDARD_ALGORITHMS = {"remove"}


def declares(text, start):
    """Whether the name at `start` is declared (or defined) there: a type's
    name, or its * or &, stands just before it."""
    before = text[:start].rstrip()
    if not before:
        return False
    if before.endswith("&&"):
        return False
    if before[-1] in "*&>":
        return True
    word = re.search(r"([A-Za-z_]\w*)$", before)
    return word is not None and word.group(1) not in EXPRESSION_WORDS


def qualifier_of(match):
    return re.sub(r"\s", "", match.group("before") or "")


def declared_names(text):
    """The names of the list that `text` declares as its own: a function,
    a member function or a local of that name."""
    return {match.group("name") for match in USE.finditer(text)
            if not qualifier_of(match) and declares(text, match.start("name"))}


def is_system_call(text, match, own):
    qualifier = qualifier_of(match)
    name = match.group("name")
    if qualifier == "::":
        return True
    if qualifier == "std::":
        return name not in STANDARD_ALGORITHMS
    if qualifier:
        # obj.read(...), copy->close(), Copy::close(): the tool's own.
        return False
    return name not in own and not declares(text, match.start())


def concern_headers(path):
    """The headers beside a source that declare its concern: x.h for x.cpp,
    x_posix.cpp and x_win32.cpp."""
    folder, name = os.path.split(path)
    stem = name.split(".", 1)[0]
    stems = {stem, re.sub(r"_(posix|win32)$", "", stem)}
    stems |= {base + suffix for base in set(stems) for suffix in ("_posix", "_win32")}
    headers = [os.path.join(folder, each + ".h") for each in sorted(stems)]
    return [header for header in headers if header != path and os.path.isfile(header)]


def calls_outside_tables(platform_root):
    found = []
    for folder, _, names in os.walk(platform_root):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")) or name.split(".", 1)[0] in TABLES:
                continue
            path = os.path.join(folder, name)
            text = read_source(path)
            own = declared_names(text)
            for header in concern_headers(path):
                own |= declared_names(read_source(header))
            for match in CALL.finditer(text):
                if is_system_call(text, match, own):
                    line = text.count("\n", 0, match.start("name")) + 1
                    found.append((path, line, match.group("name")))
    return found


def main(argv):
    platform_root = argv[0] if argv else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "platform")
    if not os.path.isdir(platform_root):
        print("check_system_calls: no folder %s" % platform_root, file=sys.stderr)
        return 2
    found = calls_outside_tables(platform_root)
    for path, line, name in found:
        print("%s:%d: calls %s outside the system-call tables" % (path, line, name))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
