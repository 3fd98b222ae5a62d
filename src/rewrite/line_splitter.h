#pragma once

// A script's reads split into its lines, for the copier's steps: the copy's
// and the look's (line_copier.cpp).

#include "rewrite/line_buffer.h"
#include "rewrite/line_copier.h"
#include "rewrite/line_rewriter.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tessam {

// Gathers what is read into lines, each without its LF or CR LF, and hands
// each complete one on with its line end. A line that outgrows the buffer
// is handed on in pieces as it is read instead, and then its line end.
// `Step` takes each complete line (`step(line, buffer)`), each piece of a
// line too long to rewrite (`longLinePiece`) and that line's end
// (`endLongLine`), each false to stop; where it `passesOverPlainLines`, it
// tells whole lines that hold no scaled call (`holdsNoScaledCall`).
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

} // namespace tessam
