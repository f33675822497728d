#include "SiteServer.h"

#include "CountStore.h"
#include "HttpServer.h"
#include "platform/TextCodec.h"

#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

namespace site {

namespace {

constexpr std::size_t kMaxCounterId = 64;

std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool validCounterId(const std::string& id) {
    if (id.empty() || id.size() > kMaxCounterId) return false;
    for (const char c : id) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void noStore(Response& res) { res.setHeader("Cache-Control", "no-store"); }

}  // namespace

Handler fixedText(std::string text) {
    return [text = std::move(text)](const Request&, Response& res) { res.setContent(text, "text/plain"); };
}

std::string localDate() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

struct SiteServer::Impl {
    SiteOptions options;
    std::unique_ptr<CountStore> store;
    http::HttpServer server;
    std::thread thread;
    int port = -1;

    explicit Impl(SiteOptions opts)
        : options(std::move(opts)),
          store(openCountStore(options.database, options.dataDir / SiteServer::kDatabaseFile)),
          server(options.limits, options.threads) {
        if (!options.today) options.today = localDate;
        server.setLogName("mugsmith-site");
        setUp();
    }

    // A text file of the data folder, kept in UTF-8 there and sent as GBK as
    // the program reads it.
    Handler textFile(std::string name) {
        return [this, name](const Request&, Response& res) {
            const auto bytes = readFile(options.dataDir / name);
            if (!bytes) {
                res.status = 404;
                return;
            }
            res.setContent(textcodec::utf8ToGbk(textcodec::decodeUserTextFile(*bytes)), "text/plain; charset=GBK");
            noStore(res);
        };
    }

    Handler rawFile(std::string name, std::string type) {
        return [this, name, type](const Request&, Response& res) {
            const auto bytes = readFile(options.dataDir / name);
            if (!bytes) {
                res.status = 404;
                return;
            }
            res.setContent(*bytes, type);
            noStore(res);
        };
    }

    // A route that reads the counts. A database that cannot be reached for
    // now answers 503 (the store logs the outage); any other failure is
    // left to the server's 500.
    Handler withCounts(void (Impl::*handle)(const Request&, Response&)) {
        return [this, handle](const Request& req, Response& res) {
            try {
                (this->*handle)(req, res);
            } catch (const CountStore::Unavailable&) {
                res = Response{};
                res.status = 503;
            }
        };
    }

    // Queues a change and replies once it is durable: `answer` makes the
    // reply of its outcome; a failed batch answers as withCounts does.
    void change(const std::string& path, CountStore::Change change, Reply reply,
                std::function<Response(const CountStore::Outcome&)> answer) {
        store->submit(std::move(change), [path, reply = std::move(reply), answer = std::move(answer)](const CountStore::Outcome& o) {
            if (!o.error) return reply(answer(o));
            Response res;
            res.status = 503;
            try {
                std::rethrow_exception(o.error);
            } catch (const CountStore::Unavailable&) {
            } catch (const std::exception& e) {
                std::cerr << "mugsmith-site: " << path << ": " << e.what() << std::endl;
                res.status = 500;
            } catch (...) {
                std::cerr << "mugsmith-site: " << path << ": unknown error" << std::endl;
                res.status = 500;
            }
            reply(std::move(res));
        });
    }

    void presence(const Request& req, Reply reply) {
        const std::string zx = req.param("zx");
        CountStore::Change c;
        if (zx == "yes") {
            c.kind = CountStore::Change::Kind::Arrive;
        } else if (zx == "no") {
            c.kind = CountStore::Change::Kind::Leave;
        } else {
            Response res;
            res.status = 400;
            return reply(std::move(res));
        }
        change(req.path, std::move(c), std::move(reply), [](const CountStore::Outcome& o) {
            Response res;
            res.setContent(std::to_string(o.online), "text/plain");
            noStore(res);
            return res;
        });
    }

    void onlineCount(const Request&, Response& res) {
        res.setContent(std::to_string(store->online()), "text/plain");
        noStore(res);
    }

    // ys=6 answers the text with the two markers, any other style a line of
    // script like a counter badge.
    static Response usageReply(const CountStore::Usage& u, bool markers) {
        Response res;
        if (markers) {
            const std::string text = "累计访问：" + std::to_string(u.total) + "&#10今天访问：" + std::to_string(u.today) + "&#10";
            res.setContent(textcodec::utf8ToGbk(text), "text/html; charset=GBK");
        } else {
            res.setContent("document.write(\"" + std::to_string(u.total) + "\");", "application/javascript");
        }
        noStore(res);
        return res;
    }

    // sx=1 counts one use, sx=2 only reads.
    void counter(const Request& req, Reply reply) {
        const std::string id = req.param("id");
        const std::string sx = req.param("sx");
        const bool markers = req.param("ys") == "6";
        Response res;
        if (!validCounterId(id) || (sx != "1" && sx != "2")) {
            res.status = 400;
            return reply(std::move(res));
        }
        if (sx == "1") {
            CountStore::Change c{CountStore::Change::Kind::Use, id, options.today()};
            return change(req.path, std::move(c), std::move(reply),
                          [markers](const CountStore::Outcome& o) { return usageReply(o.usage, markers); });
        }
        try {
            res = usageReply(store->usage(id, options.today()), markers);
        } catch (const CountStore::Unavailable&) {
            res = Response{};
            res.status = 503;
        }
        reply(std::move(res));
    }

    void setUp() {
        using Effect = http::HttpServer::Effect;
        server.route("/jzmd.txt", textFile("jzmd.txt"));
        server.route("/gxrz.txt", textFile("gxrz.txt"));
        server.route("/newpic/new.jpg", rawFile("newpic/new.jpg", "image/jpeg"));
        server.route("/download.html", rawFile("download.html", "text/html; charset=utf-8"));
        // The pages the program only opens in a browser: home, help, group.
        server.route("/", rawFile("index.html", "text/html; charset=utf-8"));
        server.route("/help.html", rawFile("help.html", "text/html; charset=utf-8"));
        server.route("/join-group.html", rawFile("join-group.html", "text/html; charset=utf-8"));
        // Counting requests wait for their batch without holding a worker.
        server.routeDeferred("/zxzt/zx.php", [this](const Request& req, Reply reply) { presence(req, std::move(reply)); },
                             Effect::Changes);
        server.route("/zxzt/zx.txt", withCounts(&Impl::onlineCount));
        server.routeDeferred("/count1/count.asp", [this](const Request& req, Reply reply) { counter(req, std::move(reply)); },
                             Effect::Changes);
        for (const auto& [path, handler] : options.extraRoutes) server.route(path, handler);
    }
};

namespace {

SiteOptions checked(SiteOptions options) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.dataDir, ec))
        throw std::runtime_error("data folder " + options.dataDir.string() + " does not exist");
    return options;
}

}  // namespace

SiteServer::SiteServer(SiteOptions options) : d_(std::make_unique<Impl>(checked(std::move(options)))) {}

SiteServer::~SiteServer() { stop(); }

int SiteServer::bind() {
    d_->port = d_->server.bind(d_->options.listenAddress, d_->options.port);
    return d_->port;
}

void SiteServer::run() { d_->server.run(); }

int SiteServer::start() {
    if (bind() < 0) return -1;
    d_->thread = std::thread([this] { run(); });
    return d_->port;
}

void SiteServer::stop() {
    d_->server.stop();
    if (d_->thread.joinable()) d_->thread.join();
}

int SiteServer::port() const { return d_->port; }

}  // namespace site
