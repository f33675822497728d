// mugsmith-clipboard: keeps offering the picture Mugsmith left on the X11
// clipboard after Mugsmith has ended, until another program takes the
// clipboard over; then it ends.
//
// Usage: mugsmith-clipboard <owner window> <PNG size> <JPEG size> [<GIF size> <URI list size>]
// Standard input holds the PNG bytes, then the JPEG, GIF and URI list bytes
// (size 0: none).
// It takes the clipboard only while <owner window> (the ending program's)
// still owns it. Exit codes: 0 after the clipboard was taken over, 1 bad
// arguments or input, 2 the clipboard was no longer the ending program's,
// 3 the clipboard could not be taken.
#include "platform/X11Selection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The largest picture accepted: a scaled save of 8192 x 8192 compresses far
// below this.
constexpr long long kMaxBytes = 1LL << 30;

bool parseSize(const char* text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= 0 && value <= kMaxBytes;
}

bool readExactly(QByteArray& bytes, long long size) {
    bytes.resize(static_cast<qsizetype>(size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(STDIN_FILENO, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

const char* const kUsage =
    "usage: mugsmith-clipboard OWNER_WINDOW PNG_SIZE JPEG_SIZE [GIF_SIZE URI_LIST_SIZE] < PICTURES\n"
    "       mugsmith-clipboard -h|--help\n"
    "Started by mugsmith as it ends: keeps offering the picture it left on the X11 clipboard\n"
    "(the bytes on standard input, one after the other) until another program copies something.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    long long owner = 0, pngSize = 0, jpegSize = 0, gifSize = 0, uriSize = 0;
    if ((argc != 4 && argc != 6) || !parseSize(argv[1], owner) || !parseSize(argv[2], pngSize) ||
        !parseSize(argv[3], jpegSize) || pngSize == 0)
        return 1;
    if (argc == 6 && (!parseSize(argv[4], gifSize) || !parseSize(argv[5], uriSize))) return 1;
    // Owner ids are 32-bit; parseSize's bound covers the window ids X hands out.
    QByteArray png, jpeg, gif, uris;
    if (!readExactly(png, pngSize) || !readExactly(jpeg, jpegSize) || !readExactly(gif, gifSize) ||
        !readExactly(uris, uriSize))
        return 1;
    ::close(STDIN_FILENO);

    // It keeps an X11 selection and nothing else.
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    if (x11::clipboardOwner() != static_cast<std::uint32_t>(owner)) return 2;

    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    if (!jpeg.isEmpty()) data->setData(QStringLiteral("image/jpeg"), jpeg);
    if (!gif.isEmpty()) data->setData(QStringLiteral("image/gif"), gif);
    if (!uris.isEmpty()) data->setData(QStringLiteral("text/uri-list"), uris);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    if (!clipboard->ownsClipboard()) return 3;
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) QCoreApplication::exit(0);
    });
    return QGuiApplication::exec();
}
