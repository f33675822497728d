// The site server when its start or its disk fails: the database files are
// left as they were, and the error is told once, not once per request.
#include "SiteLoad.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace sitetest;

namespace {

mode_t modeOf(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(SiteFailures, AStartThatCannotListenLeavesTheDatabaseAlone) {
    testutil::SandboxDir sandbox;
    const auto data = sandbox.mkdir("data");
    {
        site::SiteOptions options;
        options.dataDir = data;
        site::SiteServer first(options);
        ASSERT_GT(first.start(), 0);
    }
    // The administrator's own mode on the shared-memory file.
    const auto shm = data / "site.sqlite-shm";
    sandbox.write("data/site.sqlite-shm", "");
    ASSERT_EQ(::chmod(shm.c_str(), 0600), 0);
    const QByteArray database = testutil::readFile(data / "site.sqlite");

    // Another server holds the port.
    site::SiteOptions other;
    other.dataDir = sandbox.mkdir("other");
    site::SiteServer holder(other);
    const int taken = holder.start();
    ASSERT_GT(taken, 0);
    site::SiteOptions options;
    options.dataDir = data;
    options.port = taken;
    EXPECT_THROW(site::SiteServer again(options), std::runtime_error);
    EXPECT_EQ(modeOf(shm), 0600u);
    EXPECT_EQ(testutil::readFile(data / "site.sqlite"), database);
}

TEST(SiteFailures, AFullDiskIsLoggedOncePerChangeNotPerRequest) {
    // A file size limit stands in for a full disk: every count fails once
    // the log file cannot grow.
    testutil::SandboxDir sandbox;
    const auto data = sandbox.mkdir("data");
    QProcess site;
    site.setProgram("/bin/bash");
    site.setArguments({"-c", "ulimit -f 200; trap '' XFSZ; exec \"$0\" \"$@\"", MUGSMITH_BINARY_DIR "/mugsmith-site",
                       "--port", "0", "--data", QString::fromStdString(data.string())});
    site.start();
    QByteArray out;
    while (!out.contains('\n') && site.waitForReadyRead(10000)) out += site.readAllStandardOutput();
    const int colon = out.lastIndexOf(':');
    ASSERT_TRUE(out.startsWith("listening on ") && colon > 0) << out.toStdString();
    const int port = out.mid(colon + 1).trimmed().toInt();
    int failed = 0;
    for (int i = 0; i < 60; ++i) {
        const std::string reply =
            rawRequest(port, "GET /count1/count.asp?id=c" + std::to_string(i) + "&sx=1&ys=43 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        failed += statusOf(reply) == 500;
    }
    site.terminate();
    site.waitForFinished(5000);
    const QByteArray err = site.readAllStandardError();
    ASSERT_GE(failed, 10) << "the limit did not fill the disk";
    EXPECT_EQ(err.count("/count1/count.asp"), 1) << err.toStdString();
}

}  // namespace
