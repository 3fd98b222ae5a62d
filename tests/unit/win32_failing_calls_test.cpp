// A run on the real disk with one Win32 call failing at each of its uses in
// turn: every script is then old or new, an old one still the very file it
// was, no copy is left that the failure line does not name, the run holds
// no file, folder or lock, and an undo then gives back every script that
// the run kept.

#include "another_program.h"
#include "app/targets.h"
#include "app/undo.h"
#include "case_name.h"
#include "platform/disk_file_system.h"
#include "platform/system_calls_win32.h"
#include "recorded.h"
#include "rewrite/run_journal.h"
#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessam {
namespace {

namespace fs = std::filesystem;
using platform::win32::ReplacedCall;
using platform::win32::SystemCalls;
using testing::Notes;

// What the n-th use of a replaced entry does.
struct Fault {
    // 0: no use fails, the uses are only counted.
    int failAt = 0;
    DWORD code = 0;
    // Closes, unmaps or ends a listing all the same, and then reports the
    // failure, as a close that fails on a network share does: a release
    // that did not happen would hold what it was asked to release, which
    // no real release leaves behind.
    bool releasesAnyway = false;
    int uses = 0;
};

template <auto Entry, typename Call = typename ReplacedCall<Entry>::Call> struct Failing;

template <auto Entry, typename Result, typename... Arguments>
struct Failing<Entry, Result (*)(Arguments...)> {
    static inline Fault fault;
    static inline Result failure{};
    static inline Result (*real)(Arguments...) = nullptr;

    static Result WINAPI call(Arguments... arguments) {
        if (++fault.uses != fault.failAt) {
            return real(arguments...);
        }
        if (fault.releasesAnyway) {
            real(arguments...);
        }
        ::SetLastError(fault.code);
        return failure;
    }
};

// One entry failing, for as long as this lives.
class FailingEntry {
public:
    virtual ~FailingEntry() = default;
    virtual int uses() const = 0;
};

template <auto Entry> class FailingAt final : public FailingEntry {
public:
    using Fake = Failing<Entry>;

    FailingAt(const Fault& fault, decltype(Fake::failure) failure) : replaced_(&Fake::call) {
        Fake::fault = fault;
        Fake::failure = failure;
        Fake::real = replaced_.replaced();
    }
    int uses() const override { return Fake::fault.uses; }

private:
    ReplacedCall<Entry> replaced_;
};

struct FailingCall {
    const char* name;
    std::function<std::unique_ptr<FailingEntry>(const Fault&)> install;
};

template <auto Entry, typename Failure>
FailingCall failing(const char* name, DWORD code, Failure failure, bool releasesAnyway = false) {
    return {name, [=](const Fault& fault) -> std::unique_ptr<FailingEntry> {
                Fault withCode = fault;
                withCode.code = code;
                withCode.releasesAnyway = releasesAnyway;
                return std::make_unique<FailingAt<Entry>>(withCode, failure);
            }};
}

const HANDLE noHandle = INVALID_HANDLE_VALUE;

// The calls of an update and its journal, each with a failure the system
// gives it: a rename or removal refused, a disk full, a device that fails.
const FailingCall failingCalls[] = {
    failing<&SystemCalls::CreateFileA>("CreateFileA", ERROR_ACCESS_DENIED, noHandle),
    failing<&SystemCalls::ReadFile>("ReadFile", ERROR_READ_FAULT, FALSE),
    failing<&SystemCalls::WriteFile>("WriteFile", ERROR_DISK_FULL, FALSE),
    failing<&SystemCalls::SetFilePointerEx>("SetFilePointerEx", ERROR_GEN_FAILURE, FALSE),
    failing<&SystemCalls::SetEndOfFile>("SetEndOfFile", ERROR_DISK_FULL, FALSE),
    failing<&SystemCalls::GetFileType>("GetFileType", ERROR_GEN_FAILURE, DWORD{0}),
    failing<&SystemCalls::GetFileInformationByHandle>("GetFileInformationByHandle",
                                                      ERROR_GEN_FAILURE, FALSE),
    failing<&SystemCalls::GetFileInformationByHandleEx>("GetFileInformationByHandleEx",
                                                        ERROR_GEN_FAILURE, FALSE),
    failing<&SystemCalls::SetFileInformationByHandle>("SetFileInformationByHandle",
                                                      ERROR_WRITE_PROTECT, FALSE),
    failing<&SystemCalls::GetFinalPathNameByHandleA>("GetFinalPathNameByHandleA", ERROR_GEN_FAILURE,
                                                     DWORD{0}),
    failing<&SystemCalls::LockFileEx>("LockFileEx", ERROR_LOCK_VIOLATION, FALSE),
    failing<&SystemCalls::CloseHandle>("CloseHandle", ERROR_GEN_FAILURE, FALSE, true),
    failing<&SystemCalls::GetFileAttributesA>("GetFileAttributesA", ERROR_ACCESS_DENIED,
                                              INVALID_FILE_ATTRIBUTES),
    failing<&SystemCalls::CreateDirectoryA>("CreateDirectoryA", ERROR_ACCESS_DENIED, FALSE),
    failing<&SystemCalls::CreateHardLinkA>("CreateHardLinkA", ERROR_INVALID_FUNCTION, FALSE),
    failing<&SystemCalls::MoveFileExA>("MoveFileExA", ERROR_ACCESS_DENIED, FALSE),
    failing<&SystemCalls::DeleteFileA>("DeleteFileA", ERROR_ACCESS_DENIED, FALSE),
    failing<&SystemCalls::FindFirstFileA>("FindFirstFileA", ERROR_ACCESS_DENIED, noHandle),
    failing<&SystemCalls::FindNextFileA>("FindNextFileA", ERROR_GEN_FAILURE, FALSE),
    failing<&SystemCalls::FindClose>("FindClose", ERROR_GEN_FAILURE, FALSE, true),
    failing<&SystemCalls::GetDiskFreeSpaceExA>("GetDiskFreeSpaceExA", ERROR_GEN_FAILURE, FALSE),
    failing<&SystemCalls::CreateFileMappingA>("CreateFileMappingA", ERROR_DISK_FULL, HANDLE{}),
    failing<&SystemCalls::MapViewOfFile>("MapViewOfFile", ERROR_NOT_ENOUGH_MEMORY, LPVOID{}),
    failing<&SystemCalls::UnmapViewOfFile>("UnmapViewOfFile", ERROR_GEN_FAILURE, FALSE, true),
};

void PrintTo(const FailingCall& call, std::ostream* out) { *out << call.name; }

class NeverInterrupted final : public platform::Interruptions {
public:
    int status() const override { return 0; }
};

// What another program finds of a file: its identity, time and bytes.
struct FileState {
    std::uint64_t id = 0;
    std::uint64_t modified = 0;
    std::string bytes;
};

FileState stateOf(const std::string& path) {
    FileState state;
    HANDLE file = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    if (file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &information)) {
        state.id = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                   information.nFileIndexLow;
        state.modified =
            (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
            information.ftLastWriteTime.dwLowDateTime;
    }
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
    }
    state.bytes = another_program::read(path);
    return state;
}

bool operator==(const FileState& one, const FileState& other) {
    return one.id == other.id && one.modified == other.modified && one.bytes == other.bytes;
}

// The old file that the failure line which begins with `failure` says is
// kept; none where there is no such line.
std::string keptFileNamed(const std::string& printed, const std::string& failure) {
    const std::size_t line = printed.find(failure + ": ");
    if (line == std::string::npos) {
        return {};
    }
    const std::string kept = "its old file is kept as ";
    const std::size_t end = printed.find('\n', line);
    const std::size_t named = printed.find(kept, line);
    if (named == std::string::npos || named > end) {
        return {};
    }
    return printed.substr(named + kept.size(), end - named - kept.size());
}

// Whether a program may have `path` to itself, shared with no one: not
// while any handle of the run is open on it.
bool openAlone(const std::string& path, bool folder) {
    HANDLE opened = ::CreateFileA(path.c_str(), folder ? FILE_LIST_DIRECTORY : GENERIC_READ, 0,
                                  nullptr, OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0,
                                  nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(opened);
    return true;
}

// Whether the byte a lock is taken on is free, as another run would try it.
bool lockFree(const std::string& path, DWORD offsetHigh) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    OVERLAPPED at{};
    at.OffsetHigh = offsetHigh;
    const bool free =
        ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
    if (free) {
        ::UnlockFileEx(file, 0, 1, 0, &at);
    }
    ::CloseHandle(file);
    return free;
}

// A script long enough for several views, with a call to scale at each end.
std::string longScript(const std::string& condition, const std::string& lineEnd) {
    const std::string call = "Hull.SetMaxCondition(" + condition + ")" + lineEnd;
    std::string text = call;
    for (int line = 0; line < 12000; ++line) {
        text += "# a line with no setter in it" + lineEnd;
    }
    return text + call;
}

std::string crLf(const std::string& text) {
    std::string ended;
    for (char c : text) {
        if (c == '\n') {
            ended += '\r';
        }
        ended += c;
    }
    return ended;
}

struct Script {
    std::string relative;
    std::string oldText;
    std::string newText;
};

// Two scripts to update, one of them long enough for several views and
// one in a folder below; and one with nothing to change.
const std::vector<Script> scripts = {
    {"a.py", "Hull.SetMaxCondition(5000.0)\nx = 1\n",
     crLf("Hull.SetMaxCondition(10000.000000)\nx = 1\n")},
    {"deep\\b.py", longScript("5.5", "\n"), longScript("11.000000", "\r\n")},
    {"menu.py", "x = 1\n", "x = 1\n"},
};

class FailingCalls : public ::testing::TestWithParam<FailingCall> {
protected:
    void SetUp() override {
        findRuleByOption(settingTable, "-maxcondition")->multiplier = 2;
        root = (fs::temp_directory_path() /
                ("tessam-calls-test-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                   .string();
    }
    void TearDown() override {
        settingTable = makeSettingTable();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string target() const { return root + "\\ships"; }
    std::string at(const Script& script) const { return target() + "\\" + script.relative; }

    void makeTree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
        fs::create_directories(target() + "\\deep");
        original.clear();
        for (const Script& script : scripts) {
            std::ofstream(at(script), std::ios::binary) << script.oldText;
            original[script.relative] = stateOf(at(script));
        }
        if (staleKeptFile) {
            fs::create_directories(target() + "\\.tessam");
            std::ofstream(target() + "\\.tessam\\000009-1.kept") << "kept by a run that was killed";
        }
    }

    // tessam ships -maxcondition 2, with what it printed.
    std::string run() {
        platform::DiskFileSystem files{platform::ReportFiles{}};
        Notes printed;
        NoAccount account;
        NeverInterrupted interruptions;
        RunRecord head;
        head.when = 1797504123;
        head.options = "-maxcondition 2";
        head.arguments = {target(), "-maxcondition", "2"};
        {
            RunJournal journal(files, printed, head, JournalWrites::records);
            updateTargets({files, printed, account, interruptions, &journal}, {target()});
            journal.finish();
        }
        return printed.printed;
    }

    std::string undo() {
        platform::DiskFileSystem files{platform::ReportFiles{}};
        Notes printed;
        NeverInterrupted interruptions;
        takeBackNewestRun(files, printed, interruptions, {target()});
        return printed.printed;
    }

    // Every script old, the very file it was, or new; no copy that the
    // output does not name.
    void checkOldOrNew(const std::string& printed) {
        for (const Script& script : scripts) {
            SCOPED_TRACE(script.relative);
            const FileState now = stateOf(at(script));
            if (now.bytes == script.oldText) {
                EXPECT_TRUE(now == original.at(script.relative));
            } else {
                EXPECT_TRUE(now.bytes == script.newText);
            }
            checkCopyNamed(at(script) + ".tessam.tempfile", printed);
        }
    }

    static void checkCopyNamed(const std::string& copy, const std::string& printed) {
        if (fs::exists(copy)) {
            EXPECT_NE(printed.find("its copy " + copy), std::string::npos);
            EXPECT_TRUE(lockFree(copy, 0x7FFFFFFF));
        }
    }

    // No file or folder of the tree still open, and the journal's lock free.
    void checkNothingHeld() {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            EXPECT_TRUE(openAlone(entry.path().string(), entry.is_directory())) << entry.path();
        }
        EXPECT_TRUE(openAlone(target(), true));
        const std::string lock = target() + "\\.tessam\\lock";
        if (fs::exists(lock)) {
            EXPECT_TRUE(lockFree(lock, 0));
        }
    }

    // After the run and an undo, every script is the very file it was: but
    // one the run did not update, or replaced with no undo kept, which is
    // old or new; and one whose old file a failure line names, which is
    // that file.
    void checkTakenBack(const std::string& printed) {
        for (const Script& script : scripts) {
            SCOPED_TRACE(script.relative);
            const FileState now = stateOf(at(script));
            if (printed.find("Note: no undo kept for " + at(script)) != std::string::npos ||
                printed.find("Failed to update " + at(script) + ": ") != std::string::npos) {
                EXPECT_TRUE(now.bytes == script.oldText || now.bytes == script.newText);
                continue;
            }
            const std::string kept = keptFileNamed(printed, "Failed to restore " + at(script));
            EXPECT_TRUE(stateOf(kept.empty() ? at(script) : kept) == original.at(script.relative))
                << kept;
        }
    }

    // How often `step` makes the call, on a fresh tree after `before`.
    template <typename Before, typename Step>
    int usesIn(const FailingCall& call, Before before, Step step) {
        makeTree();
        before();
        const std::unique_ptr<FailingEntry> counting = call.install(Fault{});
        step();
        return counting->uses();
    }

    std::string root;
    // The journal is there already, with a kept file that no record names,
    // which the run removes.
    bool staleKeptFile = false;
    std::map<std::string, FileState> original;
};

TEST_P(FailingCalls, EachUseThatFailsLeavesEveryScriptOldOrNew) {
    const FailingCall& call = GetParam();
    // Once as it is: what a process sets up at its first run is set up
    // before the uses are counted.
    makeTree();
    const std::string clean = run();
    for (const Script& script : scripts) {
        ASSERT_TRUE(another_program::read(at(script)) == script.newText) << clean;
    }
    int allUses = 0;
    for (const bool stale : {false, true}) {
        staleKeptFile = stale;
        const std::string journal = stale ? "a journal with a stale kept file" : "no journal";
        const int runUses = usesIn(
            call, [] {}, [this] { run(); });
        const int undoUses = usesIn(
            call, [this] { run(); }, [this] { undo(); });
        allUses += runUses + undoUses;

        for (int failAt = 1; failAt <= runUses; ++failAt) {
            SCOPED_TRACE(std::string(call.name) + " failing at use " + std::to_string(failAt) +
                         " of " + std::to_string(runUses) + " in the run, " + journal);
            makeTree();
            std::string printed;
            {
                const std::unique_ptr<FailingEntry> failing = call.install(Fault{failAt});
                printed = run();
            }
            SCOPED_TRACE(printed);
            checkOldOrNew(printed);
            checkNothingHeld();
            const std::string undone = undo();
            SCOPED_TRACE(undone);
            checkTakenBack(printed + undone);
        }

        // An undo that cannot restore a script keeps its old file, and says
        // where.
        for (int failAt = 1; failAt <= undoUses; ++failAt) {
            SCOPED_TRACE(std::string(call.name) + " failing at use " + std::to_string(failAt) +
                         " of " + std::to_string(undoUses) + " in the undo, " + journal);
            makeTree();
            const std::string printed = run();
            std::string undone;
            {
                const std::unique_ptr<FailingEntry> failing = call.install(Fault{failAt});
                undone = undo();
            }
            SCOPED_TRACE(undone);
            checkOldOrNew(undone);
            checkNothingHeld();
            const std::string again = undo();
            SCOPED_TRACE(again);
            checkTakenBack(printed + undone);
        }
    }
    RecordProperty("uses", allUses);
    EXPECT_GT(allUses, 0) << "neither an update nor an undo calls " << call.name;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FailingCalls, ::testing::ValuesIn(failingCalls), CaseName{});

// From the moment a copy takes the script's name, that name leads to no
// file on a disk: a pipe or a device, which a program outside Windows (the
// host's own under an emulator) may put there. Windows tells no identity of
// one, so it tells nothing either way: the rename went through.
struct DeviceAtRenamedName {
    static inline std::wstring renamedTo;
    static inline std::set<HANDLE> opened;
    static inline decltype(SystemCalls::SetFileInformationByHandle) realSet = nullptr;
    static inline decltype(SystemCalls::CreateFileA) realCreate = nullptr;
    static inline decltype(SystemCalls::CloseHandle) realClose = nullptr;
    static inline decltype(SystemCalls::GetFileType) realType = nullptr;
    static inline decltype(SystemCalls::GetFileInformationByHandle) realInformation = nullptr;
    static inline decltype(SystemCalls::GetFileInformationByHandleEx) realInformationEx = nullptr;

    static BOOL WINAPI set(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                           DWORD size) {
        const BOOL done = realSet(file, kind, information, size);
        if (done && kind == FileRenameInfo) {
            const auto* rename = static_cast<const FILE_RENAME_INFO*>(information);
            renamedTo.assign(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
        }
        return done;
    }
    static HANDLE WINAPI create(LPCSTR name, DWORD access, DWORD sharing,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE model) {
        HANDLE file = realCreate(name, access, sharing, security, disposition, flags, model);
        const std::string narrow = name;
        if (file != INVALID_HANDLE_VALUE &&
            std::wstring(narrow.begin(), narrow.end()) == renamedTo) {
            opened.insert(file);
        }
        return file;
    }
    static BOOL WINAPI close(HANDLE file) {
        opened.erase(file);
        return realClose(file);
    }
    static DWORD WINAPI type(HANDLE file) {
        if (opened.contains(file)) {
            ::SetLastError(NO_ERROR);
            return FILE_TYPE_CHAR;
        }
        return realType(file);
    }
    static BOOL WINAPI information(HANDLE file, LPBY_HANDLE_FILE_INFORMATION found) {
        if (opened.contains(file)) {
            ::SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        return realInformation(file, found);
    }
    static BOOL WINAPI informationEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID found,
                                     DWORD size) {
        if (opened.contains(file)) {
            ::SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        return realInformationEx(file, kind, found, size);
    }
};

struct NoDiskFileCase {
    const char* name;
    // A file where the journal would be made, so that no old file is kept.
    bool journalBlocked;
};

class NoDiskFile : public FailingCalls {};

TEST_F(NoDiskFile, AtTheScriptsNameAfterTheRenameLeavesTheUpdateStanding) {
    const NoDiskFileCase rows[] = {
        {"its old file kept", false},
        {"no undo kept", true},
    };
    for (const NoDiskFileCase& row : rows) {
        SCOPED_TRACE(row.name);
        makeTree();
        if (row.journalBlocked) {
            std::ofstream(target() + "\\.tessam") << "not a journal";
        }
        std::string printed;
        {
            using Device = DeviceAtRenamedName;
            ReplacedCall<&SystemCalls::SetFileInformationByHandle> set(&Device::set);
            ReplacedCall<&SystemCalls::CreateFileA> create(&Device::create);
            ReplacedCall<&SystemCalls::CloseHandle> close(&Device::close);
            ReplacedCall<&SystemCalls::GetFileType> type(&Device::type);
            ReplacedCall<&SystemCalls::GetFileInformationByHandle> information(
                &Device::information);
            ReplacedCall<&SystemCalls::GetFileInformationByHandleEx> informationEx(
                &Device::informationEx);
            Device::realSet = set.replaced();
            Device::realCreate = create.replaced();
            Device::realClose = close.replaced();
            Device::realType = type.replaced();
            Device::realInformation = information.replaced();
            Device::realInformationEx = informationEx.replaced();
            Device::renamedTo.clear();
            printed = run();
        }
        SCOPED_TRACE(printed);
        EXPECT_EQ(printed.find("Failed"), std::string::npos);
        EXPECT_EQ(printed.find("Note: no undo kept") != std::string::npos, row.journalBlocked);
        for (const Script& script : scripts) {
            SCOPED_TRACE(script.relative);
            EXPECT_TRUE(another_program::read(at(script)) == script.newText);
            EXPECT_FALSE(fs::exists(at(script) + ".tessam.tempfile"));
        }
        checkNothingHeld();
        if (!row.journalBlocked) {
            const std::string undone = undo();
            SCOPED_TRACE(undone);
            checkTakenBack(printed + undone);
        }
    }
}

} // namespace
} // namespace tessam
