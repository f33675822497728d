#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// GIF's variable-length LZW coding of one frame's 8-bit indices, with a
// choice per pixel: where another index would show the same, or show a
// colour close enough, the coder may take it when that extends the string
// it is matching, so the file gets longer strings and fewer codes. Every
// frame starts with a clear code; the table is cleared before its last
// code, as giflib's own coder does.
namespace gifout {

class LzwCoder {
public:
    LzwCoder();

    // Codes `count` pixels. `wanted[i]` is pixel i's own index; `allowed(i,
    // symbol)` is what writing another symbol for it costs (0 when it shows
    // the same, more the further its colour) or negative when it may not:
    // where the pixel's own index ends the string being matched, the
    // cheapest allowed one that extends it is taken. The indices taken are
    // left in `taken` (as long as `count`), the code stream in `bytes`
    // (without the minimum code size byte and sub-block lengths).
    template <class Allowed>
    void code(const std::uint8_t* wanted, std::size_t count, Allowed&& allowed, std::vector<std::uint8_t>& taken,
              std::vector<std::uint8_t>& bytes);

private:
    static constexpr int kMinCodeSize = 8;
    static constexpr int kClear = 1 << kMinCodeSize, kEnd = kClear + 1, kFirstFree = kClear + 2;
    static constexpr int kMaxCodes = 4096;

    void reset();
    void put(int code, std::vector<std::uint8_t>& bytes);
    void flush(std::vector<std::uint8_t>& bytes);
    // Adds the string `prefix` + `symbol`, or clears the table when full.
    void add(int prefix, int symbol, std::vector<std::uint8_t>& bytes);

    // child_[prefix * 256 + symbol]: the code of that string, 0 for none
    // (no string's code is 0, which is a single index).
    std::vector<std::uint16_t> child_;
    // The strings made since the last clear, each as a list under its
    // prefix, for looking at a prefix's extensions.
    std::vector<std::uint16_t> firstChild_, nextSibling_;
    std::vector<std::uint8_t> symbol_;
    std::vector<std::uint16_t> prefix_;
    int nextCode_ = kFirstFree, codeSize_ = kMinCodeSize + 1;
    std::uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
};

template <class Allowed>
void LzwCoder::code(const std::uint8_t* wanted, std::size_t count, Allowed&& allowed, std::vector<std::uint8_t>& taken,
                    std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    taken.resize(count);
    reset();
    bitBuffer_ = 0;
    bitCount_ = 0;
    put(kClear, bytes);
    if (count == 0) {
        put(kEnd, bytes);
        flush(bytes);
        return;
    }
    int current = wanted[0];
    taken[0] = wanted[0];
    for (std::size_t i = 1; i < count; ++i) {
        const int own = wanted[i];
        // The pixel's own index first; else the cheapest string under the
        // current one whose last index may stand for this pixel.
        int next = child_[static_cast<std::size_t>(current) * 256 + own];
        int symbol = own;
        if (next == 0) {
            int best = 1 << 30;
            for (int c = firstChild_[static_cast<std::size_t>(current)]; c != 0; c = nextSibling_[static_cast<std::size_t>(c)]) {
                const int cost = allowed(i, symbol_[static_cast<std::size_t>(c)]);
                if (cost >= 0 && cost < best) {
                    best = cost;
                    next = c;
                    symbol = symbol_[static_cast<std::size_t>(c)];
                    if (cost == 0) break;
                }
            }
        }
        if (next != 0) {
            current = next;
            taken[i] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        put(current, bytes);
        add(current, own, bytes);
        current = own;
        taken[i] = static_cast<std::uint8_t>(own);
    }
    put(current, bytes);
    put(kEnd, bytes);
    flush(bytes);
}

}  // namespace gifout
