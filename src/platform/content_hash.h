#pragma once

// A running hash of bytes, the same however they are split into pieces: what
// a copy was given, held against what it holds when read back. Not for
// anything an adversary chooses; it tells a copy that another program
// truncated, filled with zeros or wrote into from the one this run wrote.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessam::platform {

class ContentHash {
public:
    void add(const char* data, std::size_t size) {
        length_ += size;
        for (; pendingBytes_ != 0 && size > 0; --size) {
            takeByte(static_cast<unsigned char>(*data++));
        }
        for (; size >= wordBytes; data += wordBytes, size -= wordBytes) {
            std::uint64_t word = 0;
            std::memcpy(&word, data, wordBytes);
            if constexpr (std::endian::native == std::endian::big) {
                word = swapped(word);
            }
            mix(word);
        }
        for (; size > 0; --size) {
            takeByte(static_cast<unsigned char>(*data++));
        }
    }

    std::uint64_t length() const { return length_; }

    std::uint64_t value() const {
        ContentHash last = *this;
        last.mix(last.pending_ ^ (static_cast<std::uint64_t>(last.pendingBytes_) << 56));
        last.mix(length_);
        return last.state_;
    }

private:
    static constexpr std::size_t wordBytes = 8;

    static std::uint64_t swapped(std::uint64_t word) {
        std::uint64_t result = 0;
        for (std::size_t i = 0; i < wordBytes; ++i) {
            result = (result << 8) | ((word >> (8 * i)) & 0xFF);
        }
        return result;
    }

    void takeByte(unsigned char byte) {
        pending_ |= static_cast<std::uint64_t>(byte) << (8 * pendingBytes_);
        if (++pendingBytes_ == wordBytes) {
            mix(pending_);
            pending_ = 0;
            pendingBytes_ = 0;
        }
    }

    void mix(std::uint64_t word) {
        state_ = (state_ ^ word) * 0x9E3779B97F4A7C15ull;
        state_ ^= state_ >> 32;
    }

    std::uint64_t state_ = 0x243F6A8885A308D3ull;
    std::uint64_t pending_ = 0;
    std::size_t pendingBytes_ = 0;
    std::uint64_t length_ = 0;
};

} // namespace tessam::platform
