#pragma once

// How the tool's texts are written down (texts.h): each a format whose
// places are named in braces, "Updating {script}...\n", filled in the order
// they stand. A format's places are counted as it is compiled, against its
// type, and the values given it against that count, so a place cannot be
// added to a text or dropped from it without every line that prints it.

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace tessam::texts {

// What may fill a place: text, or a whole number, written in decimal. A
// single char or a bool is refused, as neither reads as a number.
template <typename Value>
concept TextValue = std::convertible_to<const Value&, std::string_view> ||
    (std::integral<Value> && !std::same_as<Value, bool> && !std::same_as<Value, char>);

namespace detail {

// Never defined: a format the compiler cannot finish fails where this is
// called, and names it.
void formatPlacesDoNotMatchItsType();
void formatHasAnUnclosedOrEmptyPlace();

constexpr bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <std::integral Number> void appendNumber(std::string& text, Number number) {
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    text.append(digits.data(), written.ptr);
}

template <TextValue Value> void appendValue(std::string& text, const Value& value) {
    if constexpr (std::convertible_to<const Value&, std::string_view>) {
        text += std::string_view(value);
    } else {
        appendNumber(text, value);
    }
}

} // namespace detail

template <std::size_t Places> class Format {
public:
    // Not explicit: the catalogue's entries are written as literals.
    template <std::size_t Length> consteval Format(const char (&text)[Length]) {
        const std::string_view whole(text, Length - 1);
        std::size_t pieceStart = 0;
        std::size_t found = 0;
        for (std::size_t at = 0; at < whole.size(); ++at) {
            if (whole[at] == '}') {
                detail::formatHasAnUnclosedOrEmptyPlace();
            }
            if (whole[at] != '{') {
                continue;
            }
            std::size_t end = at + 1;
            while (end < whole.size() && detail::isNameCharacter(whole[end])) {
                ++end;
            }
            if (end == at + 1 || end == whole.size() || whole[end] != '}') {
                detail::formatHasAnUnclosedOrEmptyPlace();
            }
            if (found == Places) {
                detail::formatPlacesDoNotMatchItsType();
            }
            pieces_[found++] = whole.substr(pieceStart, at - pieceStart);
            pieceStart = end + 1;
            at = end;
        }
        if (found != Places) {
            detail::formatPlacesDoNotMatchItsType();
        }
        pieces_[Places] = whole.substr(pieceStart);
        for (const char c : whole) {
            ascii_ = ascii_ && static_cast<unsigned char>(c) < 0x80;
        }
    }

    // The text with each place filled by the value given for it; a value is
    // put in as it is, braces and all.
    template <TextValue... Values>
    requires(sizeof...(Values) == Places) std::string operator()(const Values&... values) const {
        std::string text;
        appendTo(text, values...);
        return text;
    }

    template <TextValue... Values>
    requires(sizeof...(Values) == Places) void appendTo(std::string& text,
                                                        const Values&... values) const {
        text += pieces_[0];
        std::size_t next = 1;
        ((detail::appendValue(text, values), text += pieces_[next++]), ...);
    }

    // The text in UTF-16, for the Windows console's own calls, filled with
    // wide values. Only a format of ASCII alone widens letter for letter.
    template <typename... Values>
    requires(sizeof...(Values) == Places &&
             (std::convertible_to<const Values&, std::wstring_view> && ...)) std::wstring
        widened(const Values&... values)
    const {
        std::wstring text;
        auto widen = [&text](std::string_view piece) {
            for (const char c : piece) {
                text += static_cast<wchar_t>(static_cast<unsigned char>(c));
            }
        };
        widen(pieces_[0]);
        std::size_t next = 1;
        ((text += std::wstring_view(values), widen(pieces_[next++])), ...);
        return text;
    }

    constexpr bool isAscii() const { return ascii_; }

private:
    // The text between the places: one before the first, one after each.
    std::array<std::string_view, Places + 1> pieces_{};
    bool ascii_ = true;
};

// A count in words: "1 change", "2 changes", and "no changes" where a count
// of none has words of its own.
struct Counted {
    Format<1> one;
    Format<1> many;
    std::string_view none = {};

    template <std::integral Count> std::string operator()(Count count) const {
        if (count == 0 && !none.empty()) {
            return std::string(none);
        }
        return count == 1 ? one(count) : many(count);
    }
};

} // namespace tessam::texts
