#include "settings/decimal_number.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace tessam {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipDigits(std::string_view text, std::size_t i) {
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    return i;
}

// Just past a '+' or a '-' at `i`, if there is one there; `negative` says
// which.
std::size_t skipSign(std::string_view text, std::size_t i, bool& negative) {
    negative = i < text.size() && text[i] == '-';
    return i < text.size() && (text[i] == '+' || text[i] == '-') ? i + 1 : i;
}

// from_chars reports a number beyond the double range without a value. Its
// decimal order of magnitude tells which way it went: any such number of
// order 0 or more overflowed, any below underflowed.
double outOfRangeValue(std::string_view mantissa, long exponent, bool negative) {
    long order = 0;
    bool seenPoint = false;
    long digitsBeforePoint = 0;
    for (char c : mantissa) {
        if (c == '.') {
            seenPoint = true;
        } else if (!seenPoint) {
            ++digitsBeforePoint;
        }
    }
    long position = 0; // digits seen so far, counted from the left
    for (char c : mantissa) {
        if (c == '.') {
            continue;
        }
        if (c != '0') {
            order = digitsBeforePoint - position - 1;
            break;
        }
        ++position;
    }
    double magnitude = order + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

struct Exponent {
    // Just past the exponent; where the mantissa ends when none follows it.
    std::size_t end = 0;
    long value = 0;
};

// An 'e' without digits after it is no exponent, and the number ends before
// it. Past a million the value stops growing: any such exponent is far beyond
// the double range either way, and the count cannot overflow.
Exponent readExponent(std::string_view text, std::size_t mantissaEnd) {
    if (mantissaEnd >= text.size() || (text[mantissaEnd] != 'e' && text[mantissaEnd] != 'E')) {
        return {mantissaEnd, 0};
    }
    bool negative = false;
    const std::size_t digitsStart = skipSign(text, mantissaEnd + 1, negative);
    std::size_t digitsEnd = skipDigits(text, digitsStart);
    if (digitsEnd == digitsStart) {
        return {mantissaEnd, 0};
    }
    long value = 0;
    for (std::size_t d = digitsStart; d < digitsEnd && value < 1'000'000; ++d) {
        value = value * 10 + (text[d] - '0');
    }
    return {digitsEnd, negative ? -value : value};
}

} // namespace

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimWhiteSpace(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

LeadingNumber readLeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    const std::size_t signEnd = skipSign(text, i, negative);
    std::size_t integerEnd = skipDigits(text, signEnd);
    std::size_t mantissaEnd = integerEnd;
    if (mantissaEnd < text.size() && text[mantissaEnd] == '.') {
        mantissaEnd = skipDigits(text, mantissaEnd + 1);
    }
    bool hasDigits = integerEnd > signEnd || mantissaEnd > integerEnd + 1;
    if (!hasDigits) {
        return {};
    }
    const Exponent exponent = readExponent(text, mantissaEnd);

    // from_chars takes no leading '+'.
    const char* first = text.data() + (negative ? i : signEnd);
    const char* last = text.data() + exponent.end;
    LeadingNumber number{true, 0.0, exponent.end};
    auto [ptr, ec] = std::from_chars(first, last, number.value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        number.value =
            outOfRangeValue(text.substr(signEnd, mantissaEnd - signEnd), exponent.value, negative);
    }
    return number;
}

bool readPlainNumber(std::string_view text, double& value) {
    LeadingNumber number = readLeadingNumber(text);
    if (!number.found) {
        return false;
    }
    for (std::size_t i = number.end; i < text.size(); ++i) {
        if (!isWhiteSpace(text[i])) {
            return false;
        }
    }
    value = number.value;
    return true;
}

} // namespace tessam
