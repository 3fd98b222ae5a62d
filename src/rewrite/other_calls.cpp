#include "rewrite/other_calls.h"

#include "settings/decimal_number.h"
#include "settings/texts.h"

#include <cstring>

namespace tessam {
namespace {

constexpr std::size_t none = std::string_view::npos;

// No name holds a NUL, and a report line must hold none: what a call is made
// on starts after the last NUL before its '.', as it would at the line's start.
std::string_view afterLastNul(std::string_view subject) {
    std::size_t nul = subject.rfind('\0');
    return nul == none ? subject : subject.substr(nul + 1);
}

// Why a call is not scaled whose object, `subject`, is more than a name.
std::string_view objectReason(std::string_view subject) {
    return subject.find('(') == none ? texts::dottedObject : texts::callObject;
}

// `text` past the ')' and blanks it begins with.
std::string_view pastClosings(std::string_view text) {
    while (!text.empty() && (text.front() == ')' || isWhiteSpace(text.front()))) {
        text.remove_prefix(1);
    }
    return text;
}

struct LaterCall {
    std::string_view subject;
    // The call is made on what the call before it gives (a.Get().SetX()):
    // `subject` is its whole object, and that is why it is not scaled.
    bool chained = false;
};

// How a later call's report names it: the text from where the call before it
// ends up to its '.', a separating ';' and the blanks around it left out. A
// call written inside the parentheses of the one before starts after its '('.
// One that goes on from the call before (what follows that call's ')',
// past further ')' and blanks, is nothing or begins with a '.') is named by
// its whole object instead, as the line's own call would be.
LaterCall laterSubject(std::string_view text, std::size_t nameStart, std::size_t previousOpen,
                       std::size_t dot) {
    std::size_t close = text.find(')', previousOpen + 1);
    std::size_t start = close != none && close < dot ? close + 1 : previousOpen + 1;
    // Line breaks too: in a script whose lines end in a lone CR, a later
    // call stands after one.
    std::string_view subject = trimWhiteSpace(afterLastNul(text.substr(start, dot - start)));
    if (close != none && close < dot) {
        // Parentheses around the call before, as in (p.Get()).SetX(), close
        // what the call is made on as well.
        const std::string_view rest = pastClosings(subject);
        if (rest.empty() || rest.front() == '.') {
            return {lineCallSubject(text, nameStart, dot), true};
        }
    }
    if (!subject.empty() && subject.front() == ';') {
        subject = trimWhiteSpace(subject.substr(1));
    }
    return {subject, false};
}

// The last '.' in text[floor, end), or none.
std::size_t lastDot(std::string_view text, std::size_t floor, std::size_t end) {
    // Most names hold none: one quick scan tells.
    if (std::memchr(text.data() + floor, '.', end - floor) == nullptr) {
        return none;
    }
    while (text[end - 1] != '.') {
        --end;
    }
    return end - 1;
}

} // namespace

std::string_view lineCallSubject(std::string_view text, std::size_t nameStart, std::size_t dot) {
    return afterLastNul(text.substr(nameStart, dot - nameStart));
}

int reportOtherCalls(std::string_view text, std::size_t nameStart, std::size_t open,
                     std::size_t paren, std::size_t nameFloor, bool holdsNul,
                     const SettingTable& table, std::string& report) {
    int skips = 0;
    std::size_t previousOpen = open;
    for (; paren != none; paren = text.find('(', paren + 1)) {
        // A setter name holds neither '.' nor '(': only the last '.' since
        // the '(' before can start one that ends here.
        std::size_t dot = lastDot(text, nameFloor, paren);
        nameFloor = paren + 1;
        if (dot == none) {
            continue;
        }
        const SettingRule* rule =
            findRuleBySetterName(table, text.substr(dot + 1, paren - dot - 1));
        if (rule == nullptr || !isScaled(*rule)) {
            continue;
        }
        if (paren == open) {
            // The line's call name runs from its first '.' to here.
            const std::string_view subject = lineCallSubject(text, nameStart, dot);
            texts::skippedCall.appendTo(report, rule->setterName, subject,
                                        holdsNul ? texts::nulInLine : objectReason(subject));
        } else {
            const LaterCall later = laterSubject(text, nameStart, previousOpen, dot);
            std::string_view reason = later.chained ? objectReason(later.subject)
                                                    : texts::laterCall;
            texts::skippedCall.appendTo(report, rule->setterName, later.subject,
                                        holdsNul ? texts::nulInLine : reason);
            previousOpen = paren;
        }
        ++skips;
    }
    return skips;
}

} // namespace tessam
