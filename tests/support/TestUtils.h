#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace testutil {

// A fresh folder for one test, removed afterwards.
class SandboxDir {
public:
    SandboxDir();
    std::filesystem::path path() const;
    std::filesystem::path operator/(const std::string& rel) const { return path() / rel; }
    // Writes bytes to a file below the sandbox, creating its folders.
    std::filesystem::path write(const std::string& rel, const QByteArray& bytes) const;
    std::filesystem::path mkdir(const std::string& rel) const;

private:
    QTemporaryDir dir_;
};

QByteArray readFile(const std::filesystem::path& p);

// Spins the Qt event loop until pred() holds or the time limit passes.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// A picture made in code, encoded as PNG.
QByteArray pngBytes(const QImage& picture);

// A solid or patterned picture encoded as PNG, for fixtures made in code.
QByteArray makePng(int width, int height, QColor fill, bool transparentBorder = false);
// A solid 20 x 20 picture encoded as JPEG.
QByteArray makeJpeg(QColor fill);

// A valid PNG of any size made without a picture of that size in memory:
// one bit of grey a pixel, black with a white first column, a few KB even
// for tens of megapixels.
QByteArray makeLargePlainPng(int width, int height);

// A 64 x 64 colour progressive JPEG whose scans are the DC of all
// components, then each AC coefficient band of each component alone:
// 1 + 3 x `bands` scans.
QByteArray progressiveJpeg(int bands);

// A BMP header that claims 100000 x 100000 pixels over a few bytes: a
// hostile upload that must be refused before any pixel is allocated.
QByteArray lyingBmp();

// Compares two pictures with a per-channel tolerance (JPEG output); on a
// mismatch `why` names the first differing pixel.
bool fuzzyImageEqual(const QImage& a, const QImage& b, int tolerance, std::string* why = nullptr);

}  // namespace testutil
