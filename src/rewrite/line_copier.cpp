#include "rewrite/line_copier.h"

#include "rewrite/line_buffer.h"
#include "rewrite/rewrite_line.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace tessam {
namespace {

// What happens to one complete line: rewritten (after the earlier passes,
// without their reports), its reports printed, then written with its line
// end in one write.
class LineStep {
public:
    LineStep(const WriteBytes& write, const PrintText& print, LineEnds lineEnds,
             const SettingTable& table, int earlierPasses, CopyResult& result)
        : write_(write), print_(print), lineEnds_(lineEnds), table_(table),
          earlierPasses_(earlierPasses), result_(result) {}

    bool operator()(LineBuffer& line, std::string_view lineEnd, bool unterminated) {
        if (lineEnds_ == LineEnds::CrLf) {
            lineEnd = "\r\n";
        }
        for (int pass = 0; pass < earlierPasses_; ++pass) {
            rewriteLine(line, report_, table_);
            // That pass gave the last line an LF; a CR the line ends in then
            // stands before it, and the next pass reads the two as its end.
            if (unterminated && lineEnd == "\n" && line.length > 0 &&
                line.text[line.length - 1] == '\r') {
                --line.length;
                lineEnd = "\r\n";
            }
            unterminated = false;
        }
        LineOutcome outcome = rewriteLine(line, report_, table_);
        result_.changes += outcome.changed;
        result_.skips += outcome.skips;
        if (!report_.empty()) {
            print_(report_);
        }
        std::memcpy(line.text.data() + line.length, lineEnd.data(), lineEnd.size());
        bool written = write_(line.text.data(), line.length + lineEnd.size(), result_.failure);
        line.length = 0;
        return written;
    }

private:
    const WriteBytes& write_;
    const PrintText& print_;
    LineEnds lineEnds_;
    const SettingTable& table_;
    int earlierPasses_;
    CopyResult& result_;
    std::string report_;
};

// Gathers what is read into lines, each without its LF or CR LF, and hands
// each complete one on with its line end. A line that outgrows the buffer
// stops the copy.
class LineSplitter {
public:
    explicit LineSplitter(LineStep& step) : step_(step) {}

    // One read's bytes; false once a line is too long or could not be written.
    bool take(const char* next, const char* end, std::string& failure) {
        while (next < end) {
            const char* lineFeed = static_cast<const char*>(
                std::memchr(next, '\n', static_cast<std::size_t>(end - next)));
            const char* pieceEnd = lineFeed != nullptr ? lineFeed : end;
            std::size_t piece = static_cast<std::size_t>(pieceEnd - next);
            // One more than a line may hold: a CR that may stand before the LF.
            if (line_.length + piece > lineCapacity + 1) {
                failure = longLineFailure();
                return false;
            }
            std::memcpy(line_.text.data() + line_.length, next, piece);
            line_.length += piece;
            if (lineFeed == nullptr) {
                return true;
            }
            next = lineFeed + 1;
            std::string_view lineEnd = "\n";
            if (line_.length > 0 && line_.text[line_.length - 1] == '\r') {
                --line_.length;
                lineEnd = "\r\n";
            }
            if (!complete(lineEnd, false, failure)) {
                return false;
            }
        }
        return true;
    }

    // Without a line feed a trailing CR is part of the last line, which
    // gets the line end of the line before it.
    bool finish(std::string& failure) {
        return line_.length == 0 || complete(previousLineEnd_, true, failure);
    }

private:
    std::string longLineFailure() const {
        return "line " + std::to_string(lineNumber_) + " is longer than " +
               std::to_string(lineCapacity) + " characters";
    }

    bool complete(std::string_view lineEnd, bool unterminated, std::string& failure) {
        if (line_.length > lineCapacity) {
            failure = longLineFailure();
            return false;
        }
        previousLineEnd_ = lineEnd;
        ++lineNumber_;
        return step_(line_, lineEnd, unterminated);
    }

    LineStep& step_;
    LineBuffer line_;
    std::string_view previousLineEnd_ = "\n";
    int lineNumber_ = 1;
};

} // namespace

CopyResult copyLines(const ReadBytes& read, const WriteBytes& write, LineEnds lineEnds,
                     const SettingTable& table, int earlierPasses, const PrintText& print) {
    CopyResult result;
    LineStep step(write, print, lineEnds, table, earlierPasses, result);
    LineSplitter splitter(step);
    // Only bytes that a read filled are looked at, so the buffer is not
    // cleared first: that would be a pass over 64 KiB for every script.
    auto chunk = std::make_unique_for_overwrite<char[]>(scriptReadSize);
    for (;;) {
        std::size_t count = 0;
        if (!read(chunk.get(), scriptReadSize, count, result.failure)) {
            return result;
        }
        if (count == 0) {
            break;
        }
        if (!splitter.take(chunk.get(), chunk.get() + count, result.failure)) {
            return result;
        }
    }
    result.copied = splitter.finish(result.failure);
    return result;
}

} // namespace tessam
