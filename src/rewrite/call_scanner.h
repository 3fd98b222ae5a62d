#pragma once

#include "rewrite/line_buffer.h"
#include "settings/setting_table.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessam {

// A call of a scaled setter on a line, and what its report names it by.
struct FoundCall {
    std::string_view setterName;
    std::string subject;
};

// Finds the calls of scaled setters on a line that is handed over in pieces
// of any size, however long the line, and names what each is made on as
// rewriteLine's Skipped lines name it (before any call is split into its
// parts): the whole object of the line's own call, of one whose object's
// name holds a dot and of one that goes on from the call before it; for any
// other later call the text from the end of the call before it; on the line
// that opens a script, a UTF-8 byte-order mark at its start is no part of a
// name. A name longer than `subjectLimit` is truncated there, before any
// UTF-8 character it would split in two, "..." after it. Only so much of each is held, never the
// line.
class CallScanner {
public:
    CallScanner(const SettingTable& table, std::size_t subjectLimit);

    // The next bytes of the line: the calls whose '(' they hold, in order.
    // The line opens its script or not (`place`) as it did at its start.
    const std::vector<FoundCall>& take(std::string_view piece, LinePlace place);

    // The next piece begins a line.
    void restart();

private:
    // Text from some point of the line on, as a later call's report names
    // it: blanks and a ';' at its start are passed over, blanks at its end
    // left out.
    struct LaterText {
        enum class Lead { blanks, afterSemicolon, text };
        Lead lead = Lead::blanks;
        // The first character that is neither a blank nor a ')', ';'
        // included; -1 for none.
        int firstPastClosings = -1;
        std::string held;
        std::uint64_t length = 0;
        std::uint64_t toLastNonBlank = 0;

        void clear(std::size_t limit);
        void add(char c, std::size_t limit);
    };

    // The later text as it stood just before the last '.'.
    struct AtDot {
        int firstPastClosings = -1;
        std::uint64_t toLastNonBlank = 0;
    };

    void takeParenthesis();
    // The scaled setter whose name stands just before the '(' taken next.
    const std::string_view* setterBeforeParenthesis() const;
    std::string truncated(const std::string& held, std::uint64_t length) const;
    void add(char c);
    // Bytes none of which is a NUL, '.', '(' or ')'.
    void addPlain(std::string_view run);
    // addPlain's work once the mark is dealt with.
    void takePlain(std::string_view run);
    // A NUL, '.', '(' or ')'.
    void takeMark(char c);
    void keepRecent(std::string_view bytes);

    std::vector<std::string_view> scaledSetters_;
    std::size_t longestName_ = 0;
    std::size_t limit_;
    std::vector<FoundCall> found_;

    LinePlace place_ = LinePlace::later;
    std::uint64_t position_ = 0;
    bool dotSeen_ = false;
    bool openSeen_ = false;
    std::uint64_t lastDot_ = 0;
    AtDot atLastDot_;
    // The last bytes taken, enough for a '.' and a setter's name.
    std::string recent_;
    // The start of the text after the last NUL, and as much of it as a
    // name may show.
    std::uint64_t headStart_ = 0;
    std::string head_;
    // Since the '(' of the call before (the line's own, or the last scaled
    // one), the first ')' after it has been seen, and the later text from
    // just after the one or the other.
    bool closeSeen_ = false;
    LaterText later_;
};

} // namespace tessam
