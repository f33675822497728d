// The service's asset folder while it runs: links are neither listed nor
// served, and a file changed after the listing is refused until the
// folder is listed again, then served under a new ETag.
#include "ServiceProcess.h"
#include "support/TestUtils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string listing(const Service& s) {
    const httplib::Result r = s.client()->Get("/v1/assets");
    return r ? r->body : std::string();
}

TEST(ServiceAssets, LinksAreRefusedAndChangesListedAgain) {
    const testutil::SandboxDir dir;
    const testutil::SandboxDir outside;
    const auto secret = outside.write("secret.png", testutil::makePng(12, 12, Qt::green));
    dir.write("assets/face/a/1.png", testutil::makePng(10, 10, Qt::red));
    dir.write("assets/face/a/2.png", testutil::makePng(10, 10, Qt::blue));
    fs::create_symlink(secret, dir / "assets/face/a/link.png");
    fs::create_symlink(outside.path(), dir / "assets/face/linked");
    Service s({"--assets", QString::fromStdString((dir / "assets").string())});
    const std::string listed = listing(s);
    EXPECT_NE(listed.find("face/a/1.png"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("link.png"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("linked"), std::string::npos) << listed;
    EXPECT_EQ(s.client()->Get("/v1/assets/face/a/link.png")->status, 404);
    EXPECT_EQ(s.client()->Get("/v1/assets/face/linked/secret.png")->status, 404);

    const httplib::Result first = s.client()->Get("/v1/assets/face/a/2.png");
    ASSERT_EQ(first->status, 200);
    const std::string oldTag = first->get_header_value("ETag");
    // Replaced by a link after the listing: never served, not even as
    // "unchanged" under its old tag.
    fs::remove(dir / "assets/face/a/1.png");
    fs::create_symlink("/etc/passwd", dir / "assets/face/a/1.png");
    const httplib::Result viaLink = s.client()->Get("/v1/assets/face/a/1.png");
    EXPECT_EQ(viaLink->status, 404);
    EXPECT_EQ(viaLink->body.find("root:"), std::string::npos);
    // Rewritten in place (the folder's time need not change): refused at
    // once, then listed again with a new tag.
    dir.write("assets/face/a/2.png", testutil::makePng(20, 20, Qt::yellow));
    const httplib::Headers ifTag{{"If-None-Match", oldTag}};
    EXPECT_EQ(s.client()->Get("/v1/assets/face/a/2.png", ifTag)->status, 404);
    std::string newTag;
    EXPECT_TRUE(testutil::waitUntil(
        [&] {
            const httplib::Result r = s.client()->Get("/v1/assets/face/a/2.png", ifTag);
            if (r && r->status == 200) newTag = r->get_header_value("ETag");
            return !newTag.empty();
        },
        std::chrono::seconds(5)));
    EXPECT_NE(newTag, oldTag);
    EXPECT_EQ(listing(s).find("face/a/1.png"), std::string::npos);
    // A file added appears after SIGHUP at the latest, and the listing
    // held under its old tag is sent again under a new one.
    const httplib::Result before = s.client()->Get("/v1/assets");
    ASSERT_TRUE(before);
    const std::string listingTag = before->get_header_value("ETag");
    ASSERT_FALSE(listingTag.empty());
    const httplib::Headers ifListing{{"If-None-Match", listingTag}};
    EXPECT_EQ(s.client()->Get("/v1/assets", ifListing)->status, 304);
    dir.write("assets/face/a/3.png", testutil::makePng(10, 10, Qt::black));
    ::kill(static_cast<pid_t>(s.process().processId()), SIGHUP);
    EXPECT_TRUE(testutil::waitUntil([&] { return listing(s).find("face/a/3.png") != std::string::npos; },
                                    std::chrono::seconds(5)));
    const httplib::Result after = s.client()->Get("/v1/assets", ifListing);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_NE(after->body.find("face/a/3.png"), std::string::npos);
    EXPECT_NE(after->get_header_value("ETag"), listingTag);
    EXPECT_EQ(s.process().state(), QProcess::Running);
}

}  // namespace
