#include "rewrite/rewrite_line.h"

#include "rewrite/extended_product.h"
#include "rewrite/number_format.h"
#include "settings/decimal_number.h"
#include "settings/texts.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace tessam {

namespace {

constexpr std::size_t none = std::string_view::npos;

bool isScaled(const SettingRule* rule) { return rule != nullptr && tessam::isScaled(*rule); }

// The pieces a recognised call is cut into. All of them view the line read.
struct CallParts {
    std::string_view object;
    std::string_view index;
    std::string_view value;
    std::string_view tail;
};

// The line's call as it is to be written: everything before the index's end
// stays where it stands.
struct Rewrite {
    std::size_t valueStart = 0;
    std::string_view separator;
    std::string newText;
    std::string_view tail;
    std::size_t length = 0;
    // What the separator and the new value take the place of.
    std::string_view oldValue;

    bool changesText() const {
        return oldValue.size() != separator.size() + newText.size() ||
               !oldValue.starts_with(separator) || oldValue.substr(separator.size()) != newText;
    }
};

// What the reports name a call by once its arguments are cut: the object,
// the index, or both, which are put together in `both`.
std::string_view subjectOf(const SettingRule& rule, const CallParts& call, std::string& both) {
    if (rule.callForm == CallForm::Single) {
        return call.object;
    }
    if (rule.valueKind == ValueKind::Real) {
        return call.index;
    }
    both = texts::indexedSubject(call.object, call.index);
    return both;
}

// The Skipped line of a call whose arguments are cut.
void appendSkip(std::string& report, const SettingRule& rule, const CallParts& call,
                std::string_view reason) {
    std::string both;
    texts::skippedCall.appendTo(report, rule.setterName, subjectOf(rule, call, both), reason);
}

const std::string& lineTooLong() {
    static const std::string reason = texts::newLineTooLong(lineCapacity);
    return reason;
}

enum class Scaling { Done, OldOutOfRange, ScaledOutOfRange };

// The old and the scaled value as the report and the new line write them.
Scaling scaleValue(const SettingRule& rule, double oldValue, std::string& oldText,
                   std::string& newText) {
    if (rule.valueKind == ValueKind::Real) {
        if (!std::isfinite(oldValue)) {
            return Scaling::OldOutOfRange;
        }
        double newValue = roundToDouble(multiplyExtended(oldValue, rule.multiplier));
        if (!std::isfinite(newValue)) {
            return Scaling::ScaledOutOfRange;
        }
        appendFixedSix(oldText, oldValue);
        appendFixedSix(newText, newValue);
        return Scaling::Done;
    }
    std::int32_t oldCount = 0;
    std::int32_t newCount = 0;
    if (!truncateToInt32(oldValue, oldCount)) {
        return Scaling::OldOutOfRange;
    }
    // The count is cut from the extended product itself: 25 x 1.2 is just
    // below 30 there, and a product rounded to double first would give 30.
    if (!truncateToInt32(multiplyExtended(oldValue, rule.multiplier), newCount)) {
        return Scaling::ScaledOutOfRange;
    }
    appendInteger(oldText, oldCount);
    // A count scaled down is kept from vanishing; one that was 0 had
    // nothing to keep.
    if (newCount < 1) {
        newCount = oldCount == 0 ? 0 : 1;
    }
    appendInteger(newText, newCount);
    return Scaling::Done;
}

// Cuts the line's call, whose '.' and '(' are at `dot` and `open`, and
// scales it; its object begins at `nameStart`. True with `rewrite` filled and
// the change report appended; false with the Skipped line appended instead.
bool scaleLineCall(std::string_view text, std::size_t nameStart, std::size_t dot, std::size_t open,
                   const SettingRule& rule, std::string& report, Rewrite& rewrite) {
    CallParts call;
    call.object = text.substr(nameStart, dot - nameStart);
    std::size_t close = text.find(')', open + 1);
    if (close == none) {
        texts::skippedCall.appendTo(report, rule.setterName, call.object,
                                    texts::noClosingParenthesis);
        return false;
    }
    call.value = text.substr(open + 1, close - open - 1);
    call.tail = text.substr(close + 1);
    const bool indexed = rule.callForm == CallForm::Indexed;
    if (indexed) {
        std::size_t comma = call.value.find(',');
        if (comma == none) {
            texts::skippedCall.appendTo(report, rule.setterName, call.object,
                                        texts::notIndexedCall(rule.setterName));
            return false;
        }
        call.index = call.value.substr(0, comma);
        call.value = call.value.substr(comma + 1);
    }

    double oldValue = 0.0;
    if (!readPlainNumber(call.value, oldValue)) {
        appendSkip(report, rule, call, texts::notANumber(call.value));
        return false;
    }
    std::string oldText;
    switch (scaleValue(rule, oldValue, oldText, rewrite.newText)) {
    case Scaling::OldOutOfRange:
        appendSkip(report, rule, call, texts::oldOutOfRange);
        return false;
    case Scaling::ScaledOutOfRange:
        appendSkip(report, rule, call, texts::scaledOutOfRange);
        return false;
    case Scaling::Done:
        break;
    }

    // Object, setter name (the lookup matched the call name to it exactly),
    // '(' and index stand where the new line has them already; only what
    // follows the index is written anew.
    rewrite.separator = indexed ? ", " : "";
    rewrite.valueStart = open + 1 + call.index.size();
    rewrite.oldValue = text.substr(rewrite.valueStart, close - rewrite.valueStart);
    rewrite.tail = call.tail;
    rewrite.length = rewrite.valueStart + rewrite.separator.size() + rewrite.newText.size() + 1 +
                     call.tail.size();
    if (rewrite.length > lineCapacity) {
        appendSkip(report, rule, call, lineTooLong());
        return false;
    }

    std::string both;
    texts::changed.appendTo(report, rule.setterName, subjectOf(rule, call, both), oldText,
                            rewrite.newText);
    return true;
}

// Writes the rewritten line into `line`, from `text`, which is the line as
// it was, in `line` itself or anywhere else.
void writeRewrite(std::string_view text, LineBuffer& line, const Rewrite& rewrite) {
    char* written = line.text.data();
    if (written != text.data()) {
        std::memcpy(written, text.data(), rewrite.valueStart);
    }
    const std::size_t tailStart = rewrite.length - rewrite.tail.size();
    // The tail moves first: the new value may be written over where it was.
    std::memmove(written + tailStart, rewrite.tail.data(), rewrite.tail.size());
    std::memcpy(written + rewrite.valueStart, rewrite.separator.data(), rewrite.separator.size());
    std::memcpy(written + rewrite.valueStart + rewrite.separator.size(), rewrite.newText.data(),
                rewrite.newText.size());
    written[tailStart - 1] = ')';
    line.length = rewrite.length;
}

// No name holds a NUL, and a report line must hold none: what a call is made
// on starts after the last NUL before its '.', as it would at the line's start.
std::string_view afterLastNul(std::string_view subject) {
    std::size_t nul = subject.rfind('\0');
    return nul == none ? subject : subject.substr(nul + 1);
}

// How the line's call is named when it is not cut: the text before its '.',
// from where names begin.
std::string_view lineCallSubject(std::string_view text, std::size_t nameStart, std::size_t dot) {
    return afterLastNul(text.substr(nameStart, dot - nameStart));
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

// Gives every '.' setter '(' of a scaled setter on the line other than the
// line's own call a Skipped line: the '(' of the line's call is at `open`,
// and the first '(' to look at is `paren`, whose setter name may begin at
// `nameFloor` at the earliest. Names from the line's start begin at
// `nameStart`. Returns how many there were.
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
        if (!isScaled(rule)) {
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

// The calls of scaled setters on a line whose first '.' is at `dot`, the
// first '(' after it at `open` and the call name between names `rule` (or
// no setter): each is reported in turn, and the line's own call, when it can
// be scaled, rewritten. Names from the line's start begin at `nameStart`.
LineOutcome examineLine(std::string_view text, LineBuffer& line, std::size_t nameStart,
                        std::size_t dot, std::size_t open, const SettingRule* rule,
                        std::string& report, const SettingTable& table) {
    // A line with a NUL is carried over whole: every call on it, after the
    // NUL as well as before it, is only reported.
    const bool holdsNul = std::memchr(text.data(), '\0', text.size()) != nullptr;
    LineOutcome outcome;
    if (!isScaled(rule)) {
        // A call name that ends in a scaled setter's has an object name with
        // a dot; one that is a setter's own holds no dot.
        const bool dotted = rule == nullptr;
        outcome.skips = reportOtherCalls(text, nameStart, open,
                                         dotted ? open : text.find('(', open + 1),
                                         dotted ? dot + 1 : open + 1, holdsNul, table, report);
        return outcome;
    }
    Rewrite rewrite;
    if (holdsNul) {
        texts::skippedCall.appendTo(report, rule->setterName, lineCallSubject(text, nameStart, dot),
                                    texts::nulInLine);
        ++outcome.skips;
    } else if (scaleLineCall(text, nameStart, dot, open, *rule, report, rewrite)) {
        outcome.scaled = true;
        outcome.changed = rewrite.changesText();
    } else {
        ++outcome.skips;
    }
    outcome.skips += reportOtherCalls(text, nameStart, open, text.find('(', open + 1), open + 1,
                                      holdsNul, table, report);
    // The line is written only now: the reports were read from it as it was.
    // A call scaled to the text it had leaves the line as it is.
    if (outcome.changed) {
        writeRewrite(text, line, rewrite);
    }
    return outcome;
}

} // namespace

LineOutcome rewriteLine(LineBuffer& line, std::string& report, const SettingTable& table,
                        LinePlace place) {
    return rewriteLine(lineText(line), line, report, table, place);
}

LineOutcome rewriteLine(std::string_view text, LineBuffer& rewritten, std::string& report,
                        const SettingTable& table, LinePlace place) {
    report.clear();
    // Most lines hold no '.', so no call: they leave after this one scan.
    const std::size_t dot = text.find('.');
    if (dot == none) {
        return {};
    }
    // The line's call: its first '.', the first '(' after it and the name
    // between. Without that '(' the line holds no call at all.
    const std::size_t open = text.find('(', dot + 1);
    if (open == none) {
        return {};
    }
    const std::string_view callName = text.substr(dot + 1, open - dot - 1);
    const SettingRule* rule = findRuleBySetterName(table, callName);
    // Most calls are of no scaled setter, with no other '(' after them and
    // no '.' in their name: nothing on such a line is reported.
    if (!isScaled(rule) && text.find('(', open + 1) == none &&
        (rule != nullptr || callName.find('.') == none)) {
        return {};
    }
    // The mark holds no '.', so the line's call stands after it.
    const std::size_t nameStart = place == LinePlace::opensScript &&
                                          text.starts_with(utf8ByteOrderMark)
                                      ? utf8ByteOrderMark.size()
                                      : 0;
    return examineLine(text, rewritten, nameStart, dot, open, rule, report, table);
}

} // namespace tessam
