#include "FacePhotos.h"
#include "faces/FaceCut.h"
#include "faces/FaceFinding.h"
#include "faces/FaceLook.h"
#include "faces/Photo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// One face of a photo, cut out with the default shape, and its inner face.
struct CutFace {
    std::string name;
    Photo photo;
    FaceCut cut;
};

// The single faces of the two portraits, where the detector finds them.
std::vector<CutFace> portraitFaces() {
    std::vector<CutFace> out;
    for (const char* file : {"astronaut.png", "grace_hopper_512x512.jpg"}) {
        const Photo photo = loadPhoto(facephotos::bytes(file)).photo;
        const std::vector<QRect> found = findFaces(photo);
        if (found.size() != 1) continue;
        FaceCut cut;
        cut.box = found.front();
        out.push_back({file, photo, cut});
    }
    return out;
}

std::vector<CutFace> annotatedFaces() {
    std::vector<CutFace> out;
    for (const facephotos::Annotated& a : facephotos::annotated()) {
        const Photo photo = loadPhoto(facephotos::bytes(a.file)).photo;
        for (size_t k = 0; k < a.faces.size(); ++k) {
            FaceCut cut;
            cut.box = a.faces[k];
            out.push_back({a.file + " #" + std::to_string(k + 1), photo, cut});
        }
    }
    return out;
}

// The pixels of the inner face (the ellipse in the face box) that show.
template <typename F>
void forInnerFace(const QImage& face, const QRectF& inner, F&& f) {
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const double dx = (x + 0.5 - inner.center().x()) / (inner.width() / 2);
            const double dy = (y + 0.5 - inner.center().y()) / (inner.height() / 2);
            if (dx * dx + dy * dy <= 1 && qAlpha(face.pixel(x, y)) == 255) f(x, y);
        }
}

// The Sobel edge strength of a grey face at (x, y).
double edgeAt(const QImage& grey, int x, int y) {
    const auto v = [&](int dx, int dy) {
        const int px = std::clamp(x + dx, 0, grey.width() - 1), py = std::clamp(y + dy, 0, grey.height() - 1);
        return double(qRed(grey.pixel(px, py)));
    };
    const double gx = v(1, -1) + 2 * v(1, 0) + v(1, 1) - v(-1, -1) - 2 * v(-1, 0) - v(-1, 1);
    const double gy = v(-1, 1) + 2 * v(0, 1) + v(1, 1) - v(-1, -1) - 2 * v(0, -1) - v(1, -1);
    return std::hypot(gx, gy);
}

// On every annotated face of the group photos (and the portraits' faces as
// the detector finds them), without tuning: the ink
// face keeps eyes, brows and mouth black, neither a white oval nor a blob
// (10 % to 45 % of the inner face black), and its black follows the grey
// face's edges (the features), not the light falling on the face.
TEST(FaceStylesOnPhotos, AutomaticInkKeepsTheFeaturesOfEveryAnnotatedFace) {
    auto faces = annotatedFaces();
    ASSERT_EQ(faces.size(), 18u);
    const auto portraits = portraitFaces();
    EXPECT_EQ(portraits.size(), 2u);
    faces.insert(faces.end(), portraits.begin(), portraits.end());
    FaceLook ink, grey;
    ink.style = FaceStyle::Ink;
    grey.style = FaceStyle::Grey;
    double worstCorrelation = 1;
    for (const CutFace& f : faces) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.photo.isNull());
        FaceCutter cutter(f.photo);
        const QImage inked = cutter.render(f.cut, ink).copy();
        const QImage greyFace = cutter.render(f.cut, grey).copy();
        const QRectF inner = innerFace(cutter.geometry(), f.cut.box);
        // The share of black, and Pearson's correlation of the two faces'
        // edge strengths.
        double n = 0, black = 0, a = 0, aa = 0, b = 0, bb = 0, ab = 0;
        forInnerFace(inked, inner, [&](int x, int y) {
            black += qRed(inked.pixel(x, y)) == 0;
            const double e = edgeAt(inked, x, y), g = edgeAt(greyFace, x, y);
            n += 1, a += e, aa += e * e, b += g, bb += g * g, ab += e * g;
        });
        ASSERT_GT(n, 1000);
        const double share = black / n;
        EXPECT_GE(share, 0.10);
        EXPECT_LE(share, 0.45);
        const double cov = ab / n - (a / n) * (b / n);
        const double correlation =
            cov / std::sqrt(std::max(1e-9, aa / n - (a / n) * (a / n)) * std::max(1e-9, bb / n - (b / n) * (b / n)));
        EXPECT_GT(correlation, 0.3) << "share " << share;
        worstCorrelation = std::min(worstCorrelation, correlation);
    }
    RecordProperty("worst_correlation", std::to_string(worstCorrelation));
}

// 色阶 on a dim photo: the inner face's greys are stretched before they are
// stepped, so four levels show as four, not as one flat grey.
TEST(FaceStylesOnPhotos, LevelsUseTheirStepsOnADimPhoto) {
    const auto faces = annotatedFaces();
    for (const size_t k : {size_t(0), size_t(7), size_t(14)}) {
        const CutFace& f = faces[k];
        SCOPED_TRACE(f.name);
        Photo dim = f.photo;
        // A third of the light, as an underexposed shot.
        for (int y = 0; y < dim.image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(dim.image.scanLine(y));
            for (int x = 0; x < dim.image.width(); ++x)
                row[x] = qRgba(qRed(row[x]) / 3, qGreen(row[x]) / 3, qBlue(row[x]) / 3, qAlpha(row[x]));
        }
        FaceLook levels;
        levels.style = FaceStyle::Levels;
        levels.levels = 4;
        FaceCutter cutter(dim);
        const QImage face = cutter.render(f.cut, levels).copy();
        std::map<int, int> counts;
        int n = 0;
        forInnerFace(face, innerFace(cutter.geometry(), f.cut.box), [&](int x, int y) {
            ++counts[qRed(face.pixel(x, y))];
            ++n;
        });
        int used = 0;
        for (const auto& [g, c] : counts) used += c >= n / 20;
        EXPECT_GE(used, 3) << "greys used: " << counts.size();
        EXPECT_LE(counts.size(), 4u);
    }
}

}  // namespace
