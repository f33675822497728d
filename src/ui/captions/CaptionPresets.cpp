#include "captions/CaptionPresets.h"

#include "platform/RegularFile.h"
#include "text/TextCodec.h"


std::vector<std::string> splitPresets(const std::string& text) {
    std::string joined;
    joined.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A line break, Unix or Windows, is the file's layout, not the saying's.
        if (text[i] == '\n') continue;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        joined += text[i];
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t star = joined.find('*', start);
        if (star == std::string::npos) {
            if (start < joined.size()) pieces.push_back(joined.substr(start));
            break;
        }
        pieces.push_back(joined.substr(start, star - start));
        start = star + 1;
    }
    return pieces;
}

std::vector<std::string> loadPresetFile(const std::filesystem::path& file, const Notifier& notify) {
    std::string bytes;
    if (!readAtMost(file, kMaxPresetFileBytes + 1, bytes)) return {};
    bool cut = bytes.size() > kMaxPresetFileBytes;
    if (cut && notify) {
        // Cut after the last whole saying, never inside a character.
        bytes.resize(kMaxPresetFileBytes);
        const size_t star = bytes.rfind('*');
        bytes.resize(star == std::string::npos ? 0 : star + 1);
    }
    std::vector<std::string> presets = splitPresets(textcodec::decodeUserTextFile(bytes));
    if (presets.size() > kMaxPresets) {
        presets.resize(kMaxPresets);
        cut = true;
    }
    if (cut && notify) {
        // Said once, when the file is loaded at the start; the box stays
        // until it is closed.
        notify(0, QStringLiteral("确定"), QString(),
               QStringLiteral("常用语文件 %1 太长：只读取了前 %2 条常用语，其后的内容被略过。")
                        .arg(QString::fromStdString(file.string()))
                        .arg(presets.size()));
    }
    return presets;
}
