#include "export/GifLzw.h"

#include <algorithm>

namespace gifout {

LzwCoder::LzwCoder()
    : child_(static_cast<std::size_t>(kMaxCodes) * 256, 0),
      firstChild_(kMaxCodes, 0),
      nextSibling_(kMaxCodes, 0),
      symbol_(kMaxCodes, 0),
      prefix_(kMaxCodes, 0) {}

void LzwCoder::reset() {
    for (int c = kFirstFree; c < nextCode_; ++c) {
        child_[static_cast<std::size_t>(prefix_[static_cast<std::size_t>(c)]) * 256 + symbol_[static_cast<std::size_t>(c)]] = 0;
        firstChild_[static_cast<std::size_t>(c)] = 0;
    }
    std::fill(firstChild_.begin(), firstChild_.begin() + kClear, std::uint16_t{0});
    nextCode_ = kFirstFree;
    codeSize_ = kMinCodeSize + 1;
}

void LzwCoder::put(int code, std::vector<std::uint8_t>& bytes) {
    bitBuffer_ |= static_cast<std::uint32_t>(code) << bitCount_;
    bitCount_ += codeSize_;
    while (bitCount_ >= 8) {
        bytes.push_back(static_cast<std::uint8_t>(bitBuffer_ & 0xFF));
        bitBuffer_ >>= 8;
        bitCount_ -= 8;
    }
    // A decoder makes each string one code later than the coder, so the
    // codes widen after the first code written once the table has reached
    // the width's limit.
    if (nextCode_ >= (1 << codeSize_) && codeSize_ < 12) ++codeSize_;
}

void LzwCoder::flush(std::vector<std::uint8_t>& bytes) {
    if (bitCount_ > 0) bytes.push_back(static_cast<std::uint8_t>(bitBuffer_ & 0xFF));
    bitBuffer_ = 0;
    bitCount_ = 0;
}

void LzwCoder::add(int prefix, int symbol, std::vector<std::uint8_t>& bytes) {
    // The last code, 4095, is never made: some decoders mishandle it.
    if (nextCode_ >= kMaxCodes - 1) {
        put(kClear, bytes);
        reset();
        return;
    }
    const auto c = static_cast<std::size_t>(nextCode_++);
    child_[static_cast<std::size_t>(prefix) * 256 + static_cast<std::size_t>(symbol)] = static_cast<std::uint16_t>(c);
    prefix_[c] = static_cast<std::uint16_t>(prefix);
    symbol_[c] = static_cast<std::uint8_t>(symbol);
    nextSibling_[c] = firstChild_[static_cast<std::size_t>(prefix)];
    firstChild_[static_cast<std::size_t>(prefix)] = static_cast<std::uint16_t>(c);
}

}  // namespace gifout
