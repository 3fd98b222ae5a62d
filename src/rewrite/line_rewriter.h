#pragma once

// One line of a script as the copier writes it and reports it: rewritten
// once for each earlier pass, then once more with its reports, in the line
// ends the copy is written with. A line too long to rewrite is scanned for
// its calls instead, piece by piece.

#include "rewrite/call_scanner.h"
#include "rewrite/line_buffer.h"
#include "rewrite/line_copier.h"
#include "rewrite/rewrite_line.h"
#include "settings/setting_table.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tessam {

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
    CopiedLine rewrite(const SplitLine& line, LineBuffer& scratch);

    const std::string& report() const { return report_; }

    // The next piece of a line too long to rewrite: the Skipped lines of
    // the calls it ends go into `report()`. Returns how many there were.
    int scanLongLine(std::string_view piece, LinePlace place);

    void endLongLine() { longLineCalls_.restart(); }

    // The names of the setters whose calls are scaled: a line that holds
    // none of them as '.' name '(' is one the rewriter leaves alone and
    // says nothing of.
    std::vector<std::string_view> scaledSetters() const;

private:
    LineEnds lineEnds_;
    const SettingTable& table_;
    int earlierPasses_;
    std::string report_;
    CallScanner longLineCalls_;
};

// In the header, as the copier's loop calls it for every line.
inline CopiedLine LineRewriter::rewrite(const SplitLine& line, LineBuffer& scratch) {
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

} // namespace tessam
