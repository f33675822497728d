/*
 * Runs a separate probe program against a local server that never replies, and checks that the
 * probe still ends promptly and cleanly. The server has no thread of its own: it accepts and reads
 * only when the test's waiting loops call poll(). The test first waits for the request to arrive,
 * then times the exit, and last checks the exit code, the output and the saved settings.
 */
#include "platform/Ini.h"
#include "support/TestUtils.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// A loopback server that accepts every connection, reads what it is sent and
// never answers. Serviced by poll() from the test's own loop.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0 here, so the system picks a free one, which
        // getsockname then reads back. If binding or listening fails, port_ stays 0 and the test
        // stops on it.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0) {
            socklen_t len = sizeof a;
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
    }
    ~SilentServer() {
        for (int c : clients_) close(c);
        close(fd_);
    }
    int port() const { return port_; }
    const QByteArray& received() const { return received_; }
    void poll() {
        // The sockets do not block, so this loop takes the waiting connections and ends as soon as
        // accept4 returns -1.
        for (int c; (c = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) clients_.push_back(c);
        char buf[4096];
        for (int c : clients_) {
            for (ssize_t n; (n = recv(c, buf, sizeof buf, 0)) > 0;) received_.append(buf, n);
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
    QByteArray received_;
};

}  // namespace

// The end of the program while a worker waits for a server that accepted the
// request and never answers: the process must exit with code 0 at once,
// neither waiting for the worker nor crashing under it.
class ProgramEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramEnd, EndsAtOnceWithCodeZeroWhileAWorkerIsBlockedOnTheServer) {
    const bool byExitButton = std::string(GetParam()) == "exit";
    // Declared before the probe and so destroyed after it: its connections stay open for the
    // probe's whole life, and no closed socket can release the worker early.
    SilentServer server;
    ASSERT_NE(server.port(), 0);

    testutil::SandboxDir run;
    run.mkdir("config");
    // Must be written before the probe starts, since this is how its requests are led to the local
    // server.
    ini::writeKey(run / "config/config.ini", "site", "SiteBase",
                  "http://127.0.0.1:" + std::to_string(server.port()));

    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(MUGSMITH_BINARY_DIR "/tests/end_probe"),
                {QString::fromStdString(run.path().string()), QString::fromUtf8(GetParam())});
    ASSERT_TRUE(probe.waitForStarted(5000));

    ASSERT_TRUE(testutil::waitUntil([&] {
        server.poll();
        return server.received().contains("GET /jzmd.txt");
    },
                                    std::chrono::milliseconds(10000)))
        << probe.readAll().toStdString();
    // The clock starts only once the request has been seen, so a slow start of the probe does not
    // count against the limit below.
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    const bool ended = testutil::waitUntil([&] {
        server.poll();
        return probe.state() == QProcess::NotRunning;
    },
                                           std::chrono::milliseconds(10000));
    const QByteArray output = probe.readAll();
    if (!ended) {
        // Killed before the assertion, which would leave the test with the child still running.
        probe.kill();
        probe.waitForFinished(2000);
    }
    ASSERT_TRUE(ended) << "the end waited for the blocked worker\n" << output.toStdString();
    // A crash shows up as CrashExit, which the exit code alone would not tell apart reliably.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    EXPECT_LT(sinceRequest.elapsed(), 5000);
    EXPECT_TRUE(output.contains("request sent, ending")) << output.toStdString();
    EXPECT_FALSE(output.contains("the request ended")) << "the server never answered, the worker must still wait";
    // Only the exit button saves the list choices.
    EXPECT_EQ(testutil::readFile(run / "config/config.ini").contains("[combo box]"), byExitButton);
}

INSTANTIATE_TEST_SUITE_P(ByExitButtonOrByClosingTheWindow, ProgramEnd, ::testing::Values("exit", "close"),
                         [](const auto& info) { return std::string(info.param); });
