// The picture decoder on the public test corpora of tests/platform/corpus.
//   corrupt_max_ms      slowest refusal among libpng's crasher files (chunks
//                       declaring gigabytes in 57 bytes, bad checksums); the
//                       goal is a few milliseconds at most (under 5)
//   corrupt_peak_rss_mb the process's peak resident memory after refusing
//                       them all (each 100 times)
//   valid_total_ms      decoding every valid PNG, JPEG and BMP of the corpora
#include "platform/PictureDecoder.h"

#include <QFile>
#include <QGuiApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

QByteArray readFile(const fs::path& p) {
    QFile f(QString::fromStdString(p.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<QByteArray> filesIn(const fs::path& folder) {
    std::vector<QByteArray> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const auto ext = e.path().extension();
        if (ext == ".png" || ext == ".jpg" || ext == ".bmp") out.push_back(readFile(e.path()));
    }
    return out;
}

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const fs::path corpus = fs::path(MUGSMITH_SOURCE_DIR) / "tests/platform/corpus";

    double corruptMax = 0;
    for (const QByteArray& bytes : filesIn(corpus / "libpng/crashers")) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 100; ++i) (void)decodePicture(bytes);
        corruptMax = std::max(corruptMax, msSince(t0) / 100);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    std::vector<QByteArray> valid;
    for (const char* folder : {"libpng/pngsuite", "libpng/badpal", "libjpeg-turbo"})
        for (QByteArray& b : filesIn(corpus / folder)) valid.push_back(std::move(b));
    const auto t0 = Clock::now();
    for (const QByteArray& bytes : valid) (void)decodePicture(bytes);
    const double validMs = msSince(t0);

    std::printf("corrupt_max_ms: %.3f (goal < 5)\n", corruptMax);
    std::printf("corrupt_peak_rss_mb: %.1f\n", usage.ru_maxrss / 1024.0);
    std::printf("valid_total_ms: %.2f\n", validMs);
    return 0;
}
