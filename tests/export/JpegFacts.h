#pragma once

#include <QByteArray>

#include <vector>

// Facts read from a JPEG's own markers, to tell how it was encoded.
namespace jpegfacts {

// First value of the first quantisation table (luminance DC): 8 at
// quality 75, 1 at quality 100 with libjpeg's tables.
inline int firstQuantValue(const QByteArray& j) {
    for (qsizetype i = 2; i + 5 < j.size(); ++i)
        if (static_cast<uint8_t>(j[i]) == 0xFF && static_cast<uint8_t>(j[i + 1]) == 0xDB)
            return static_cast<uint8_t>(j[i + 5]);
    return -1;
}

// The 16 code-length counts of the first Huffman table.
inline std::vector<int> firstHuffmanCounts(const QByteArray& j) {
    for (qsizetype i = 2; i + 21 < j.size(); ++i)
        if (static_cast<uint8_t>(j[i]) == 0xFF && static_cast<uint8_t>(j[i + 1]) == 0xC4) {
            std::vector<int> counts;
            for (int k = 0; k < 16; ++k) counts.push_back(static_cast<uint8_t>(j[i + 5 + k]));
            return counts;
        }
    return {};
}

// The standard luminance DC table of the JPEG standard's annex.
inline std::vector<int> standardDcCounts() { return {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}; }

// True for a baseline (SOF0) frame.
inline bool isBaseline(const QByteArray& j) {
    for (qsizetype i = 2; i + 1 < j.size(); ++i)
        if (static_cast<uint8_t>(j[i]) == 0xFF && static_cast<uint8_t>(j[i + 1]) == 0xC0) return true;
    return false;
}

}  // namespace jpegfacts
