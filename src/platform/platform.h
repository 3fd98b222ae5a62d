#pragma once

// The operating system as the tool sees it. Each platform has one source file
// behind this header (platform_posix.cpp, platform_win32.cpp); nothing else in
// the tool knows which platform it runs on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessam::platform {

// Attribute words in the Windows encoding; the POSIX layer reports the same bits.
inline constexpr std::uint32_t invalidFileAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t fileAttributeReadOnly = 0x01u;
inline constexpr std::uint32_t fileAttributeDirectory = 0x10u;
inline constexpr std::uint32_t fileAttributeNormal = 0x80u;

// The separator placed between a folder path and an entry name.
extern const char pathSeparator;

// Every character that may separate the parts of a path the user typed.
extern const char* const pathSeparators;

// True where every line written ends in CR LF, whatever the line read ended in.
extern const bool writesCrLfLineEnds;

struct DirectoryEntry {
    std::string name;
    std::uint32_t attributes = 0;
};

// What makes a folder the same folder, whatever path reaches it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

// Whether anything stands at `path`, a link that leads nowhere included.
bool entryExists(const std::string& path);

// The path a symbolic link at `path` holds, as written in the link; false
// when `path` is no such link.
bool readSymbolicLink(const std::string& path, std::string& target);

// How a copy is being written: the window of it that is mapped, or the
// plain writes it fell back to. The platform layer makes one as it creates
// the copy and lets go of it as it closes the copy.
struct CopyWriter;

struct FileHandle {
    std::intptr_t value = -1;
    // For a copy: what holds its lock against a second run, from the moment
    // it is created until the copy has taken the script's place or is gone.
    std::intptr_t lock = -1;
    // For a copy written to disk: its writer.
    CopyWriter* writer = nullptr;
};

// What a script was when it was opened: what its copy must carry over, and
// what tells whether it was changed meanwhile.
struct FileMetadata {
    bool readOnly = false;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // The file is where this run's own reports go (standard output or error).
    bool receivesReports = false;
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};

// The reason a copy gives that another run holds.
inline constexpr const char* heldByAnotherRun = "another run is updating it";

// The reason a script gives that was changed while its copy was written.
inline constexpr const char* changedMeanwhile = "it was changed while it was being updated";

// The file system as a run sees it: the folder walk, the steps that update
// one script, and where the reports go. A run and its preview take the same
// steps through different operations; tests give an in-memory set. Every
// operation gets `context` first. Those that can fail return false and put
// the reason, in the platform's own words, into `error`.
struct FileOperations {
    void* context = nullptr;

    // The attribute word of a path, links followed; invalidFileAttributes
    // when it cannot be read for any reason.
    std::uint32_t (*getAttributes)(void* context, const std::string& path);
    // The whole listing of a folder, "." and ".." included where the platform
    // lists them, in the order the platform delivers it; false, with nothing
    // in `entries`, when the folder cannot be listed.
    bool (*listDirectory)(void* context, const std::string& folder,
                          std::vector<DirectoryEntry>& entries, std::string& error);
    bool (*getIdentity)(void* context, const std::string& path, FileIdentity& identity);

    // Opens a regular file for reading; anything else (a folder, a pipe, a
    // device) is refused without blocking.
    bool (*openScript)(void* context, const std::string& path, FileHandle& file,
                       FileMetadata& metadata, std::string& error);
    // Reads up to `capacity` bytes; `count` is 0 at the end of the file.
    bool (*readScript)(void* context, FileHandle file, char* buffer, std::size_t capacity,
                       std::size_t& count, std::string& error);
    void (*closeScript)(void* context, FileHandle file);

    // Creates the copy, or empties a regular file of that name; a link or
    // anything but a regular file of its own at that path is refused and
    // left as it is, and so is a copy that another run is writing
    // (heldByAnotherRun). A failure names the copy's path. `expectedSize`,
    // the script's, tells how much room the copy will likely take.
    bool (*createCopy)(void* context, const std::string& path, std::uint64_t expectedSize,
                       FileHandle& file, std::string& error);
    // Writes all `size` bytes, handing them to the system before it returns:
    // they are in the file, for every reader, before the next call.
    bool (*writeCopy)(void* context, FileHandle file, const char* data, std::size_t size,
                      std::string& error);
    // Gives the open copy the permissions (and, where the process may, the
    // owner) that `metadata` describes.
    bool (*applyMetadata)(void* context, FileHandle file, const FileMetadata& metadata,
                          std::string& error);
    // A full disk may show only here. The copy's lock is kept. Called once
    // for every copy created, whatever happened to it meanwhile.
    bool (*closeCopy)(void* context, FileHandle file, std::string& error);
    bool (*removeCopy)(void* context, const std::string& path, std::string& error);
    // Lets go of the copy's lock, once it has taken the script's place or is
    // removed.
    void (*releaseCopy)(void* context, FileHandle file);
    // Whether `path` still names the file that was opened, as it was then;
    // changedMeanwhile when not.
    bool (*checkUnchanged)(void* context, const std::string& path, const FileMetadata& opened,
                           std::string& error);
    // Puts the copy in the place of the script in one step: at every moment
    // `script` names either the old file or the new one.
    bool (*replaceScript)(void* context, const std::string& copy, const std::string& script,
                          std::string& error);

    // Reports, held until the script in hand is done with, so that each
    // script's reports reach the log in one piece.
    void (*print)(void* context, std::string_view text);
    void (*flushPrinted)(void* context);
};

// The operations of a real run; they need no context.
extern const FileOperations diskOperations;

// What the dry copy steps learn about the copy's path, for the steps after
// them: the context of dryDiskOperations, one for the script in hand.
struct DryCopy {
    // A file stands at the copy's path already, which the run would reuse.
    bool leftover = false;
    // Why giving that file the script's permissions would fail, if it would.
    std::string metadataRefusal;
};

// The operations of a preview: the script is opened and read as the run
// reads it, and the folder walk is the run's; the copy's steps write
// nothing and answer, from checks that touch nothing, whether the run's
// would fail and why. Failures that only writing shows (a full disk) are
// not foreseen. Only createCopy, applyMetadata and replaceScript use the
// context, a DryCopy for the script in hand.
extern const FileOperations dryDiskOperations;

// On Windows a console, not any character device (NUL is one).
bool standardOutputIsTerminal();

// Before anything else: standard input, output and error that are closed are
// opened on nothing, so that no script or copy can take their place (and a
// closed standard output counts as reports that could not be written); a
// write to a pipe that was closed fails instead of ending the process.
void prepareStandardStreams();

// Hands `size` bytes to standard output, all of them or an error: to a
// console as the characters they stand for in the process code page, so that
// every name shows right whatever code page the console is set to; anywhere
// else exactly as they are. A character that the bytes end part way into is
// held back and goes out with the write that completes it.
bool writeStandardOutput(const char* data, std::size_t size, std::string& error);

void writeStandardError(std::string_view text);

// From here on an interruption (Ctrl-C, or a request to stop) is only noted,
// so that the run can put the script in hand back in order before it ends;
// and no signal ends the process for a write that fails.
void catchInterruptions();

// 0 while the run may go on; once it was interrupted, the exit status to end
// with: 130 for Ctrl-C, 143 for a request to stop, 129 for a hang-up.
int interruptionStatus();

// Standard output, buffered until flushConsole (at once on a terminal). Once
// a write fails, nothing more is written there.
void writeConsole(std::string_view text);
void flushConsole();

// After the last flush: false, with the system's words for the first
// failure, when some output could not be written.
bool consoleWasWritten(std::string& failure);

} // namespace tessam::platform
