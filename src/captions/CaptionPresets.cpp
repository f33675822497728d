/*
 * Turns a preset file's bytes into a list of sayings: they are read whole, decoded, then joined
 * across line breaks and cut at the stars.
 */
#include "captions/CaptionPresets.h"

#include "platform/TextCodec.h"

#include <fstream>
#include <sstream>

std::vector<std::string> splitPresets(const std::string& text) {
    std::string joined;
    joined.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone CR or LF stays in the saying.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        joined += text[i];
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t star = joined.find('*', start);
        if (star == std::string::npos) {
            // "x**y*" gives "x", "" and "y": start then equals the length, so nothing is added.
            if (start < joined.size()) pieces.push_back(joined.substr(start));
            break;
        }
        pieces.push_back(joined.substr(start, star - start));
        start = star + 1;
    }
    return pieces;
}

std::vector<std::string> loadPresetFile(const std::filesystem::path& file) {
    // Binary mode hands the decoder the bytes unaltered.
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return splitPresets(textcodec::decodeUserTextFile(ss.str()));
}
