#include "settings/complete_characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessam {
namespace {

struct LengthCase {
    const char* name;
    std::string text;
    std::size_t complete;
};

const LengthCase utf8Cases[] = {
    {"empty", "", 0},
    {"ascii", "ships", 5},
    {"two-byte whole", "\xC3\xBC", 2},
    {"two-byte, first byte only", "a\xC3", 1},
    {"three-byte whole", "\xE4\xB8\xAD", 3},
    {"three-byte, one byte", "x\xE4", 1},
    {"three-byte, two bytes", "x\xE4\xB8", 1},
    {"four-byte whole", "\xF0\x9F\x9A\x80", 4},
    {"four-byte, one byte", "\xF0", 0},
    {"four-byte, two bytes", "\xF0\x9F", 0},
    {"four-byte, three bytes", "\\\xF0\x9F\x9A", 1},
    {"after a whole character", "\xD0\xBA\xD0", 2},
    // Nothing that further bytes could make right is held back.
    {"stray continuation byte", "a\x80", 2},
    {"continuation bytes only", "\x80\x80\x80", 3},
    {"continuation after a whole character", "\xC3\xBC\x80", 3},
    {"a byte no character has", "a\xFF", 2},
    {"overlong lead C0", "a\xC0", 2},
    {"overlong lead C1", "\xC1", 1},
    {"lead beyond U+10FFFF", "\xF5\x80", 2},
    {"lead then ascii", "\xE4\x41", 2},
    {"overlong three-byte start", "\xE0\x80", 2},
    {"surrogate start", "\xED\xA0", 2},
    {"beyond U+10FFFF start", "\xF4\x90\x80", 3},
    {"overlong four-byte start", "\xF0\x80", 2},
    {"narrowest three-byte start", "\xE0\xA0", 0},
    {"highest three-byte start before the surrogates", "\xED\x9F", 0},
    {"highest four-byte start", "\xF4\x8F", 0},
    {"four-byte with a fifth byte", "\xF0\x9F\x9A\x80\x80", 5},
};

TEST(CompleteUtf8Length, Cases) {
    for (const LengthCase& c : utf8Cases) {
        EXPECT_EQ(completeUtf8Length(c.text), c.complete) << c.name;
    }
}

// A name of characters of every length, truncated after each byte: the
// whole characters before that are kept, the one it falls into is left for
// the next piece, and nothing else.
TEST(CompleteUtf8Length, EveryTruncationOfAName) {
    const std::vector<std::string> characters = {
        "F",
        "\\",
        "\xD0\xBA",         // Cyrillic ka
        "\xCE\xBB",         // Greek lambda
        "\xE9\xA3\x9E",     // Chinese "fly"
        "\xE8\x88\xB9",     // Chinese "ship"
        "\xF0\x9F\x9A\x80", // rocket, beyond the 16-bit range
        "s",
        "\xF0\x9F\x9B\xB8", // flying saucer
        "\xC3\xBC",         // u with diaeresis
        ".",
        "p",
        "y",
    };
    std::string name;
    std::vector<std::size_t> boundaries = {0};
    for (const std::string& character : characters) {
        name += character;
        boundaries.push_back(name.size());
    }
    std::size_t lastBoundary = 0;
    for (std::size_t length = 0; length <= name.size(); ++length) {
        for (std::size_t boundary : boundaries) {
            if (boundary <= length) {
                lastBoundary = boundary;
            }
        }
        EXPECT_EQ(completeUtf8Length(std::string_view(name).substr(0, length)), lastBoundary)
            << "truncated after " << length << " bytes";
    }
}

// Lead bytes as in Shift JIS; any byte may follow one.
std::array<bool, 256> shiftJisLeadBytes() {
    std::array<bool, 256> lead{};
    for (int byte = 0x81; byte <= 0x9F; ++byte) {
        lead[byte] = true;
    }
    for (int byte = 0xE0; byte <= 0xFC; ++byte) {
        lead[byte] = true;
    }
    return lead;
}

TEST(CompleteDoubleByteLength, Cases) {
    const std::array<bool, 256> lead = shiftJisLeadBytes();
    const LengthCase cases[] = {
        {"empty", "", 0},
        {"single bytes", "ab\xA0", 3},
        {"two-byte whole", "\x82\xA0", 2},
        {"lead byte last", "a\x82", 1},
        // The second 0x82 is the first one's trail byte, so the third is a
        // lead byte without its trail: only reading from the start tells.
        {"trail byte that looks like a lead", "\x82\x82\x82", 2},
        {"two whole, trail like a lead", "\x82\x82\x82\x82", 4},
        {"trail byte that is a path separator", "\x95\x5C\x81", 2},
    };
    for (const LengthCase& c : cases) {
        EXPECT_EQ(completeDoubleByteLength(c.text, lead), c.complete) << c.name;
    }
}

TEST(CompleteDoubleByteLength, SingleByteCodePageIsCompleteAnywhere) {
    const std::array<bool, 256> none{};
    EXPECT_EQ(completeDoubleByteLength("a\x82\xFF", none), 3u);
}

} // namespace
} // namespace tessam
