#include "settings/complete_characters.h"

namespace tessam {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// How many bytes the character that `lead` begins has; 1 for a byte that
// begins no longer character (ASCII, or one that no character begins with).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2u && lead <= 0xDFu) {
        return 2;
    }
    if (lead >= 0xE0u && lead <= 0xEFu) {
        return 3;
    }
    if (lead >= 0xF0u && lead <= 0xF4u) {
        return 4;
    }
    return 1;
}

// Some lead bytes allow only part of the continuation range as their second
// byte: the rest would spell a character with too many bytes (E0, F0), a
// UTF-16 surrogate (ED) or a code point beyond U+10FFFF (F4).
bool secondByteFits(unsigned char lead, unsigned char second) {
    switch (lead) {
    case 0xE0u:
        return second >= 0xA0u;
    case 0xF0u:
        return second >= 0x90u;
    case 0xEDu:
        return second <= 0x9Fu;
    case 0xF4u:
        return second <= 0x8Fu;
    default:
        return true;
    }
}

} // namespace

std::size_t completeUtf8Length(std::string_view text) {
    const std::size_t size = text.size();
    // An unfinished character has at most three of its four bytes here, so
    // its lead byte is one of the last three.
    for (std::size_t present = 1; present <= 3 && present <= size; ++present) {
        const std::size_t lead = size - present;
        const auto leadByte = static_cast<unsigned char>(text[lead]);
        if (isContinuation(leadByte)) {
            continue;
        }
        bool unfinished =
            sequenceLength(leadByte) > present &&
            (present == 1 || secondByteFits(leadByte, static_cast<unsigned char>(text[lead + 1])));
        return unfinished ? lead : size;
    }
    return size;
}

std::size_t completeDoubleByteLength(std::string_view text,
                                     const std::array<bool, 256>& leadBytes) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (!leadBytes[static_cast<unsigned char>(text[at])]) {
            ++at;
        } else if (at + 1 == text.size()) {
            return at;
        } else {
            at += 2;
        }
    }
    return text.size();
}

} // namespace tessam
