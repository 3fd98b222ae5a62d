#include "rewrite/line_call.h"

#include "rewrite/extended_product.h"
#include "rewrite/number_format.h"
#include "settings/decimal_number.h"
#include "settings/texts.h"

#include <cmath>
#include <cstring>

namespace tessam {
namespace {

constexpr std::size_t none = std::string_view::npos;

// The pieces a recognised call is split into. All of them view the line read.
struct CallParts {
    std::string_view object;
    std::string_view index;
    std::string_view value;
    std::string_view tail;
};

// What the reports name a call by once it is split into its parts: the
// object, the index, or both, which are put together in `both`.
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

// The Skipped line of a call split into its parts.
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
    // The count is truncated from the extended product itself: 25 x 1.2 is
    // just below 30 there, and a product rounded to double first would give 30.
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

} // namespace

bool scaleLineCall(std::string_view text, std::size_t nameStart, std::size_t dot, std::size_t open,
                   const SettingRule& rule, std::string& report, CallRewrite& rewrite) {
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

void writeRewrite(std::string_view text, LineBuffer& line, const CallRewrite& rewrite) {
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

} // namespace tessam
