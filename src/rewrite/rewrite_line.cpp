#include "rewrite/rewrite_line.h"

#include "rewrite/line_call.h"
#include "rewrite/other_calls.h"
#include "settings/texts.h"

#include <cstring>
#include <string_view>

namespace tessam {

namespace {

constexpr std::size_t none = std::string_view::npos;

bool isScaled(const SettingRule* rule) { return rule != nullptr && tessam::isScaled(*rule); }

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
    CallRewrite rewrite;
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
