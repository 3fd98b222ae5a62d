#include "rewrite/line_copier.h"

#include "rewrite/call_scanner.h"
#include "rewrite/line_buffer.h"
#include "rewrite/rewrite_line.h"
#include "settings/texts.h"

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
    LinePlace place = LinePlace::later;
};

// The line as its copy will hold it, and its last pass's reports in the
// rewriter's `report()`.
struct CopiedLine {
    LineOutcome outcome;
    std::string_view text;
    std::string_view lineEnd;
};

const std::string& longLineReason() {
    static const std::string reason = texts::lineTooLong(lineCapacity);
    return reason;
}

class LineRewriter {
public:
    LineRewriter(LineEnds lineEnds, const SettingTable& table, int earlierPasses)
        : lineEnds_(lineEnds), table_(table), earlierPasses_(earlierPasses),
          longLineCalls_(table, longLineSubjectLimit) {}

    // The line end the copy writes for one a line came with.
    std::string_view lineEndOf(std::string_view lineEnd) const {
        return lineEnds_ == LineEnds::CrLf ? "\r\n" : lineEnd;
    }

    // Whether a line one longer than a line may be is rewritten all the
    // same: a last line that ends in a CR, which the earlier pass that gave
    // it an LF made into its line end.
    bool takesWhole(const SplitLine& line) const {
        return earlierPasses_ > 0 && line.unterminated && lineEndOf(line.lineEnd) == "\n" &&
               line.text.size() == lineCapacity + 1 && line.text.back() == '\r';
    }

    // A rewritten line goes into `scratch`, as does, for the earlier passes,
    // the line itself.
    CopiedLine rewrite(const SplitLine& line, LineBuffer& scratch) {
        CopiedLine copied;
        copied.lineEnd = lineEndOf(line.lineEnd);
        copied.text = line.text;
        if (earlierPasses_ == 0) {
            copied.outcome = rewriteLine(line.text, scratch, report_, table_, line.place);
            if (copied.outcome.changed) {
                copied.text = lineText(scratch);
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
            // A line too long for that pass went through it as it was.
            if (scratch.length <= lineCapacity) {
                rewriteLine(scratch, report_, table_);
            }
            // That pass gave the last line an LF; a CR the line ends in then
            // stands before it, and the next pass reads the two as its end.
            if (unterminated && copied.lineEnd == "\n" && scratch.length > 0 &&
                scratch.text[scratch.length - 1] == '\r') {
                --scratch.length;
                copied.lineEnd = "\r\n";
            }
            unterminated = false;
        }
        copied.outcome = rewriteLine(scratch, report_, table_, line.place);
        copied.text = lineText(scratch);
        return copied;
    }

    const std::string& report() const { return report_; }

    // The next piece of a line too long to rewrite: the Skipped lines of
    // the calls it ends go into `report()`. Returns how many there were.
    int scanLongLine(std::string_view piece, LinePlace place) {
        report_.clear();
        const std::vector<FoundCall>& found = longLineCalls_.take(piece, place);
        for (const FoundCall& call : found) {
            texts::skippedCall.appendTo(report_, call.setterName, call.subject, longLineReason());
        }
        return static_cast<int>(found.size());
    }

    void endLongLine() { longLineCalls_.restart(); }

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
    CallScanner longLineCalls_;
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
        result_.changes += copied.outcome.scaled;
        result_.skips += copied.outcome.skips;
        result_.rewritten += copied.outcome.changed;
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

    // A piece of a line too long to rewrite is written as it is.
    bool longLinePiece(std::string_view piece, LinePlace place) {
        result_.skips += rewriter_.scanLongLine(piece, place);
        if (!rewriter_.report().empty()) {
            print_(rewriter_.report());
        }
        return piece.empty() || write_(piece.data(), piece.size(), result_.failure);
    }

    bool endLongLine(std::string_view lineEnd) {
        rewriter_.endLongLine();
        const std::string_view written = rewriter_.lineEndOf(lineEnd);
        return write_(written.data(), written.size(), result_.failure);
    }

private:
    LineRewriter& rewriter_;
    const WriteBytes& write_;
    const PrintText& print_;
    CopyResult& result_;
};

// What a look does with each complete line: stops at the first one whose
// text its copy would change.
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

    bool operator()(const SplitLine& line, LineBuffer& scratch) {
        CopiedLine copied = rewriter_.rewrite(line, scratch);
        if (copied.outcome.changed) {
            result_.finding = LookFinding::changes;
            return false;
        }
        result_.changes += copied.outcome.scaled;
        result_.skips += copied.outcome.skips;
        noteReports();
        return true;
    }

    // A line too long to rewrite keeps its text.
    bool longLinePiece(std::string_view piece, LinePlace place) {
        result_.skips += rewriter_.scanLongLine(piece, place);
        noteReports();
        return true;
    }

    bool endLongLine(std::string_view) {
        rewriter_.endLongLine();
        return true;
    }

    // Whether whole lines, `lines`, hold no '.' name '(' of a scaled setter:
    // then the rewriter leaves them alone with nothing said, and nothing
    // more of them need be looked at.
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

private:
    void noteReports() {
        if (print_ != nullptr && !rewriter_.report().empty()) {
            (*print_)(rewriter_.report());
        }
    }

    LineRewriter& rewriter_;
    const PrintText* print_;
    LookResult& result_;
    std::vector<std::string_view> scaledSetters_;
    // The last letters of those names: most '(' follow none of them.
    std::array<bool, 256> endsAName_{};
};

// Gathers what is read into lines, each without its LF or CR LF, and hands
// each complete one on with its line end. A line that outgrows the buffer
// is handed on in pieces as it is read instead, and then its line end.
template <typename Step> class LineSplitter {
public:
    explicit LineSplitter(Step& step, const LineRewriter& rewriter)
        : step_(step), rewriter_(rewriter) {}

    // One read's bytes; false once the step stops.
    bool take(const char* next, const char* end) {
        if (!inLongLine_ && line_.length == 0) {
            const char* passed = passOverPlainLines(next, end);
            if (passed != next) {
                place_ = LinePlace::later;
            }
            next = passed;
        }
        while (next < end) {
            const char* lineFeed = static_cast<const char*>(
                std::memchr(next, '\n', static_cast<std::size_t>(end - next)));
            next = inLongLine_ ? takeLongLine(next, end, lineFeed) : takeLine(next, end, lineFeed);
            if (next == nullptr) {
                return false;
            }
        }
        return true;
    }

    // Without a line feed a trailing CR is part of the last line, which
    // gets the line end of the line before it.
    bool finish() {
        if (inLongLine_) {
            if (heldCr_ && !step_.longLinePiece("\r", place_)) {
                return false;
            }
            heldCr_ = false;
            return endLongLine(previousLineEnd_, true);
        }
        if (line_.length == 0) {
            return true;
        }
        return hand({lineText(line_), previousLineEnd_, true, place_});
    }

private:
    // The bytes from `next` up to the first LF, at `lineFeed` (none: to
    // `end`), of an ordinary line. Returns where the reading goes on, or
    // null once the step stopped.
    const char* takeLine(const char* next, const char* end, const char* lineFeed) {
        if (lineFeed != nullptr && line_.length == 0) {
            // The whole line is here: it is handed on where it stands.
            return complete(next, lineFeed) ? lineFeed + 1 : nullptr;
        }
        const char* pieceEnd = lineFeed != nullptr ? lineFeed : end;
        const std::size_t piece = static_cast<std::size_t>(pieceEnd - next);
        // One more than a line may hold: a CR that may stand before the LF.
        if (line_.length + piece > lineCapacity + 1) {
            // What was gathered goes first; the rest follows from `next`.
            inLongLine_ = true;
            const std::size_t gathered = line_.length;
            line_.length = 0;
            return passLongPiece(line_.text.data(), line_.text.data() + gathered) ? next : nullptr;
        }
        std::memcpy(line_.text.data() + line_.length, next, piece);
        line_.length += piece;
        if (lineFeed == nullptr) {
            return end;
        }
        return complete(line_.text.data(), line_.text.data() + line_.length) ? lineFeed + 1
                                                                             : nullptr;
    }

    // The same within a line too long to rewrite.
    const char* takeLongLine(const char* next, const char* end, const char* lineFeed) {
        if (!passLongPiece(next, lineFeed != nullptr ? lineFeed : end)) {
            return nullptr;
        }
        if (lineFeed == nullptr) {
            return end;
        }
        return endLongLine(heldCr_ ? "\r\n" : "\n", false) ? lineFeed + 1 : nullptr;
    }

    // The line from `begin` to its LF at `lineFeed`.
    static SplitLine lineBefore(const char* begin, const char* lineFeed) {
        std::size_t length = static_cast<std::size_t>(lineFeed - begin);
        if (length > 0 && begin[length - 1] == '\r') {
            return {{begin, length - 1}, "\r\n", false};
        }
        return {{begin, length}, "\n", false};
    }

    bool complete(const char* begin, const char* lineFeed) {
        SplitLine line = lineBefore(begin, lineFeed);
        line.place = place_;
        return hand(line);
    }

    bool hand(const SplitLine& line) {
        if (line.text.size() > lineCapacity && !rewriter_.takesWhole(line)) {
            // Too long to rewrite, but here whole: one piece, and its end.
            inLongLine_ = true;
            if (!step_.longLinePiece(line.text, line.place)) {
                return false;
            }
            line_.length = 0;
            return endLongLine(line.lineEnd, line.unterminated);
        }
        if (!line.unterminated) {
            previousLineEnd_ = line.lineEnd;
        }
        const bool handed = step_(line, line_);
        line_.length = 0;
        place_ = LinePlace::later;
        return handed;
    }

    // Hands on a piece of a line too long to rewrite, from `begin` to `end`.
    // A CR at its end may be its line end's, which only the next byte tells:
    // it is held back until then.
    bool passLongPiece(const char* begin, const char* end) {
        if (begin == end) {
            return true;
        }
        if (heldCr_ && !step_.longLinePiece("\r", place_)) {
            return false;
        }
        heldCr_ = end[-1] == '\r';
        return step_.longLinePiece(
            std::string_view(begin, static_cast<std::size_t>(end - begin) - heldCr_), place_);
    }

    bool endLongLine(std::string_view lineEnd, bool unterminated) {
        inLongLine_ = false;
        heldCr_ = false;
        place_ = LinePlace::later;
        if (!unterminated) {
            previousLineEnd_ = lineEnd;
        }
        return step_.endLongLine(lineEnd);
    }

    // Where the step allows, the whole lines of a read that hold no scaled
    // call are passed over: nothing in them changes or is reported. Returns
    // where the reading goes on.
    const char* passOverPlainLines(const char* next, const char* end) {
        if constexpr (Step::passesOverPlainLines) {
            const std::string_view bytes(next, static_cast<std::size_t>(end - next));
            const std::size_t lastFeed = bytes.rfind('\n');
            if (lastFeed != std::string_view::npos &&
                step_.holdsNoScaledCall(bytes.substr(0, lastFeed + 1))) {
                // A last line without a line end takes the one these end in.
                previousLineEnd_ = lastFeed > 0 && bytes[lastFeed - 1] == '\r' ? "\r\n" : "\n";
                return next + lastFeed + 1;
            }
        }
        return next;
    }

    Step& step_;
    const LineRewriter& rewriter_;
    LineBuffer line_;
    std::string_view previousLineEnd_ = "\n";
    // Within a line too long to rewrite, and whether the last byte of it
    // read, a CR, is held back.
    bool inLongLine_ = false;
    bool heldCr_ = false;
    // Until the first line is done with, the line in hand opens the script.
    LinePlace place_ = LinePlace::opensScript;
};

// Hands every read to `splitter` up to the end of the script: false when a
// read or the splitter's step stopped it first.
template <typename Step>
bool readAllLines(const ReadBytes& read, LineSplitter<Step>& splitter, std::string& failure) {
    for (;;) {
        std::string_view bytes;
        if (!read(bytes, failure)) {
            return false;
        }
        if (bytes.empty()) {
            return splitter.finish();
        }
        if (!splitter.take(bytes.data(), bytes.data() + bytes.size())) {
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
    LineSplitter<LookStep> splitter(step, rewriter);
    if (readAllLines(read, splitter, result.failure)) {
        result.finding = LookFinding::noChange;
    }
    return result;
}

CopyResult copyLines(const ReadBytes& read, const WriteBytes& write, LineEnds lineEnds,
                     const SettingTable& table, int earlierPasses, const PrintText& print) {
    CopyResult result;
    LineRewriter rewriter(lineEnds, table, earlierPasses);
    CopyStep step(rewriter, write, print, result);
    LineSplitter<CopyStep> splitter(step, rewriter);
    result.copied = readAllLines(read, splitter, result.failure);
    return result;
}

} // namespace tessam
