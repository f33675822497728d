/*
 * Tests the reporting of presence, the caption with the number of users online and the use
 * counter, against the fixture's site or a StubServer with a fixed reply. Most results arrive
 * after the call has returned, so the tests poll with testutil::waitUntil before they compare
 * f.state or a label's text. ShowUsageCounts is different: its labels are compared right after the
 * call. Through siteGet a test reads the site's files or plays further users who come online.
 */
#include "OnlineFixture.h"

#include "online/Presence.h"
#include "platform/skin/SkinLabel.h"

#include <gtest/gtest.h>

using namespace onlinetest;

namespace {

// An empty count leaves just the space before the second part, which is the text expected when the
// server is down.
QString caption(const std::string& count) { return u("共有：") + QString::fromStdString(count) + u(" 人在斗图"); }

}  // namespace

TEST(Presence, StartReportsOnlineAndFetchesTheDonorList) {
    Fixture f;
    StartPresence(f.context->endpoints, f.state);
    // StartPresence returns before the list is there, so the test has to wait for it.
    ASSERT_TRUE(testutil::waitUntil([&] { return !f.state.DonorText.empty(); }));
    // The site sends GBK; the program holds UTF-8 text, markup and all.
    EXPECT_EQ(f.state.DonorText, "张三 10元\n<b>李四</b> 5元\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return f.siteGet("/zxzt/zx.txt") == "1"; }));

    reportOffline(f.context->endpoints);
    // Read without a wait: reportOffline must have delivered its report by the time it returns,
    // taking the count from 1 back to 0.
    EXPECT_EQ(f.siteGet("/zxzt/zx.txt"), "0");
}

TEST(Presence, OnlineCaptionNowAndOnEveryTick) {
    Fixture f;
    SkinLabel label(nullptr, caption("0"));
    QTimer timer;
    startOnlineCount(f.context, &label, &timer);
    EXPECT_EQ(timer.interval(), 30000);
    EXPECT_TRUE(timer.isActive());
    // The label already starts with "0", so its text proves nothing yet; the state's text does,
    // because it is empty until the first reply.
    ASSERT_TRUE(testutil::waitUntil([&] { return f.state.OnlineCountText == "0"; }));
    EXPECT_EQ(label.text(), caption("0"));

    // Two users arrive; the next tick shows them.
    f.siteGet("/zxzt/zx.php?zx=yes");
    f.siteGet("/zxzt/zx.php?zx=yes");
    // Changing the interval of a running QTimer restarts it, so the next refresh comes after 10 ms
    // instead of 30 seconds.
    timer.setInterval(10);
    ASSERT_TRUE(testutil::waitUntil([&] { return label.text() == caption("2"); }));
    EXPECT_EQ(f.state.OnlineCountText, "2");
}

TEST(Presence, OnlineCaptionWithoutServerIsEmptyCount) {
    Fixture f("", nullptr, false);
    // The old "9" in state and label shows that a failed fetch clears the count instead of keeping
    // the last known one.
    f.state.OnlineCountText = "9";
    SkinLabel label(nullptr, caption("9"));
    RefreshOnlineCount(f.context, &label);
    ASSERT_TRUE(testutil::waitUntil([&] { return f.state.OnlineCountText.empty(); }));
    EXPECT_EQ(label.text(), u("共有： 人在斗图"));
}

TEST(Presence, CountArrivingAfterTheLabelIsGoneIsDropped) {
    Fixture f;
    // The delay of 300 ms keeps the reply under way while the label is deleted below.
    StubServer slow("42", std::chrono::milliseconds(300));
    f.context->endpoints.SiteBase = slow.base();
    auto* label = new SkinLabel(nullptr, caption("0"));
    RefreshOnlineCount(f.context, label);
    delete label;
    ASSERT_TRUE(testutil::waitUntil([&] { return slow.answered() == 1; })) << "the count was never asked for";
    EXPECT_EQ(slow.asked(), std::vector<std::string>{"/zxzt/zx.txt"});
    // The reply has gone out; the worker hands it over at once, and nothing
    // takes it.
    testutil::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    // The state stays empty as well: with the label gone the whole result "42" is dropped, not
    // just the caption.
    EXPECT_EQ(f.state.OnlineCountText, "");
}

TEST(Presence, OfflineReportGivesUpWithinTwoSeconds) {
    Fixture f;
    // The server holds its answer for 30 seconds, so a return in under 3 can come only from the
    // time limit of reportOffline itself.
    StubServer slow("0", std::chrono::seconds(30));
    Endpoints e = f.context->endpoints;
    e.SiteBase = slow.base();
    const auto started = std::chrono::steady_clock::now();
    reportOffline(e);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
    EXPECT_EQ(slow.asked(), std::vector<std::string>{"/zxzt/zx.php?zx=no"}) << "the report was never sent";
}

// The labels show "<today>次" and "<total>次" from whatever the counter page
// says; a missing marker leaves the number out.
TEST(Presence, UsageCountCaptions) {
    const struct {
        const char* name;
        const char* page;  // nullptr: no counter server
        const char* today;
        const char* total;
    } cases[] = {
        {"BothMarkers", "累计访问：1234&#10今天访问：56&#10", "56次", "1234次"},
        {"NoTodayMarker", "累计访问：1234&#10", "次", "1234次"},
        {"Garbage", "\x01\x02<html>oops</html>", "次", "次"},
        {"NoServer", nullptr, "次", "次"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::unique_ptr<StubServer> stub;
        if (c.page) {
            // The stub sends bytes as they are, so the page is turned into the GBK that the reader
            // expects.
            stub = std::make_unique<StubServer>(textcodec::utf8ToGbk(c.page));
            f.context->endpoints.CounterServiceUrl = stub->base() + "/count1/count.asp?id=7";
        } else {
            f.context->endpoints.CounterServiceUrl = deadBase() + "/count1/count.asp?id=7";
        }
        // Both labels start with "0", which no case expects, so a label that was left untouched
        // fails the test.
        SkinLabel total(nullptr, u("0"));
        SkinLabel today(nullptr, u("0"));
        ShowUsageCounts(f.context, &total, &today);
        EXPECT_EQ(today.text(), u(c.today));
        EXPECT_EQ(total.text(), u(c.total));
    }
}

TEST(Presence, CountedUsesReadBackFromTheSite) {
    Fixture f;
    CountUse(f.context);
    CountUse(f.context);
    // CountUse does not wait for the site. Both uses must have arrived before the captions are
    // read, or they could still say 1.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return sitetest::counterPage(*f.http, "7") == sitetest::counterText(2, 2); }));
    SkinLabel total(nullptr, u("0"));
    SkinLabel today(nullptr, u("0"));
    ShowUsageCounts(f.context, &total, &today);
    EXPECT_EQ(today.text(), u("2次"));
    EXPECT_EQ(total.text(), u("2次"));
    // The page is also kept in the state as it was read, next to the two numbers cut from it.
    EXPECT_EQ(f.state.CounterPageText, sitetest::counterText(2, 2));
}
