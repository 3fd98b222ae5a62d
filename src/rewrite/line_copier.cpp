#include "rewrite/line_copier.h"

#include "rewrite/line_buffer.h"
#include "rewrite/rewrite_line.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace tessam {
namespace {

// One complete line as the splitter hands it on: where it stands (in the
// bytes just read, or gathered in the splitter's buffer when it straddled
// two reads), without its line end, and the line end it came with. In the
// bytes read, that line end follows it there.
struct SplitLine {
    std::string_view text;
    std::string_view lineEnd;
    bool unterminated = false;
};

// The line as its copy will hold it, and its last pass's reports in the
// rewriter's `report()`.
struct CopiedLine {
    LineOutcome outcome;
    std::string_view text;
    std::string_view lineEnd;
    // The copy repeats the line's bytes, its line end included.
    bool sameBytes = true;
};

class LineRewriter {
public:
    LineRewriter(LineEnds lineEnds, const SettingTable& table, int earlierPasses)
        : lineEnds_(lineEnds), table_(table), earlierPasses_(earlierPasses) {}

    // Whether the copy writes a terminated line's own line end.
    bool keepsLineEnd(std::string_view lineEnd) const {
        // After an earlier pass a line reads as that pass left it: with the
        // line end it wrote.
        return earlierPasses_ > 0 || lineEnds_ == LineEnds::Kept || lineEnd == "\r\n";
    }

    // A rewritten line goes into `scratch`, as does, for the earlier passes,
    // the line itself.
    CopiedLine rewrite(const SplitLine& line, LineBuffer& scratch) {
        CopiedLine copied;
        copied.sameBytes = earlierPasses_ > 0 || (!line.unterminated && keepsLineEnd(line.lineEnd));
        copied.lineEnd = lineEnds_ == LineEnds::CrLf ? "\r\n" : line.lineEnd;
        copied.text = line.text;
        if (earlierPasses_ == 0) {
            copied.outcome = rewriteLine(line.text, scratch, report_, table_);
            if (copied.outcome.changed) {
                copied.text = lineText(scratch);
                copied.sameBytes = false;
            }
            return copied;
        }
        // A line gathered in `scratch` is there already, but for its line
        // end's CR, which its length still counts.
        if (line.text.data() != scratch.text.data()) {
            std::memcpy(scratch.text.data(), line.text.data(), line.text.size());
        }
        scratch.length = line.text.size();
        bool unterminated = line.unterminated;
        for (int pass = 0; pass < earlierPasses_; ++pass) {
            rewriteLine(scratch, report_, table_);
            // That pass gave the last line an LF; a CR the line ends in then
            // stands before it, and the next pass reads the two as its end.
            if (unterminated && copied.lineEnd == "\n" && scratch.length > 0 &&
                scratch.text[scratch.length - 1] == '\r') {
                --scratch.length;
                copied.lineEnd = "\r\n";
            }
            unterminated = false;
        }
        copied.outcome = rewriteLine(scratch, report_, table_);
        copied.sameBytes = copied.sameBytes && !copied.outcome.changed;
        copied.text = lineText(scratch);
        return copied;
    }

    const std::string& report() const { return report_; }

    // The names of the setters whose calls are scaled: a line that holds
    // none of them as '.' name '(' is one the rewriter leaves alone and
    // says nothing of.
    std::vector<std::string_view> scaledSetters() const {
        std::vector<std::string_view> names;
        for (const SettingRule& rule : table_) {
            if (isScaled(rule)) {
                names.push_back(rule.setterName);
            }
        }
        return names;
    }

private:
    LineEnds lineEnds_;
    const SettingTable& table_;
    int earlierPasses_;
    std::string report_;
};

// What a copy does with each complete line: its reports printed, then the
// line written with its line end in one write, from where it stands when
// the copy repeats it there.
class CopyStep {
public:
    CopyStep(LineRewriter& rewriter, const WriteBytes& write, const PrintText& print,
             CopyResult& result)
        : rewriter_(rewriter), write_(write), print_(print), result_(result) {}

    static constexpr bool passesOverPlainLines = false;

    bool operator()(const SplitLine& line, LineBuffer& scratch) {
        CopiedLine copied = rewriter_.rewrite(line, scratch);
        result_.changes += copied.outcome.changed;
        result_.skips += copied.outcome.skips;
        if (!rewriter_.report().empty()) {
            print_(rewriter_.report());
        }
        const bool inPlace = copied.text.data() == line.text.data() &&
                             copied.text.data() != scratch.text.data() &&
                             copied.lineEnd == line.lineEnd && !line.unterminated;
        if (inPlace) {
            return write_(copied.text.data(), copied.text.size() + copied.lineEnd.size(),
                          result_.failure);
        }
        if (copied.text.data() != scratch.text.data()) {
            std::memcpy(scratch.text.data(), copied.text.data(), copied.text.size());
        }
        std::memcpy(scratch.text.data() + copied.text.size(), copied.lineEnd.data(),
                    copied.lineEnd.size());
        return write_(scratch.text.data(), copied.text.size() + copied.lineEnd.size(),
                      result_.failure);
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
        : rewriter_(rewriter), print_(print), result_(result),
          scaledSetters_(rewriter.scaledSetters()) {
        for (std::string_view name : scaledSetters_) {
            endsAName_[static_cast<unsigned char>(name.back())] = true;
        }
    }

    static constexpr bool passesOverPlainLines = true;

    // Where every line end is kept, lines that are passed over need no look
    // at their ends one by one.
    bool keepsEveryLineEnd() const { return rewriter_.keepsLineEnd("\n"); }

    // Whether the lines passed over must be counted: for the number in a
    // failure, which a look that prints nothing leaves to the copy to say.
    bool countsLines() const { return print_ != nullptr; }

    bool operator()(const SplitLine& line, LineBuffer& scratch) {
        CopiedLine copied = rewriter_.rewrite(line, scratch);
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

    // Whether whole lines, `lines`, hold no '.' name '(' of a scaled setter:
    // then they are left alone with nothing said, and only their lengths
    // and line ends are looked at.
    bool holdsNoScaledCall(std::string_view lines) const {
        for (std::size_t open = lines.find('('); open != std::string_view::npos;
             open = lines.find('(', open + 1)) {
            if (open == 0 || !endsAName_[static_cast<unsigned char>(lines[open - 1])]) {
                continue;
            }
            for (std::string_view name : scaledSetters_) {
                if (open > name.size() && lines[open - 1] == name.back() &&
                    lines[open - name.size() - 1] == '.' &&
                    lines.substr(open - name.size(), name.size()) == name) {
                    return false;
                }
            }
        }
        return true;
    }

    // Stops the look at a terminated line whose line end the copy changes.
    bool keepsLineEnd(std::string_view lineEnd) {
        if (rewriter_.keepsLineEnd(lineEnd)) {
            return true;
        }
        result_.finding = LookFinding::differs;
        return false;
    }

private:
    LineRewriter& rewriter_;
    const PrintText* print_;
    LookResult& result_;
    std::vector<std::string_view> scaledSetters_;
    // The last letters of those names: most '(' follow none of them.
    std::array<bool, 256> endsAName_{};
};

// Gathers what is read into lines, each without its LF or CR LF, and hands
// each complete one on with its line end. A line that outgrows the buffer
// stops the reading.
template <typename Step> class LineSplitter {
public:
    explicit LineSplitter(Step& step) : step_(step) {}

    // One read's bytes; false once a line is too long or the step stops.
    bool take(const char* next, const char* end, std::string& failure) {
        if (line_.length == 0) {
            next = passOverPlainLines(next, end, failure);
            if (next == nullptr) {
                return false;
            }
        }
        while (next < end) {
            const char* lineFeed = static_cast<const char*>(
                std::memchr(next, '\n', static_cast<std::size_t>(end - next)));
            if (lineFeed != nullptr && line_.length == 0) {
                // The whole line is here: it is handed on where it stands.
                if (!complete(next, lineFeed, failure)) {
                    return false;
                }
                next = lineFeed + 1;
                continue;
            }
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
            if (!complete(line_.text.data(), line_.text.data() + line_.length, failure)) {
                return false;
            }
        }
        return true;
    }

    // Without a line feed a trailing CR is part of the last line, which
    // gets the line end of the line before it.
    bool finish(std::string& failure) {
        if (line_.length == 0) {
            return true;
        }
        return hand({lineText(line_), previousLineEnd_, true}, failure);
    }

private:
    std::string longLineFailure() const {
        return "line " + std::to_string(lineNumber_) + " is longer than " +
               std::to_string(lineCapacity) + " characters";
    }

    // The line from `begin` to its LF at `lineFeed`.
    static SplitLine lineBefore(const char* begin, const char* lineFeed) {
        std::size_t length = static_cast<std::size_t>(lineFeed - begin);
        if (length > 0 && begin[length - 1] == '\r') {
            return {{begin, length - 1}, "\r\n", false};
        }
        return {{begin, length}, "\n", false};
    }

    bool complete(const char* begin, const char* lineFeed, std::string& failure) {
        return hand(lineBefore(begin, lineFeed), failure);
    }

    bool hand(const SplitLine& line, std::string& failure) {
        if (line.text.size() > lineCapacity) {
            failure = longLineFailure();
            return false;
        }
        if (!line.unterminated) {
            previousLineEnd_ = line.lineEnd;
        }
        ++lineNumber_;
        const bool handed = step_(line, line_);
        line_.length = 0;
        return handed;
    }

    // Where the step allows, the whole lines of a read that hold no scaled
    // call are passed over: counted, and their lengths and line ends looked
    // at, without a step each. Returns where the reading goes on, or null
    // once a line stopped it.
    const char* passOverPlainLines(const char* next, const char* end, std::string& failure) {
        if constexpr (Step::passesOverPlainLines) {
            const std::string_view bytes(next, static_cast<std::size_t>(end - next));
            const std::size_t lastFeed = bytes.rfind('\n');
            if (lastFeed == std::string_view::npos ||
                !step_.holdsNoScaledCall(bytes.substr(0, lastFeed + 1))) {
                return next;
            }
            const char* linesEnd = next + lastFeed + 1;
            if (step_.keepsEveryLineEnd() && holdsNoLongLine(next, linesEnd)) {
                if (step_.countsLines()) {
                    lineNumber_ += static_cast<int>(std::count(next, linesEnd, '\n'));
                }
                previousLineEnd_ = linesEnd - next >= 2 && linesEnd[-2] == '\r' ? "\r\n" : "\n";
                return linesEnd;
            }
            while (next < linesEnd) {
                const char* lineFeed = static_cast<const char*>(
                    std::memchr(next, '\n', static_cast<std::size_t>(linesEnd - next)));
                const SplitLine line = lineBefore(next, lineFeed);
                if (line.text.size() > lineCapacity) {
                    failure = longLineFailure();
                    return nullptr;
                }
                if (!step_.keepsLineEnd(line.lineEnd)) {
                    return nullptr;
                }
                previousLineEnd_ = line.lineEnd;
                ++lineNumber_;
                next = lineFeed + 1;
            }
        }
        return next;
    }

    // Whether no line from `next` to `end` (whole lines) can be longer than a
    // line may be: a step for each stretch of as many bytes as the longest
    // line and its LF, to the last line feed in it. A line that fills a
    // stretch is left to be looked at on its own (its end may be a CR LF).
    static bool holdsNoLongLine(const char* next, const char* end) {
        constexpr std::size_t stretch = lineCapacity + 1;
        while (static_cast<std::size_t>(end - next) > stretch) {
            const std::size_t lastFeed = std::string_view(next, stretch).rfind('\n');
            if (lastFeed == std::string_view::npos) {
                return false;
            }
            next += lastFeed + 1;
        }
        return true;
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
    for (;;) {
        std::string_view bytes;
        if (!read(bytes, failure)) {
            return false;
        }
        if (bytes.empty()) {
            return splitter.finish(failure);
        }
        if (!splitter.take(bytes.data(), bytes.data() + bytes.size(), failure)) {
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
