/*
 * Loads ini texts through Endpoints::load and compares the six addresses that result. Each row of
 * the table is written to config/config.ini in a sandbox directory made for that row, or not
 * written at all, and the loaded fields are then checked one by one. The rows also pin down that
 * section and key names match in either letter case, and that SiteBase loses its final slash while
 * ConnectivityPageUrl, set on its own, keeps it.
 */
#include "online/Endpoints.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

// config.ini's [site] keys over the built-in defaults: addresses on the site
// follow a changed SiteBase unless they are set themselves.
TEST(Endpoints, SiteKeysOverrideTheDefaults) {
    // The expected values go by position: site base, download page, counter, help page, join link,
    // connectivity page. All six are written as plain strings, so a swapped pair still compiles
    // and shows only as a failed comparison.
    const struct {
        const char* name;
        const char* ini;  // nullptr: no config.ini at all
        Endpoints expected;
    } cases[] = {
        {"NoConfigFile",
         nullptr,
         {"http://127.0.0.1:8787", "http://127.0.0.1:8787/download.html", "http://127.0.0.1:8787/count1/count.asp?id=1",
          "http://127.0.0.1:8787/help.html", "http://127.0.0.1:8787/join-group.html",
          "http://127.0.0.1:8787"}},
        {"OtherSectionsOnly",
         "[up]\r\nup=y\r\n",
         {"http://127.0.0.1:8787", "http://127.0.0.1:8787/download.html", "http://127.0.0.1:8787/count1/count.asp?id=1",
          "http://127.0.0.1:8787/help.html", "http://127.0.0.1:8787/join-group.html",
          "http://127.0.0.1:8787"}},
        {"SiteBaseMovesThePagesOnTheSite",
         "[site]\nSiteBase=http://site.test:9000/\n",
         {"http://site.test:9000", "http://site.test:9000/download.html", "http://site.test:9000/count1/count.asp?id=1",
          "http://site.test:9000/help.html", "http://site.test:9000/join-group.html",
          "http://site.test:9000"}},
        {"EachKeyOnItsOwn",
         "[SITE]\nsitebase=http://a.test\nDownloadPageUrl=http://share.test/f/1\nCounterServiceUrl=http://c.test/"
         "count1/count.asp?id=77\nHelpPageUrl=http://forum.test/t/5\nJoinGroupLink=http://join.test/g?k=1\nConnectivityPageUrl=http://probe.test/",
         {"http://a.test", "http://share.test/f/1", "http://c.test/count1/count.asp?id=77", "http://forum.test/t/5",
          "http://join.test/g?k=1", "http://probe.test/"}},
        {"EmptyValueKeepsTheDefault",
         "[site]\nSiteBase=\nHelpPageUrl=\n",
         {"http://127.0.0.1:8787", "http://127.0.0.1:8787/download.html", "http://127.0.0.1:8787/count1/count.asp?id=1",
          "http://127.0.0.1:8787/help.html", "http://127.0.0.1:8787/join-group.html",
          "http://127.0.0.1:8787"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::SandboxDir run;
        // The text is written as it stands, so the rows cover CRLF and LF line ends and a last
        // line without one.
        if (c.ini) run.write("config/config.ini", QByteArray(c.ini));
        const Endpoints e = Endpoints::load(run / "config/config.ini");
        EXPECT_EQ(e.SiteBase, c.expected.SiteBase);
        EXPECT_EQ(e.DownloadPageUrl, c.expected.DownloadPageUrl);
        EXPECT_EQ(e.CounterServiceUrl, c.expected.CounterServiceUrl);
        EXPECT_EQ(e.HelpPageUrl, c.expected.HelpPageUrl);
        EXPECT_EQ(e.JoinGroupLink, c.expected.JoinGroupLink);
        EXPECT_EQ(e.ConnectivityPageUrl, c.expected.ConnectivityPageUrl);
    }
}
