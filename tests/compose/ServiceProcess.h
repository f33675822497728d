/*
 * Runs the service as a child process for one test and hands out HTTP clients for it. The
 * constructor blocks until the service prints its first line and takes the port from it, so
 * requests can follow at once. The destructor kills the process and waits for its end.
 */
#pragma once

// mugsmith-compose --serve as a bot meets it: a real process on loopback,
// started with its flags and killed at the end unless it ended.
#include "ComposeProcess.h"
#include "support/TestUtils.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

class Service {
public:
    explicit Service(const QStringList& flags = {}) {
        process_.setProcessEnvironment(sessionlessEnvironment());
        // Port 0 lets the system pick a free port, so services can run side by side.
        process_.start(QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose"),
                       QStringList{"--serve", "--port", "0"} + flags);
        EXPECT_TRUE(testutil::waitUntil([this] { return process_.canReadLine(); }, std::chrono::seconds(20)));
        const QByteArray line = process_.readLine().trimmed();
        EXPECT_TRUE(line.startsWith("listening on ")) << line.toStdString();
        // A line ending in ":40123" gives 40123; an empty one gives 0.
        port_ = line.mid(line.lastIndexOf(':') + 1).toInt();
    }
    ~Service() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    int port() const { return port_; }
    QProcess& process() { return process_; }
    std::unique_ptr<httplib::Client> client() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
        c->set_read_timeout(60, 0);
        return c;
    }

private:
    QProcess process_;
    int port_ = 0;
};
