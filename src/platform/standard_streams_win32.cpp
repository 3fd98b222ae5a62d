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

namespace {

// Standard output was missing when the run began.
bool outputWasMissing = false;

FileIdentity identityOfStandardHandle(DWORD which) {
    HANDLE handle = calls().GetStdHandle(which);
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        calls().GetFileType(handle) != FILE_TYPE_DISK ||
        !calls().GetFileInformationByHandle(handle, &information)) {
        return noFileIdentity;
    }
    return win32::identityOf(information);
}

// Standard output's console, or nullptr where it is redirected: to a file,
// a pipe, or a device such as NUL, which the C runtime takes for a terminal.
HANDLE standardOutputConsole() {
    static const HANDLE console = win32::consoleOf(STD_OUTPUT_HANDLE);
    return console;
}

// The code page that narrow text is in: UTF-8 where the manifest's setting
// is honoured, the ANSI code page elsewhere.
struct NarrowCodePage {
    UINT id = calls().GetACP();
    std::array<bool, 256> leadBytes{};

    NarrowCodePage() {
        CPINFO information{};
        if (id == CP_UTF8 || !calls().GetCPInfo(id, &information)) {
            return;
        }
        // Pairs of first and last lead byte, ended by a pair of zeros.
        for (int pair = 0; pair + 1 < MAX_LEADBYTES && information.LeadByte[pair] != 0; pair += 2) {
            for (int byte = information.LeadByte[pair]; byte <= information.LeadByte[pair + 1];
                 ++byte) {
                leadBytes[byte] = true;
            }
        }
    }
};

const NarrowCodePage& narrowCodePage() {
    static const NarrowCodePage codePage;
    return codePage;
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
        error = win32::lastErrorText();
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

// Whole characters in pieces; the first bytes of one that `rest` ends part
// way into go to `heldBackBytes` where given, else out as they are.
bool writeTextToConsole(HANDLE console, std::string_view rest, std::string* heldBackBytes,
                        std::string& error) {
    const NarrowCodePage& codePage = narrowCodePage();
    while (!rest.empty()) {
        std::string_view piece = rest.substr(0, consolePieceBytes);
        std::size_t complete = codePage.id == CP_UTF8
                                   ? completeUtf8Length(piece)
                                   : completeDoubleByteLength(piece, codePage.leadBytes);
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

// Through the C runtime, whose text mode ends lines in CR LF as the console
// gets them (a log of both, > log 2>&1, ends each line alike); flushed at
// once, as the caller hands on whole pieces.
bool writeRedirected(std::FILE* stream, std::string_view text) {
    return calls().fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           calls().fflush(stream) == 0;
}

} // namespace

ReportFiles prepareStandardStreams() {
    HANDLE output = calls().GetStdHandle(STD_OUTPUT_HANDLE);
    outputWasMissing = output == nullptr || output == INVALID_HANDLE_VALUE;
    return {identityOfStandardHandle(STD_OUTPUT_HANDLE),
            identityOfStandardHandle(STD_ERROR_HANDLE)};
}

bool standardOutputIsTerminal() { return standardOutputConsole() != nullptr; }

bool standardErrorIsTerminal() { return win32::consoleOf(STD_ERROR_HANDLE) != nullptr; }

bool writeStandardOutput(const char* data, std::size_t size, std::string& error) {
    if (outputWasMissing) {
        error = win32::errorText(ERROR_INVALID_HANDLE);
        return false;
    }
    if (HANDLE console = standardOutputConsole()) {
        std::string text = std::exchange(heldBack.bytes, std::string());
        text.append(data, size);
        return writeTextToConsole(console, text, &heldBack.bytes, error);
    }
    if (writeRedirected(stdout, {data, size})) {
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
    return writeRedirected(stderr, text);
}

} // namespace tessam::platform
