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

// The name the reports give the thing a call sets up.
std::string subjectOf(const SettingRule& rule, const CallParts& call) {
    if (rule.callForm == CallForm::Single) {
        return std::string(call.object);
    }
    if (rule.valueKind == ValueKind::Real) {
        return std::string(call.index);
    }
    std::string subject(call.object);
    subject += '(';
    subject += call.index;
    subject += ')';
    return subject;
}

std::string skipReport(const SettingRule& rule, const CallParts& call, std::string_view reason) {
    std::string report = "Skipped ";
    report += rule.setterName;
    report += " of ";
    report += subjectOf(rule, call);
    report += ": ";
    report += reason;
    report += '\n';
    return report;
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

void rewriteLine(LineBuffer& line, std::string& report, const SettingTable& table) {
    report.clear();
    std::string_view text = lineText(line);

    // Most lines are no setter call: they leave here without a copy made.
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot + 1 == text.size()) {
        return;
    }
    std::size_t open = text.find('(', dot + 1);
    if (open == std::string_view::npos || text.size() - open - 1 < 2) {
        return;
    }
    const SettingRule* rule = findRuleBySetterName(table, text.substr(dot + 1, open - dot - 1));
    if (rule == nullptr || rule->multiplier == 1.0) {
        return;
    }
    std::size_t close = text.find(')', open + 1);
    if (close == std::string_view::npos) {
        return;
    }

    CallParts call;
    call.object = text.substr(0, dot);
    call.value = text.substr(open + 1, close - open - 1);
    call.tail = text.substr(close + 1);
    if (rule->callForm == CallForm::Indexed) {
        std::size_t comma = call.value.find(',');
        if (comma == std::string_view::npos) {
            return;
        }
        call.index = call.value.substr(0, comma);
        call.value = call.value.substr(comma + 1);
    }

    double oldValue = 0.0;
    if (!readPlainNumber(call.value, oldValue)) {
        std::string reason = "\"";
        reason += call.value;
        reason += "\" is not a number";
        report = skipReport(*rule, call, reason);
        return;
    }
    std::string oldText;
    std::string newText;
    if (!scaleValue(*rule, oldValue, oldText, newText)) {
        report = skipReport(*rule, call, "the scaled value is out of range");
        return;
    }

    std::string rewritten(call.object);
    rewritten += '.';
    rewritten += rule->setterName;
    rewritten += '(';
    if (rule->callForm == CallForm::Indexed) {
        rewritten += call.index;
        rewritten += ", ";
    }
    rewritten += newText;
    rewritten += ')';
    rewritten += call.tail;
    if (rewritten.size() > lineCapacity) {
        report = skipReport(*rule, call, "the new line would be longer than 4095 characters");
        return;
    }

    report = "Changed ";
    report += rule->setterName;
    report += " of ";
    report += subjectOf(*rule, call);
    report += " from ";
    report += oldText;
    report += " to ";
    report += newText;
    report += '\n';

    // The parts view the line, so the report is composed before the line is overwritten.
    std::memcpy(line.text.data(), rewritten.data(), rewritten.size());
    line.length = rewritten.size();
}

} // namespace tessam
