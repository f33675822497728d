// Progressive JPEGs: a picture of allowed size may still hold thousands of
// scans, each a pass over all of it; beyond a browser's count it is refused.
#include "platform/PictureDecoder.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

using testutil::progressiveJpeg;

TEST(JpegScans, ManyScansAreRefusedAFewDecoded) {
    struct Case {
        int bands;
        bool decoded;
    };
    // 1 + 3 x bands scans: 10, 100 and 190.
    for (const Case c : {Case{3, true}, Case{33, true}, Case{63, false}}) {
        SCOPED_TRACE(c.bands);
        const QByteArray jpeg = progressiveJpeg(c.bands);
        const QImage image = decodePicture(jpeg);
        EXPECT_EQ(!image.isNull(), c.decoded);
        if (c.decoded) {
            EXPECT_EQ(image.size(), QSize(64, 64));
        }
        // Refused for its scans, not called damaged: the message names the limit.
        const DecodedPicture checked = decodePictureChecked(jpeg);
        EXPECT_EQ(int(checked.problem), int(c.decoded ? PictureProblem::None : PictureProblem::TooManyScans));
        // A scaled decoding passes over the same scans.
        EXPECT_EQ(int(decodePictureChecked(jpeg, {0, 8}).problem), int(checked.problem));
    }
    const QString limit = QString::number(kMaxJpegScans);
    EXPECT_TRUE(pictureProblemText(PictureProblem::TooManyScans).contains(QStringLiteral("scans")));
    EXPECT_TRUE(pictureProblemText(PictureProblem::TooManyScans).contains(limit));
    EXPECT_TRUE(pictureProblemTextZh(PictureProblem::TooManyScans).contains(limit));
}

}  // namespace
