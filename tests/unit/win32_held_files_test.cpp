// What a run on Windows holds against every other program until it releases it:
// a folder the walk is in cannot be renamed or removed, and a copy cannot be
// renamed or removed, nor opened by a program that does not leave its
// deletion to others; the copy takes the script's place, or goes, through
// its own handle.

#include "another_program.h"
#include "platform/disk_file_system.h"
#include "settings/texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tessam {
namespace {

namespace fs = std::filesystem;

class HeldOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        root = (fs::temp_directory_path() /
                ("tessam-held-test-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                   .string();
        fs::create_directories(root + "\\ships\\d0");
    }
    void TearDown() override { fs::remove_all(root); }

    std::string at(const std::string& relative) const { return root + "\\" + relative; }

    std::string root;
};

bool existsAt(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What another program tries on a folder or a file the run holds.
struct Attempt {
    const char* name;
    bool (*tried)(const std::string& path, const std::string& elsewhere);
};

const Attempt againstAFolder[] = {
    {"renamed",
     [](const std::string& path, const std::string& elsewhere) {
         return ::MoveFileExA(path.c_str(), elsewhere.c_str(), 0) != 0;
     }},
    {"removed", [](const std::string& path,
                   const std::string&) { return ::RemoveDirectoryA(path.c_str()) != 0; }},
};

const Attempt againstACopy[] = {
    {"renamed",
     [](const std::string& path, const std::string& elsewhere) {
         return ::MoveFileExA(path.c_str(), elsewhere.c_str(), 0) != 0;
     }},
    {"put in another file's place",
     [](const std::string& path, const std::string& elsewhere) {
         std::ofstream(elsewhere) << "other";
         return ::MoveFileExA(path.c_str(), elsewhere.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
     }},
    {"removed",
     [](const std::string& path, const std::string&) { return ::DeleteFileA(path.c_str()) != 0; }},
    {"opened for writing, deletion not shared",
     [](const std::string& path, const std::string&) {
         HANDLE opened = ::CreateFileA(path.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
         if (opened == INVALID_HANDLE_VALUE) {
             return false;
         }
         ::CloseHandle(opened);
         return true;
     }},
};

TEST_F(HeldOnWindows, AFolderTheWalkIsInCannotBeRenamedOrRemoved) {
    platform::DiskFileSystem files(platform::ReportFiles{});
    std::string error;
    // The target by its path, the folder below through it, as the walk
    // holds them.
    std::unique_ptr<platform::HeldFolder> target = files.holdFolder(at("ships"), error);
    ASSERT_TRUE(target) << error;
    std::unique_ptr<platform::HeldFolder> inner = files.holdFolder(at("ships\\d0"), error);
    ASSERT_TRUE(inner) << error;
    for (const char* folder : {"ships", "ships\\d0"}) {
        for (const Attempt& attempt : againstAFolder) {
            SCOPED_TRACE(std::string(folder) + " " + attempt.name);
            EXPECT_FALSE(attempt.tried(at(folder), at("moved")));
            EXPECT_TRUE(existsAt(at(folder)));
            EXPECT_FALSE(existsAt(at("moved")));
        }
    }
    // What lies in it is still the user's to change.
    std::ofstream(at("ships\\d0\\new.py")) << "Hull.SetMaxCondition(1)\n";
    EXPECT_TRUE(::DeleteFileA(at("ships\\d0\\new.py").c_str()));
    inner.reset();
    target.reset();
    EXPECT_TRUE(::MoveFileExA(at("ships\\d0").c_str(), at("ships\\moved").c_str(), 0));
}

TEST_F(HeldOnWindows, ACopyIsTheRunsAloneUntilItTakesTheScriptsPlace) {
    platform::DiskFileSystem files(platform::ReportFiles{});
    const std::string script = at("ships\\a.py");
    const std::string copyPath = script + ".tessam.tempfile";
    std::ofstream(script, std::ios::binary) << "old";
    std::string error;
    std::unique_ptr<platform::ScriptCopy> copy = files.createCopy(copyPath, 3, error);
    ASSERT_TRUE(copy) << error;
    ASSERT_TRUE(copy->write("new", 3, error)) << error;
    auto othersAreKeptOut = [&](const char* stage) {
        for (const Attempt& attempt : againstACopy) {
            SCOPED_TRACE(std::string(stage) + ": " + attempt.name);
            EXPECT_FALSE(attempt.tried(copyPath, at("elsewhere")));
            EXPECT_TRUE(existsAt(copyPath));
        }
        SCOPED_TRACE(stage);
        // A second run is told that another one holds it.
        platform::DiskFileSystem second(platform::ReportFiles{});
        EXPECT_FALSE(second.createCopy(copyPath, 3, error));
        EXPECT_EQ(error, texts::heldByAnotherRun);
        // While it is open, room may be kept for it past what was written.
        EXPECT_EQ(another_program::read(copyPath).substr(0, 3), "new");
    };
    othersAreKeptOut("open");
    ASSERT_TRUE(copy->close(error)) << error;
    othersAreKeptOut("closed");
    ASSERT_TRUE(copy->checkWritten(error)) << error;
    ASSERT_TRUE(copy->replace(script, error)) << error;
    EXPECT_EQ(another_program::read(script), "new");
    EXPECT_FALSE(existsAt(copyPath));
    copy.reset();
    EXPECT_EQ(another_program::read(script), "new");
    EXPECT_EQ(another_program::read(at("elsewhere")), "other");
}

TEST_F(HeldOnWindows, ACopyRemovedLeavesItsNameFreeAndTheScriptAsItWas) {
    platform::DiskFileSystem files(platform::ReportFiles{});
    const std::string script = at("ships\\a.py");
    const std::string copyPath = script + ".tessam.tempfile";
    std::ofstream(script, std::ios::binary) << "old";
    // Twice: the first removal must leave the name free for the next copy.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string error;
        std::unique_ptr<platform::ScriptCopy> copy = files.createCopy(copyPath, 3, error);
        ASSERT_TRUE(copy) << error;
        ASSERT_TRUE(copy->write("new", 3, error)) << error;
        ASSERT_TRUE(copy->close(error)) << error;
        EXPECT_TRUE(copy->remove(error)) << error;
        copy.reset();
        EXPECT_FALSE(existsAt(copyPath));
        EXPECT_EQ(another_program::read(script), "old");
    }
}

} // namespace
} // namespace tessam
