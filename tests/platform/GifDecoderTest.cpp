/*
 * Builds small GIFs in memory with testutil::writeGif, decodes them and checks the frames, delays,
 * play counts and refusals that come back. Pictures are written as rows of letters: indexOf turns
 * a letter into a palette index on the way in, and rowsOf turns decoded pixels back into letters
 * for the comparison. The decoder hands out whole screens, so a frame that covers one corner is
 * expected together with what earlier frames left around it. Later tests cut files short, exceed
 * the size limits and compare pictures read from disk with raw RGB references.
 */
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"
#include "support/GifFixture.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testutil::GifFrame;

// Global palette of the fixtures: R G B W, then black at 4 (the index the
// transparency cases make see-through).
const std::vector<QRgb> kPalette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255),
                                    qRgb(0, 0, 0)};

std::uint8_t indexOf(char c) {
    switch (c) {
    case 'R': return 0;
    case 'G': return 1;
    case 'B': return 2;
    case 'W': return 3;
    // Any other letter, such as the 'x' of the transparency case, becomes index 4. Unless that
    // index is marked transparent it is drawn black, which rowsOf reports as "?".
    default: return 4;
    }
}

// The letters are joined row after row without a check against rect, so the caller must give
// rect.height() rows of rect.width() letters each.
GifFrame frame(QRect rect, std::vector<const char*> rows, int disposal = 1) {
    GifFrame f;
    f.rect = rect;
    f.disposal = disposal;
    for (const char* row : rows)
        for (const char* c = row; *c; ++c) f.pixels.push_back(indexOf(*c));
    return f;
}

GifFrame solid(QRect rect, char colour, int disposal = 1) {
    std::string row(static_cast<size_t>(rect.width()), colour);
    // Owns the strings that rows points into. It must not grow once c_str() has been taken, and it
    // must outlive the call to frame(), which copies the letters out as indexes.
    std::vector<std::string> keep(static_cast<size_t>(rect.height()), row);
    std::vector<const char*> rows;
    for (const auto& r : keep) rows.push_back(r.c_str());
    return frame(rect, rows, disposal);
}

// The picture as rows of R G B W, "." for see-through and "?" for anything else.
std::vector<std::string> rowsOf(const QImage& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            char c = '?';
            // Alpha is tested first because a see-through pixel has no palette colour and would
            // otherwise come out as "?". The palette entries are opaque, so a half-transparent
            // pixel matches none of them and does give "?".
            if (qAlpha(p) == 0) c = '.';
            else if (p == kPalette[0]) c = 'R';
            else if (p == kPalette[1]) c = 'G';
            else if (p == kPalette[2]) c = 'B';
            else if (p == kPalette[3]) c = 'W';
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

struct DecodeCase {
    const char* name;
    std::vector<GifFrame> frames;
    std::vector<std::string> lastFrame;  // 4 x 4, as a browser shows it
};

// The index refers to the palette, not to a letter: passing 4 makes every pixel written as 'x'
// see-through.
GifFrame withTransparent(GifFrame f, int index) {
    f.transparent = index;
    return f;
}
// The pixel indexes stay as they are, so the letters change their meaning: with white and blue as
// the local palette, "RGRG" is still 0 1 0 1 and shows as "WBWB".
GifFrame withLocalPalette(GifFrame f, std::vector<QRgb> palette) {
    f.localPalette = std::move(palette);
    return f;
}

TEST(GifDecoder, FramesShowWhatBrowsersShow) {
    const QRect all(0, 0, 4, 4);
    // A frame's disposal takes effect just before the next frame is drawn, so a disposal case
    // needs a following frame to show it. In DisposalBackgroundClearsOnlyItsOwnArea the blue 2 x 2
    // corner is cleared before the green dot is drawn at (3, 3), which gives "..RR" twice, then
    // "RRRR" and "RRRG". With disposal 3 in the same place the red from before the corner comes
    // back instead.
    const std::vector<DecodeCase> cases = {
        {"DisposalKeepLeavesTheFrameUnder",
         {solid(all, 'R'), solid({1, 1, 2, 2}, 'G')},
         {"RRRR", "RGGR", "RGGR", "RRRR"}},
        {"DisposalUnspecifiedActsAsKeep",
         {solid(all, 'R', 0), solid({1, 1, 2, 2}, 'G', 0)},
         {"RRRR", "RGGR", "RGGR", "RRRR"}},
        {"DisposalBackgroundClearsToTransparent",
         {solid(all, 'R', 2), solid({1, 1, 2, 2}, 'G')},
         {"....", ".GG.", ".GG.", "...."}},
        {"DisposalBackgroundClearsOnlyItsOwnArea",
         {solid(all, 'R'), solid({0, 0, 2, 2}, 'B', 2), solid({3, 3, 1, 1}, 'G')},
         {"..RR", "..RR", "RRRR", "RRRG"}},
        {"DisposalPreviousRestoresTheScreenBefore",
         {solid(all, 'R'), solid({0, 0, 2, 2}, 'G', 3), solid({3, 3, 1, 1}, 'B')},
         {"RRRR", "RRRR", "RRRR", "RRRB"}},
        {"DisposalPreviousOnTheFirstFrameRestoresNothingness",
         {solid({0, 0, 2, 2}, 'G', 3), solid({2, 2, 2, 2}, 'B')},
         {"....", "....", "..BB", "..BB"}},
        {"TransparentIndexShowsTheFrameUnder",
         {solid(all, 'R'), withTransparent(frame(all, {"xGxG", "GxGx", "xxxx", "GGGG"}), 4)},
         {"RGRG", "GRGR", "RRRR", "GGGG"}},
        {"LocalPaletteReplacesTheGlobalOne",
         {solid(all, 'R'), withLocalPalette(frame({0, 0, 4, 1}, {"RGRG"}), {qRgb(255, 255, 255), qRgb(0, 0, 255)})},
         {"WBWB", "RRRR", "RRRR", "RRRR"}},
        {"PartialFrameIsClippedToTheScreen",
         {solid(all, 'R'), solid({3, 3, 2, 2}, 'G')},
         {"RRRR", "RRRR", "RRRR", "RRRG"}},
        {"FrameOutsideTheScreenDrawsNothing",
         {solid(all, 'R'), solid({10, 10, 2, 2}, 'G')},
         {"RRRR", "RRRR", "RRRR", "RRRR"}},
        {"FirstFrameSmallerThanTheScreenLeavesTheRestTransparent",
         {solid({1, 0, 2, 4}, 'W')},
         {".WW.", ".WW.", ".WW.", ".WW."}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const gif::Decoded d = gif::decode(testutil::writeGif(4, 4, kPalette, c.frames));
        ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
        // A frame that draws nothing, such as the one at (10, 10) on a 4 x 4 screen, still counts
        // as a frame. The assertion also keeps back() below from being called on an empty list.
        ASSERT_EQ(d.frames.size(), c.frames.size());
        EXPECT_EQ(d.frames.back().format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(rowsOf(d.frames.back()), c.lastFrame);
    }
}

// Earlier frames stay as they were shown: a later frame never writes into
// the pixels of one before.
TEST(GifDecoder, EachFrameKeepsItsOwnPixels) {
    // The green corner has disposal 2, so it is cleared before the third frame puts one blue pixel
    // at (0, 0): the corner becomes "B." over "..". That clearing must happen in a new screen, or
    // the green would vanish from the second frame as well.
    const gif::Decoded d = gif::decode(testutil::writeGif(
        4, 4, kPalette, {solid({0, 0, 4, 4}, 'R'), solid({0, 0, 2, 2}, 'G', 2), solid({0, 0, 1, 1}, 'B')}));
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_EQ(rowsOf(d.frames[0]), (std::vector<std::string>{"RRRR", "RRRR", "RRRR", "RRRR"}));
    EXPECT_EQ(rowsOf(d.frames[1]), (std::vector<std::string>{"GGRR", "GGRR", "RRRR", "RRRR"}));
    EXPECT_EQ(rowsOf(d.frames[2]), (std::vector<std::string>{"B.RR", "..RR", "RRRR", "RRRR"}));
}

TEST(GifDecoder, InterlacedRowsLandInTheirPlaces) {
    // Interlaced GIF rows are stored in four passes: 0 and 8, then 4, then 2 and 6, then 1, 3, 5
    // and 7. Nine rows reach every pass and make the first one step on to a second row.
    const std::vector<const char*> rows = {"RRRR", "GGGG", "BBBB", "WWWW", "GGGG", "RRRR", "WWWW", "BBBB", "RGBW"};
    GifFrame plain = frame({0, 0, 4, 9}, rows);
    GifFrame interlaced = plain;
    // Both frames list their pixels in display order; only the stored order differs, so the two
    // files must decode to the same picture.
    interlaced.interlace = true;
    const gif::Decoded a = gif::decode(testutil::writeGif(4, 9, kPalette, {plain}));
    const gif::Decoded b = gif::decode(testutil::writeGif(4, 9, kPalette, {interlaced}));
    ASSERT_EQ(b.frames.size(), 1u);
    EXPECT_EQ(rowsOf(b.frames[0]), std::vector<std::string>(rows.begin(), rows.end()));
    EXPECT_EQ(a.frames[0], b.frames[0]);
}

TEST(GifDecoder, DelaysUnder20msShowFor100msAndLoopCountsGiveThePlays) {
    std::vector<GifFrame> frames;
    // Delays are in hundredths of a second. 0 and 1 mean 0 and 10 ms and are shown for 100 ms,
    // while 2 is exactly 20 ms and is kept, as are 70 and 1500 ms.
    for (int cs : {0, 1, 2, 7, 150}) {
        frames.push_back(solid({0, 0, 4, 4}, 'R'));
        frames.back().delayCs = cs;
    }
    const gif::Decoded d = gif::decode(testutil::writeGif(4, 4, kPalette, frames));
    EXPECT_EQ(d.delaysMs, (std::vector<int>{100, 100, 20, 70, 1500}));

    struct Loop {
        int repeats;
        int plays;
    };
    // Repeats come after the first showing, so 2 repeats make 3 plays. 0 has to stay 0 instead of
    // becoming 1, and -1 gives a single play.
    for (const Loop& l : {Loop{-1, 1}, Loop{0, 0}, Loop{2, 3}}) {
        SCOPED_TRACE(l.repeats);
        EXPECT_EQ(gif::decode(testutil::writeGif(4, 4, kPalette, frames, l.repeats)).plays, l.plays);
    }
}

TEST(GifDecoder, FileCutShortKeepsItsCompleteFrames) {
    const QByteArray whole = testutil::writeGif(
        4, 4, kPalette, {solid({0, 0, 4, 4}, 'R'), frame({0, 0, 4, 4}, {"RGBW", "WBGR", "RGBW", "WBGR"})});
    ASSERT_EQ(gif::decode(whole).frames.size(), 2u);
    // The six bytes take away the trailer, the terminator of the image data and the end of the
    // second frame's pixels. That frame is dropped, not shown half drawn, and the result is no
    // error because one whole frame remains.
    const gif::Decoded cut = gif::decode(whole.left(whole.size() - 6));
    ASSERT_EQ(cut.frames.size(), 1u);
    EXPECT_TRUE(cut.error.isEmpty());
    EXPECT_EQ(rowsOf(cut.frames[0]), (std::vector<std::string>{"RRRR", "RRRR", "RRRR", "RRRR"}));
    // Nothing whole is left: refused, with a reason.
    for (qsizetype keep : {qsizetype(3), qsizetype(13), whole.size() / 3}) {
        // 3 bytes end inside the six-byte signature; 13 are exactly the signature and the screen
        // descriptor, with no frame after them.
        SCOPED_TRACE(keep);
        const gif::Decoded none = gif::decode(whole.left(keep));
        EXPECT_TRUE(none.frames.empty());
        EXPECT_FALSE(none.error.isEmpty());
        EXPECT_TRUE(decodePicture(whole.left(keep)).isNull());
    }
}

// Bombs are refused from the file's structure: the limits hold before any
// pixel is decoded, each with its reason.
TEST(GifDecoder, FrameCountAndPixelBombsAreRefused) {
    // Tiny frames on a 4 x 4 screen keep the total pixel count far below the other limits, so only
    // the number of frames can cause the refusal.
    std::vector<GifFrame> many(kMaxMovingFrames + 1, solid({0, 0, 1, 1}, 'R'));
    const gif::Decoded tooMany = gif::decode(testutil::writeGif(4, 4, kPalette, many));
    EXPECT_TRUE(tooMany.frames.empty());
    EXPECT_TRUE(tooMany.error.contains(QStringLiteral("300"))) << tooMany.error.toStdString();
    EXPECT_EQ(tooMany.problem, PictureProblem::TooManyFrames);
    // One frame fewer is exactly the limit, which is still allowed.
    many.pop_back();
    EXPECT_EQ(gif::decode(testutil::writeGif(4, 4, kPalette, many)).frames.size(), size_t(kMaxMovingFrames));

    // 5000 x 5000 five times is 125 megapixels, in a file of a few dozen bytes.
    const QByteArray huge = testutil::writeGif(5000, 5000, kPalette, std::vector<GifFrame>(5, solid({0, 0, 1, 1}, 'R')));
    // The small file rules out the byte limit as the cause. Each frame draws one pixel but is
    // handed out as a full screen of 25 megapixels, so the screen size counts, not the frame's own
    // rectangle.
    ASSERT_LT(huge.size(), 300);
    const gif::Facts facts = gif::inspect(huge);
    EXPECT_EQ(facts.frames, 5);
    const gif::Decoded bomb = gif::decode(huge);
    EXPECT_TRUE(bomb.frames.empty());
    EXPECT_FALSE(bomb.error.isEmpty());
    EXPECT_EQ(bomb.problem, PictureProblem::TooManyMovingPixels);
    EXPECT_EQ(decodePictureChecked(huge).problem, PictureProblem::TooManyMovingPixels);
    EXPECT_TRUE(decodePicture(huge).isNull());
    // Four such frames are within the limits; one screen above 50 megapixels
    // is more than any picture may hold.
    EXPECT_TRUE(gif::inspect(testutil::writeGif(5000, 5000, kPalette, std::vector<GifFrame>(4, solid({0, 0, 1, 1}, 'R'))))
                    .refusal.isEmpty());
    // 10001 x 5000 is 50,005,000 pixels, just over the limit for one picture. With a single frame
    // the problem is TooManyPixels, not TooManyMovingPixels.
    const gif::Facts wide = gif::inspect(testutil::writeGif(10001, 5000, kPalette, {solid({0, 0, 1, 1}, 'R')}));
    EXPECT_FALSE(wide.refusal.isEmpty());
    EXPECT_EQ(wide.problem, PictureProblem::TooManyPixels);

    // The file starts as a valid GIF and keeps those bytes when it grows, so its length alone must
    // bring the refusal.
    QByteArray oversized = testutil::writeGif(4, 4, kPalette, {solid({0, 0, 4, 4}, 'R')});
    oversized.resize(kMaxPictureFileBytes + 1);  // never read past the size check, so left untouched
    EXPECT_FALSE(gif::inspect(oversized).refusal.isEmpty());
    EXPECT_EQ(gif::inspect(oversized).problem, PictureProblem::TooManyBytes);
}

// giflib's own test pictures against its regression files, which hold the
// screen after every frame was drawn with nothing disposed: for a still
// picture the picture itself, for fire.gif (frames kept) its last frame.
TEST(GifDecoder, CorpusPicturesMatchTheirReferences) {
    const std::filesystem::path corpus = std::filesystem::path(MUGSMITH_SOURCE_DIR) / "tests/platform/corpus/giflib";
    struct Reference {
        const char* name;
        size_t frames;
    };
    for (const Reference& r : {Reference{"fire", 33}, Reference{"gifgrid", 1}, Reference{"porsche", 1},
                               Reference{"treescap", 1}, Reference{"treescap-interlaced", 1}, Reference{"x-trans", 1}}) {
        SCOPED_TRACE(r.name);
        const gif::Decoded d = gif::decode(testutil::readFile(corpus / (std::string(r.name) + ".gif")));
        ASSERT_EQ(d.frames.size(), r.frames) << d.error.toStdString();
        const QByteArray rgb = testutil::readFile(corpus / (std::string(r.name) + ".rgb"));
        const QImage& last = d.frames.back();
        // The reference has three bytes per pixel and no row padding. The loop below indexes it by
        // the decoded size, so a mismatch here must stop the test before it reads past the end.
        ASSERT_EQ(rgb.size(), qsizetype(last.width()) * last.height() * 3);
        int transparent = 0, mismatched = 0;
        for (int y = 0; y < last.height(); ++y)
            for (int x = 0; x < last.width(); ++x) {
                const QRgb p = last.pixel(x, y);
                const auto* ref = reinterpret_cast<const unsigned char*>(rgb.constData()) + (y * last.width() + x) * 3;
                // The reference knows no transparency: it shows the palette colour.
                if (qAlpha(p) == 0) {
                    ++transparent;
                    continue;
                }
                if (qRed(p) != ref[0] || qGreen(p) != ref[1] || qBlue(p) != ref[2]) ++mismatched;
            }
        EXPECT_EQ(mismatched, 0);
        // See-through pixels are left out of the colour comparison, so a decoder that wrongly
        // cleared pixels would pass it. This check catches that: x-trans must have some, and the
        // other pictures none.
        EXPECT_EQ(transparent > 0, std::string(r.name) == "x-trans");
    }
    // A still GIF is a still picture; a moving one stands for its first frame.
    const QByteArray welcome = testutil::readFile(corpus / "welcome2.gif");
    const gif::Decoded moving = gif::decode(welcome);
    EXPECT_EQ(moving.frames.size(), 6u);
    EXPECT_EQ(decodePicture(welcome), moving.frames.front());
    EXPECT_EQ(gif::inspect(welcome).frames, 6);
}

}  // namespace
