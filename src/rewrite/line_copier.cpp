#include "rewrite/line_copier.h"

#include "rewrite/line_buffer.h"
#include "rewrite/rewrite_line.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace tessam {
namespace {

// One complete line as its copy will hold it: rewritten after the earlier
// passes (without their reports), its last pass's reports in `report`.
struct CopiedLine {
    LineOutcome outcome;
    std::string_view lineEnd;
    // The copy repeats the line's bytes, its line end included.
    bool sameBytes = true;
};

class LineRewriter {
public:
    LineRewriter(LineEnds lineEnds, const SettingTable& table, int earlierPasses)
        : lineEnds_(lineEnds), table_(table), earlierPasses_(earlierPasses) {}

    CopiedLine rewrite(LineBuffer& line, std::string_view lineEnd, bool unterminated) {
        CopiedLine copied;
        // After an earlier pass a line reads as that pass left it: with the
        // line end it wrote.
        copied.sameBytes = earlierPasses_ > 0 ||
                           (!unterminated && (lineEnds_ == LineEnds::Kept || lineEnd == "\r\n"));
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
        copied.outcome = rewriteLine(line, report_, table_);
        copied.sameBytes = copied.sameBytes && !copied.outcome.changed;
        copied.lineEnd = lineEnd;
        return copied;
    }

    const std::string& report() const { return report_; }

private:
    LineEnds lineEnds_;
    const SettingTable& table_;
    int earlierPasses_;
    std::string report_;
};

// What a copy does with each complete line: its reports printed, then the
// line written with its line end in one write.
class CopyStep {
public:
    CopyStep(LineRewriter& rewriter, const WriteBytes& write, const PrintText& print,
             CopyResult& result)
        : rewriter_(rewriter), write_(write), print_(print), result_(result) {}

    bool operator()(LineBuffer& line, std::string_view lineEnd, bool unterminated) {
        CopiedLine copied = rewriter_.rewrite(line, lineEnd, unterminated);
        result_.changes += copied.outcome.changed;
        result_.skips += copied.outcome.skips;
        if (!rewriter_.report().empty()) {
            print_(rewriter_.report());
        }
        std::memcpy(line.text.data() + line.length, copied.lineEnd.data(), copied.lineEnd.size());
        bool written =
            write_(line.text.data(), line.length + copied.lineEnd.size(), result_.failure);
        line.length = 0;
        return written;
    }

private:
    LineRewriter& rewriter_;
    const WriteBytes& write_;
    const PrintText& print_;
    CopyResult& result_;
};

// What a look does with each complete line: stops at the first one its copy
// would not repeat.
class LookStep {
public:
    LookStep(LineRewriter& rewriter, const PrintText* print, LookResult& result)
        : rewriter_(rewriter), print_(print), result_(result) {}

    bool operator()(LineBuffer& line, std::string_view lineEnd, bool unterminated) {
        CopiedLine copied = rewriter_.rewrite(line, lineEnd, unterminated);
        line.length = 0;
        if (!copied.sameBytes) {
            result_.finding = LookFinding::differs;
            return false;
        }
        result_.skips += copied.outcome.skips;
        if (print_ != nullptr && !rewriter_.report().empty()) {
            (*print_)(rewriter_.report());
        }
        return true;
    }

private:
    LineRewriter& rewriter_;
    const PrintText* print_;
    LookResult& result_;
};

// Gathers what is read into lines, each without its LF or CR LF, and hands
// each complete one on with its line end. A line that outgrows the buffer
// stops the reading.
template <typename Step> class LineSplitter {
public:
    explicit LineSplitter(Step& step) : step_(step) {}

    // One read's bytes; false once a line is too long or the step stops.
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

    Step& step_;
    LineBuffer line_;
    std::string_view previousLineEnd_ = "\n";
    int lineNumber_ = 1;
};

// Hands every read to `splitter` up to the end of the script: false when a
// read, a line or the splitter's step stopped it first.
template <typename Step>
bool readAllLines(const ReadBytes& read, LineSplitter<Step>& splitter, std::string& failure) {
    // Only bytes that a read filled are looked at, so the buffer is not
    // cleared first: that would be a pass over 64 KiB for every script.
    auto chunk = std::make_unique_for_overwrite<char[]>(scriptReadSize);
    for (;;) {
        std::size_t count = 0;
        if (!read(chunk.get(), scriptReadSize, count, failure)) {
            return false;
        }
        if (count == 0) {
            return splitter.finish(failure);
        }
        if (!splitter.take(chunk.get(), chunk.get() + count, failure)) {
            return false;
        }
    }
}

} // namespace

LookResult lookAtLines(const ReadBytes& read, LineEnds lineEnds, const SettingTable& table,
                       int earlierPasses, const PrintText* print) {
    LookResult result;
    LineRewriter rewriter(lineEnds, table, earlierPasses);
    LookStep step(rewriter, print, result);
    LineSplitter<LookStep> splitter(step);
    if (readAllLines(read, splitter, result.failure)) {
        result.finding = LookFinding::sameBytes;
    }
    return result;
}

CopyResult copyLines(const ReadBytes& read, const WriteBytes& write, LineEnds lineEnds,
                     const SettingTable& table, int earlierPasses, const PrintText& print) {
    CopyResult result;
    LineRewriter rewriter(lineEnds, table, earlierPasses);
    CopyStep step(rewriter, write, print, result);
    LineSplitter<CopyStep> splitter(step);
    result.copied = readAllLines(read, splitter, result.failure);
    return result;
}

} // namespace tessam
