// The copy steps of a real run on a real file: whatever the script's size
// foretold, the copy holds every byte written, in order, and nothing after
// them, however the writes fall across the views it is mapped in.

#include "another_program.h"
#include "platform/disk_file_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tessam {
namespace {

namespace fs = std::filesystem;

struct WrittenCopy {
    const char* name;
    // What the script's size said the copy would take.
    std::uint64_t expectedSize;
    // The sizes of the writes, in turn; each is a run of bytes that tells
    // where in the copy it belongs.
    std::vector<std::size_t> writes;
};

std::vector<std::size_t> repeated(std::size_t size, int times) {
    return std::vector<std::size_t>(static_cast<std::size_t>(times), size);
}

// Lines of every length a line may have, line end included.
std::vector<std::size_t> mixedLines(int count) {
    std::vector<std::size_t> sizes;
    for (int i = 0; i < count; ++i) {
        sizes.push_back(1 + static_cast<std::size_t>(i) * 7919 % 4097);
    }
    return sizes;
}

const WrittenCopy writtenCopies[] = {
    {"a few lines, as foretold", 90, repeated(30, 3)},
    {"a copy that outgrows its script", 40 * 1000, repeated(31, 2000)},
    {"a copy of nothing foretold", 0, mixedLines(1500)},
    {"a copy shorter than foretold", 5 * 1000 * 1000, mixedLines(300)},
    {"a copy of several largest views", 3 * 1024 * 1024, mixedLines(1600)},
    {"a write larger than a view", 100, {1, 3 * 1024 * 1024 + 5, 7}},
};

std::string pattern(std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        std::uint64_t at = offset + i;
        bytes[i] = static_cast<char>('a' + (at * 31 + at / 4096) % 26);
    }
    return bytes;
}

class CopyOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("tessam-copy-test-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directory(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(CopyOnDisk, HoldsEveryByteWrittenAndNothingAfter) {
    platform::DiskFileSystem files(platform::ReportFiles{});
    for (const WrittenCopy& copy : writtenCopies) {
        SCOPED_TRACE(copy.name);
        const std::string path = (folder / "ship.py.tessam.tempfile").string();
        // A leftover longer than the copy, which must not show through.
        std::ofstream(path, std::ios::binary) << std::string(4 * 1024 * 1024, '#');
        std::string error;
        std::unique_ptr<platform::ScriptCopy> file =
            files.createCopy(path, copy.expectedSize, error);
        ASSERT_TRUE(file) << error;
        std::string expected;
        for (std::size_t size : copy.writes) {
            const std::string bytes = pattern(expected.size(), size);
            ASSERT_TRUE(file->write(bytes.data(), bytes.size(), error)) << error;
            expected += bytes;
        }
        EXPECT_TRUE(file->close(error)) << error;
        const std::string got = another_program::read(path);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the bytes differ";
        EXPECT_TRUE(file->remove(error)) << error;
    }
}

// What another program does to the finished copy before it takes the
// script's place shows when the copy is read back.
TEST_F(CopyOnDisk, AFinishedCopyIsHeldAgainstWhatWasWritten) {
    platform::DiskFileSystem files(platform::ReportFiles{});
    const std::string path = (folder / "ship.py.tessam.tempfile").string();
    const std::string bytes = pattern(0, 300 * 1000);
    const struct {
        const char* name;
        bool (*change)(const std::string& path);
        const char* failure;
    } changes[] = {
        {"left alone", [](const std::string&) { return true; }, nullptr},
        {"truncated to nothing",
         [](const std::string& at) { return another_program::setLength(at, 0); },
         " was cut short while it was being written"},
        {"truncated by a byte",
         [](const std::string& at) { return another_program::setLength(at, 300 * 1000 - 1); },
         " was cut short while it was being written"},
        {"lengthened",
         [](const std::string& at) { return another_program::setLength(at, 300 * 1000 + 1); },
         " was changed while it was being written"},
        {"one byte written over",
         [](const std::string& at) { return another_program::writeAt(at, 123457, '\0'); },
         " was changed while it was being written"},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        std::string error;
        std::unique_ptr<platform::ScriptCopy> file = files.createCopy(path, bytes.size(), error);
        ASSERT_TRUE(file) << error;
        ASSERT_TRUE(file->write(bytes.data(), bytes.size(), error)) << error;
        ASSERT_TRUE(file->close(error)) << error;
        ASSERT_TRUE(change.change(path));
        error.clear();
        EXPECT_EQ(file->checkWritten(error), change.failure == nullptr);
        EXPECT_EQ(error, change.failure == nullptr ? "" : path + change.failure);
        EXPECT_TRUE(file->remove(error)) << error;
    }
}

} // namespace
} // namespace tessam
