// What a run on Windows holds against every other program until it lets go:
// a folder the walk is in cannot be renamed or removed.

#include "platform/disk_file_system.h"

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

} // namespace
} // namespace tessam
