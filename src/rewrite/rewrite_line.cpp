#include "rewrite/rewrite_line.h"

#include "rewrite/extended_product.h"
#include "rewrite/number_format.h"
#include "settings/decimal_number.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace tessam {
namespace {

// The pieces a recognised call is cut into. All of them view the line read.
struct CallParts {
    std::string_view object;
    std::string_view index;
    std::string_view value;
    std::string_view tail;
};

// "<setter> of <subject>": how the reports name the thing a call sets up.
void appendCallName(std::string& report, const SettingRule& rule, const CallParts& call) {
    report += rule.setterName;
    report += " of ";
    if (rule.callForm == CallForm::Single) {
        report += call.object;
    } else if (rule.valueKind == ValueKind::Real) {
        report += call.index;
    } else {
        report += call.object;
        report += '(';
        report += call.index;
        report += ')';
    }
}

void skipReport(std::string& report, const SettingRule& rule, const CallParts& call,
                std::string_view reason) {
    report = "Skipped ";
    appendCallName(report, rule, call);
    report += ": ";
    report += reason;
    report += '\n';
}

// The scaled value as the new line and the report write it, or false when
// it lies outside what its kind can hold.
bool scaleValue(const SettingRule& rule, double oldValue, std::string& oldText,
                std::string& newText) {
    if (rule.valueKind == ValueKind::Real) {
        if (!std::isfinite(oldValue)) {
            return false;
        }
        double newValue = roundToDouble(multiplyExtended(oldValue, rule.multiplier));
        if (!std::isfinite(newValue)) {
            return false;
        }
        appendFixedSix(oldText, oldValue);
        appendFixedSix(newText, newValue);
        return true;
    }
    std::int32_t oldCount = 0;
    std::int32_t newCount = 0;
    // The count is cut from the extended product itself: 25 x 1.2 is just
    // below 30 there, and a product rounded to double first would give 30.
    if (!truncateToInt32(oldValue, oldCount) ||
        !truncateToInt32(multiplyExtended(oldValue, rule.multiplier), newCount)) {
        return false;
    }
    appendInteger(oldText, oldCount);
    appendInteger(newText, newCount < 1 ? 1 : newCount);
    return true;
}

} // namespace

LineOutcome rewriteLine(LineBuffer& line, std::string& report, const SettingTable& table) {
    report.clear();
    std::string_view text = lineText(line);

    // Most lines are no setter call: they leave here without a copy made.
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot + 1 == text.size()) {
        return LineOutcome::Unchanged;
    }
    std::size_t open = text.find('(', dot + 1);
    if (open == std::string_view::npos || text.size() - open - 1 < 2) {
        return LineOutcome::Unchanged;
    }
    const SettingRule* rule = findRuleBySetterName(table, text.substr(dot + 1, open - dot - 1));
    if (rule == nullptr || rule->multiplier == 1.0) {
        return LineOutcome::Unchanged;
    }
    std::size_t close = text.find(')', open + 1);
    if (close == std::string_view::npos) {
        return LineOutcome::Unchanged;
    }

    CallParts call;
    call.object = text.substr(0, dot);
    call.value = text.substr(open + 1, close - open - 1);
    call.tail = text.substr(close + 1);
    if (rule->callForm == CallForm::Indexed) {
        std::size_t comma = call.value.find(',');
        if (comma == std::string_view::npos) {
            return LineOutcome::Unchanged;
        }
        call.index = call.value.substr(0, comma);
        call.value = call.value.substr(comma + 1);
    }

    double oldValue = 0.0;
    if (!readPlainNumber(call.value, oldValue)) {
        std::string reason = "\"";
        reason += call.value;
        reason += "\" is not a number";
        skipReport(report, *rule, call, reason);
        return LineOutcome::Skipped;
    }
    std::string oldText;
    std::string newText;
    if (!scaleValue(*rule, oldValue, oldText, newText)) {
        skipReport(report, *rule, call, "the scaled value is out of range");
        return LineOutcome::Skipped;
    }

    // Object, setter name (the lookup matched the call name to it exactly),
    // '(' and index stand where the new line has them already; only what
    // follows the index is written anew.
    const bool indexed = rule->callForm == CallForm::Indexed;
    const std::string_view separator = indexed ? ", " : "";
    const std::size_t valueStart = open + 1 + call.index.size();
    const std::size_t tailStart = valueStart + separator.size() + newText.size() + 1;
    const std::size_t length = tailStart + call.tail.size();
    if (length > lineCapacity) {
        skipReport(report, *rule, call, "the new line would be longer than 4095 characters");
        return LineOutcome::Skipped;
    }

    report = "Changed ";
    appendCallName(report, *rule, call);
    report += " from ";
    report += oldText;
    report += " to ";
    report += newText;
    report += '\n';

    // The tail moves first: the new value may be written over where it was.
    char* written = line.text.data();
    std::memmove(written + tailStart, call.tail.data(), call.tail.size());
    std::memcpy(written + valueStart, separator.data(), separator.size());
    std::memcpy(written + valueStart + separator.size(), newText.data(), newText.size());
    written[tailStart - 1] = ')';
    line.length = length;
    return LineOutcome::Changed;
}

} // namespace tessam
