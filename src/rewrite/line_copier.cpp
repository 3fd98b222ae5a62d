#include "rewrite/line_copier.h"

#include "rewrite/line_buffer.h"
#include "rewrite/line_rewriter.h"
#include "rewrite/line_splitter.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace tessam {
namespace {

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
