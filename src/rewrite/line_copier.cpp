#include "rewrite/line_copier.h"

#include "platform/platform.h"
#include "rewrite/line_buffer.h"
#include "rewrite/rewrite_line.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace tessam {
namespace {

constexpr std::size_t readSize = 64 * 1024;

std::string longLineFailure(int lineNumber) {
    return "line " + std::to_string(lineNumber) + " is longer than " +
           std::to_string(lineCapacity) + " characters";
}

// Rewrites one complete line and writes it with its line end.
bool emitLine(LineBuffer& line, std::string_view lineEnd, bool unterminated, std::string& report,
              const WriteBytes& write, const PrintText& print, const SettingTable& table,
              int earlierPasses, CopyResult& result) {
    for (int pass = 0; pass < earlierPasses; ++pass) {
        rewriteLine(line, report, table);
        // That pass gave the last line an LF; a CR the line ends in then
        // stands before it, and the next pass reads the two as its end.
        if (unterminated && lineEnd == "\n" && line.length > 0 &&
            line.text[line.length - 1] == '\r') {
            --line.length;
            lineEnd = "\r\n";
        }
        unterminated = false;
    }
    LineOutcome outcome = rewriteLine(line, report, table);
    result.changes += outcome.changed;
    result.skips += outcome.skips;
    if (!report.empty()) {
        print(report);
    }
    std::memcpy(line.text.data() + line.length, lineEnd.data(), lineEnd.size());
    bool written = write(line.text.data(), line.length + lineEnd.size(), result.failure);
    line.length = 0;
    return written;
}

} // namespace

void printToConsole(std::string_view text) { platform::writeConsole(text); }

CopyResult copyLines(const ReadBytes& read, const WriteBytes& write, LineEnds lineEnds,
                     const SettingTable& table, int earlierPasses, const PrintText& print) {
    CopyResult result;
    // Only bytes that a read filled are looked at, so the buffer is not
    // cleared first: that would be a pass over 64 KiB for every script.
    auto chunk = std::make_unique_for_overwrite<char[]>(readSize);
    LineBuffer line;
    std::string report;
    std::string_view previousLineEnd = "\n";
    int lineNumber = 1;

    auto completeLine = [&](std::string_view lineEnd, bool unterminated) {
        if (line.length > lineCapacity) {
            result.failure = longLineFailure(lineNumber);
            return false;
        }
        if (lineEnds == LineEnds::CrLf) {
            lineEnd = "\r\n";
        }
        previousLineEnd = lineEnd;
        ++lineNumber;
        return emitLine(line, lineEnd, unterminated, report, write, print, table, earlierPasses,
                        result);
    };

    for (;;) {
        std::size_t count = 0;
        if (!read(chunk.get(), readSize, count, result.failure)) {
            return result;
        }
        if (count == 0) {
            break;
        }
        const char* next = chunk.get();
        const char* end = next + count;
        while (next < end) {
            const char* lineFeed = static_cast<const char*>(
                std::memchr(next, '\n', static_cast<std::size_t>(end - next)));
            const char* pieceEnd = lineFeed != nullptr ? lineFeed : end;
            std::size_t piece = static_cast<std::size_t>(pieceEnd - next);
            // One more than a line may hold: a CR that may stand before the LF.
            if (line.length + piece > lineCapacity + 1) {
                result.failure = longLineFailure(lineNumber);
                return result;
            }
            std::memcpy(line.text.data() + line.length, next, piece);
            line.length += piece;
            next = pieceEnd;
            if (lineFeed == nullptr) {
                break;
            }
            ++next;
            std::string_view lineEnd = "\n";
            if (line.length > 0 && line.text[line.length - 1] == '\r') {
                --line.length;
                lineEnd = "\r\n";
            }
            if (!completeLine(lineEnd, false)) {
                return result;
            }
        }
    }
    // Without a line feed a trailing CR is part of the last line.
    if (line.length > 0 && !completeLine(previousLineEnd, true)) {
        return result;
    }
    result.copied = true;
    return result;
}

} // namespace tessam
