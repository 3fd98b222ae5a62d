// The old file of a script kept in its root's journal as the copy takes its
// place, checked afterwards, and put back: on the disk itself.

#include "platform/disk_file_system.h"
#include "platform/paths.h"
#include "recorded.h"
#include "settings/texts.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/system_calls_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace tessam {
namespace {

using testing::sumOf;

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class KeepingOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("tessam-keep-test-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directory(root);
        script = (root / "ship.py").string();
        put(script, oldText);
    }
    void TearDown() override { fs::remove_all(root); }

    platform::FileIdentity identityOf(const std::string& path) {
        platform::FileIdentity identity;
        EXPECT_TRUE(files.identity(path, identity)) << path;
        return identity;
    }

    // Everything an update does up to the step that publishes its copy.
    std::unique_ptr<platform::ScriptCopy> writtenCopy(platform::FileMetadata& opened) {
        std::string error;
        std::unique_ptr<platform::ScriptFile> read = files.openScript(script, opened, error);
        EXPECT_TRUE(read) << error;
        read.reset();
        std::unique_ptr<platform::ScriptCopy> copy =
            files.createCopy(script + ".tessam.tempfile", opened.size, error);
        EXPECT_TRUE(copy) << error;
        EXPECT_TRUE(copy->write(newText.data(), newText.size(), error)) << error;
        EXPECT_TRUE(copy->applyMetadata(opened, error)) << error;
        EXPECT_TRUE(copy->close(error)) << error;
        EXPECT_TRUE(files.checkUnchanged(script, opened, error)) << error;
        EXPECT_TRUE(copy->checkWritten(error)) << error;
        return copy;
    }

    // The root's journal, made as a run makes it.
    std::unique_ptr<platform::JournalFolder> madeJournal() {
        std::string error;
        std::unique_ptr<platform::JournalFolder> journal =
            files.openJournal(root.string(), platform::JournalOpening::make, error);
        EXPECT_TRUE(journal) << error;
        return journal;
    }

    const std::string oldText = "Hull.SetMaxCondition(100.0)\n";
    const std::string newText = "Hull.SetMaxCondition(200.000000)\n";
    platform::DiskFileSystem files{platform::ReportFiles{}};
    fs::path root;
    std::string script;
};

TEST_F(KeepingOnDisk, TheOldFileIsKeptWholeAndPutBackAsItWas) {
    const platform::FileIdentity oldFile = identityOf(script);
    const fs::file_time_type oldTime = fs::last_write_time(script);
    platform::FileMetadata opened;
    std::unique_ptr<platform::ScriptCopy> copy = writtenCopy(opened);
    std::string error;
    std::unique_ptr<platform::JournalFolder> journal = madeJournal();
    ASSERT_TRUE(journal);
    EXPECT_EQ(contents(root / ".tessam" / ".gitignore"), "*\n");
    ASSERT_EQ(
        copy->replaceKeeping(script, *journal, "000001-1.kept", opened, sumOf(oldText), error),
        platform::Keeping::kept)
        << error;
    EXPECT_EQ(copy->written(), sumOf(newText));
    // On Windows the copy's handle lets no program open the script without
    // sharing its deletion until the copy goes.
    copy.reset();
    const fs::path kept = root / ".tessam" / "000001-1.kept";
    EXPECT_EQ(contents(script), newText);
    EXPECT_EQ(contents(kept), oldText);
    EXPECT_EQ(identityOf(kept.string()), oldFile);
    EXPECT_EQ(fs::last_write_time(kept), oldTime);
    EXPECT_FALSE(fs::exists(script + ".tessam.tempfile"));

    EXPECT_EQ(files.restoreKept(*journal, "000001-1.kept", script, sumOf(newText), error),
              platform::Restoring::restored)
        << error;
    EXPECT_EQ(contents(script), oldText);
    EXPECT_EQ(identityOf(script), oldFile);
    EXPECT_EQ(fs::last_write_time(script), oldTime);
    EXPECT_FALSE(fs::exists(kept));
}

TEST_F(KeepingOnDisk, AKeptFileIsPutBackOnlyOverWhatTheRunWrote) {
    platform::FileMetadata opened;
    std::unique_ptr<platform::ScriptCopy> copy = writtenCopy(opened);
    std::string error;
    std::unique_ptr<platform::JournalFolder> journal = madeJournal();
    ASSERT_TRUE(journal);
    ASSERT_EQ(
        copy->replaceKeeping(script, *journal, "000001-1.kept", opened, sumOf(oldText), error),
        platform::Keeping::kept)
        << error;
    copy.reset();
    const fs::path kept = root / ".tessam" / "000001-1.kept";
    put(script, "Hull.SetMaxCondition(7)\n");
    EXPECT_EQ(files.restoreKept(*journal, "000001-1.kept", script, sumOf(newText), error),
              platform::Restoring::changed);
    EXPECT_EQ(contents(script), "Hull.SetMaxCondition(7)\n");
    EXPECT_EQ(contents(kept), oldText);
    fs::remove(script);
    EXPECT_EQ(files.restoreKept(*journal, "000001-1.kept", script, sumOf(newText), error),
              platform::Restoring::gone);
    EXPECT_EQ(contents(kept), oldText);
}

// What the run read no longer being what the journal was handed (an edit
// just before the step) puts the script's file back, with the edit.
TEST_F(KeepingOnDisk, AKeptFileThatIsNotWhatWasReadGoesBack) {
    const platform::FileIdentity oldFile = identityOf(script);
    platform::FileMetadata opened;
    std::unique_ptr<platform::ScriptCopy> copy = writtenCopy(opened);
    std::string error;
    std::unique_ptr<platform::JournalFolder> journal = madeJournal();
    ASSERT_TRUE(journal);
    EXPECT_EQ(copy->replaceKeeping(script, *journal, "000001-1.kept", opened,
                                   sumOf("Hull.SetMaxCondition(100.5)\n"), error),
              platform::Keeping::failed);
    EXPECT_EQ(error, texts::changedMeanwhile);
    EXPECT_TRUE(copy->remove(error)) << error;
    copy.reset();
    EXPECT_EQ(contents(script), oldText);
    EXPECT_EQ(identityOf(script), oldFile);
    EXPECT_FALSE(fs::exists(root / ".tessam" / "000001-1.kept"));
    EXPECT_FALSE(fs::exists(script + ".tessam.tempfile"));
}

TEST_F(KeepingOnDisk, AJournalThatIsALinkIsRefused) {
    fs::create_directory(root / "elsewhere");
    std::error_code failed;
    fs::create_directory_symlink(root / "elsewhere", root / ".tessam", failed);
    if (failed) {
        GTEST_SKIP() << "no folder links here: " << failed.message();
    }
    std::string error;
    EXPECT_EQ(files.openJournal(root.string(), platform::JournalOpening::make, error), nullptr);
    EXPECT_EQ(error, (root / ".tessam").string() + " is a link or not a folder");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

#ifndef _WIN32
int (*realOpenat)(int, const char*, int, mode_t) = nullptr;

// The kept file gone between the look at its name and the open that reads
// it, as another program may take it.
int keptGoneWhenOpened(int folder, const char* name, int flags, mode_t mode) {
    if (std::string_view(name) == "000001-1.kept" && (flags & O_CREAT) == 0) {
        errno = ENOENT;
        return -1;
    }
    return realOpenat(folder, name, flags, mode);
}

// A kept file seen at its name that then cannot be opened tells nothing
// either way: the step stands.
TEST_F(KeepingOnDisk, AKeptFileSeenButNotOpenedLeavesTheStep) {
    platform::FileMetadata opened;
    std::unique_ptr<platform::ScriptCopy> copy = writtenCopy(opened);
    std::string error;
    std::unique_ptr<platform::JournalFolder> journal = madeJournal();
    ASSERT_TRUE(journal);
    realOpenat = platform::posix::calls.openat;
    {
        const platform::posix::ReplacedCall gone(&platform::posix::SystemCalls::openat,
                                                 keptGoneWhenOpened);
        EXPECT_EQ(
            copy->replaceKeeping(script, *journal, "000001-1.kept", opened, sumOf(oldText), error),
            platform::Keeping::kept)
            << error;
    }
    copy.reset();
    EXPECT_EQ(contents(script), newText);
    EXPECT_EQ(contents(root / ".tessam" / "000001-1.kept"), oldText);
    EXPECT_FALSE(fs::exists(script + ".tessam.tempfile"));
}
#endif

} // namespace
} // namespace tessam
