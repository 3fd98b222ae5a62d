// Divisions: who the standard handles are; narrow text onto the console in
// whatever code page it is set to; the streams' own operations.

#include "platform/standard_streams.h"

#include "platform/win32_support.h"
#include "settings/complete_characters.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace tessam::platform {

using win32::calls;
using win32::errorText;
using win32::identityOf;
using win32::lastErrorText;

namespace {

// Standard output was missing when the run began: every report counts as
// not written.
bool outputWasMissing = false;

FileIdentity identityOfStandardHandle(DWORD which) {
    HANDLE handle = calls().GetStdHandle(which);
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        calls().GetFileType(handle) != FILE_TYPE_DISK ||
        !calls().GetFileInformationByHandle(handle, &information)) {
        return noFileIdentity;
    }
    return identityOf(information);
}

// Standard output's console, or nullptr when standard output is redirected:
// a file, a pipe, or a device such as NUL, which the C runtime takes for a
// terminal as well.
HANDLE standardOutputConsole() {
    static const HANDLE console = win32::consoleOf(STD_OUTPUT_HANDLE);
    return console;
}

// The code page that narrow text is in: UTF-8 where the manifest's setting
// is honoured, the ANSI code page elsewhere.
struct NarrowCodePage {
    UINT id = CP_ACP;
    std::array<bool, 256> leadBytes{};
};

const NarrowCodePage& narrowCodePage() {
    static const NarrowCodePage codePage = [] {
        NarrowCodePage found;
        found.id = calls().GetACP();
        CPINFO information{};
        if (found.id != CP_UTF8 && calls().GetCPInfo(found.id, &information)) {
            // Pairs of first and last lead byte, ended by a pair of zeros.
            for (int pair = 0; pair + 1 < MAX_LEADBYTES && information.LeadByte[pair] != 0;
                 pair += 2) {
                for (int byte = information.LeadByte[pair]; byte <= information.LeadByte[pair + 1];
                     ++byte) {
                    found.leadBytes[byte] = true;
                }
            }
        }
        return found;
    }();
    return codePage;
}

std::size_t completeLength(std::string_view text) {
    const NarrowCodePage& codePage = narrowCodePage();
    return codePage.id == CP_UTF8 ? completeUtf8Length(text)
                                  : completeDoubleByteLength(text, codePage.leadBytes);
}

// Converted and written in pieces of this many bytes; each becomes at most
// as many UTF-16 units, and as many again for the CRs before line feeds.
constexpr std::size_t consolePieceBytes = 4096;

// One piece that holds whole characters only, written in one go, so that
// the console never gets half of a surrogate pair either.
bool writePieceToConsole(HANDLE console, std::string_view piece, std::string& error) {
    wchar_t converted[consolePieceBytes];
    int count = calls().MultiByteToWideChar(narrowCodePage().id, 0, piece.data(),
                                            static_cast<int>(piece.size()), converted,
                                            static_cast<int>(consolePieceBytes));
    if (count <= 0) {
        error = lastErrorText();
        return false;
    }
    // Line ends as the C runtime's text mode writes them everywhere else.
    wchar_t text[2 * consolePieceBytes];
    DWORD length = 0;
    for (int at = 0; at < count; ++at) {
        if (converted[at] == L'\n') {
            text[length++] = L'\r';
        }
        text[length++] = converted[at];
    }
    return win32::writeConsoleText(console, text, length, error);
}

// The first bytes of a character that the last write ended part way into.
// Should no later write complete them, they go out when the process ends
// (the console shows a replacement mark for them) rather than being lost.
struct HeldBackBytes {
    std::string bytes;
    ~HeldBackBytes() {
        std::string error;
        if (!bytes.empty()) {
            writePieceToConsole(standardOutputConsole(), bytes, error);
        }
    }
};
HeldBackBytes heldBack;

// Whole characters in pieces; the first bytes of one that `text` ends part
// way into go to `heldBackBytes` where given, else out as they are.
bool writeTextToConsole(HANDLE console, std::string_view text, std::string* heldBackBytes,
                        std::string& error) {
    std::string_view rest = text;
    while (!rest.empty()) {
        std::string_view piece = rest.substr(0, consolePieceBytes);
        std::size_t complete = completeLength(piece);
        if (complete == 0) {
            // All that is left is the start of one character: a longer
            // piece always has whole characters before its end.
            if (heldBackBytes != nullptr) {
                heldBackBytes->assign(rest);
                return true;
            }
            complete = rest.size();
        }
        if (!writePieceToConsole(console, piece.substr(0, complete), error)) {
            return false;
        }
        rest.remove_prefix(complete);
    }
    return true;
}

bool writeToConsole(HANDLE console, const char* data, std::size_t size, std::string& error) {
    std::string text = std::move(heldBack.bytes);
    heldBack.bytes.clear();
    text.append(data, size);
    return writeTextToConsole(console, text, &heldBack.bytes, error);
}

} // namespace

ReportFiles prepareStandardStreams() {
    HANDLE output = calls().GetStdHandle(STD_OUTPUT_HANDLE);
    outputWasMissing = output == nullptr || output == INVALID_HANDLE_VALUE;
    ReportFiles reportFiles;
    reportFiles.output = identityOfStandardHandle(STD_OUTPUT_HANDLE);
    reportFiles.error = identityOfStandardHandle(STD_ERROR_HANDLE);
    return reportFiles;
}

bool standardOutputIsTerminal() { return standardOutputConsole() != nullptr; }

bool standardErrorIsTerminal() { return win32::consoleOf(STD_ERROR_HANDLE) != nullptr; }

bool writeStandardOutput(const char* data, std::size_t size, std::string& error) {
    if (outputWasMissing) {
        error = errorText(ERROR_INVALID_HANDLE);
        return false;
    }
    if (HANDLE console = standardOutputConsole()) {
        return writeToConsole(console, data, size, error);
    }
    // Redirected, through the C runtime: its text mode writes the line ends
    // as CR LF. Flushed at once, as the caller hands on whole pieces.
    if (calls().fwrite(data, 1, size, stdout) == size && calls().fflush(stdout) == 0) {
        return true;
    }
    error = std::strerror(errno);
    return false;
}

bool writeStandardError(std::string_view text) {
    // Nothing is left to tell the reason to.
    std::string ignored;
    if (HANDLE console = win32::consoleOf(STD_ERROR_HANDLE)) {
        return writeTextToConsole(console, text, nullptr, ignored);
    }
    // As a closed standard error on POSIX, which is given /dev/null: the
    // user chose to see nothing there.
    HANDLE handle = calls().GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return true;
    }
    // Through the C runtime, as standard output: its text mode ends lines in
    // CR LF, so that a log of both (> log 2>&1) ends each line alike.
    return calls().fwrite(text.data(), 1, text.size(), stderr) == text.size() &&
           calls().fflush(stderr) == 0;
}

} // namespace tessam::platform
