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

// The attribute word of a path, links followed; invalidFileAttributes when it
// cannot be read for any reason.
std::uint32_t getFileAttributes(const std::string& path);

struct DirectoryEntry {
    std::string name;
    std::uint32_t attributes = 0;
};

// The whole listing of a folder, "." and ".." included where the platform
// lists them, in the order the platform delivers it. False, with nothing in
// `entries`, when the folder cannot be listed.
bool listDirectory(const std::string& folder, std::vector<DirectoryEntry>& entries);

// What makes a folder the same folder, whatever path reaches it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};
bool getFileIdentity(const std::string& path, FileIdentity& identity);

struct FileHandle {
    std::intptr_t value = -1;
};

// What a replacement copy must carry over from the script it replaces.
struct FileMetadata {
    bool readOnly = false;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// Each call below that can fail returns false and puts the platform's own
// description of the failure into `error`.

// Opens a regular file for reading; anything else (a folder, a pipe, a
// device) is refused without blocking.
bool openForReading(const std::string& path, FileHandle& file, FileMetadata& metadata,
                    std::string& error);

// Creates the file, or empties a regular file of that name; a link or
// anything but a regular file at that path is refused and left as it is.
bool createForWriting(const std::string& path, FileHandle& file, std::string& error);

// Says, touching nothing, whether createForWriting would refuse the path or
// fail for want of permission; false with the error it would give. Other
// failures (a full disk, say) show only when the copy is written.
bool checkCreatableForWriting(const std::string& path, std::string& error);

// Says, touching nothing, whether applyMetadata could give the file at `path`
// (a copy left there) its script's permissions; false with the error.
bool checkMetadataApplicable(const std::string& path, std::string& error);

// Says, touching nothing, whether replaceFile could put a copy in the place
// of `script`; `leftoverCopy` is the copy's path when a file already stands
// there, empty when the copy would be new. False with the error it would give.
bool checkReplaceable(const std::string& script, const std::string& leftoverCopy,
                      std::string& error);

// Whether anything stands at `path`, a link that leads nowhere included.
bool entryExists(const std::string& path);

// The path a symbolic link at `path` holds, as written in the link; false
// when `path` is no such link.
bool readSymbolicLink(const std::string& path, std::string& target);

// Reads up to `capacity` bytes; `count` is 0 at the end of the file.
bool readFromFile(FileHandle file, char* buffer, std::size_t capacity, std::size_t& count,
                  std::string& error);

// Writes all `size` bytes, handing them to the system before it returns.
bool writeToFile(FileHandle file, const char* data, std::size_t size, std::string& error);

// Gives an open copy the permissions (and, where the process may, the owner)
// that `metadata` describes.
bool applyMetadata(FileHandle file, const FileMetadata& metadata, std::string& error);

bool closeFile(FileHandle file, std::string& error);

// Puts `from` in the place of `to` in one step: at every moment `to` names
// either the old file or the new one.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);

void removeFile(const std::string& path);

// On Windows a console, not any character device (NUL is one).
bool standardOutputIsTerminal();

// Hands `size` bytes to standard output: to a console as the characters
// they stand for in the process code page, so that every name shows right
// whatever code page the console is set to; anywhere else exactly as they
// are, through the C runtime's buffer. A character that the bytes end part
// way into is held back and goes out with the write that completes it.
bool writeStandardOutput(const char* data, std::size_t size, std::string& error);

// From here on an interruption (Ctrl-C, or a request to stop) is only noted,
// so that the run can put the script in hand back in order before it ends;
// and no signal ends the process for a write that fails.
void catchInterruptions();

// 0 while the run may go on; once it was interrupted, the exit status to end
// with: 130 for Ctrl-C, 143 for a request to stop.
int interruptionStatus();

// Standard output, buffered; flushed when the process ends in order.
void writeConsole(std::string_view text);

} // namespace tessam::platform
