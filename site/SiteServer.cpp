#include "SiteServer.h"

#include "CountStore.h"
#include "http/HttpServer.h"
#include "text/TextCodec.h"

#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace site {

namespace {

// Counter ids are short and plain: letters, digits, '_' and '-'.
constexpr std::size_t kMaxCounterId = 32;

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

    // The counter ids this server has seen counted, and how many the
    // database holds (read once, then counted on).
    std::mutex countersMutex;
    std::set<std::string> knownCounters;
    long long counters = -1;

    explicit Impl(SiteOptions opts) : options(std::move(opts)), server(options.limits, options.threads) {
        if (!options.today) options.today = localDate;
        server.setLogName("mugsmith-site");
        // The port first: a start that cannot listen (another server has it)
        // leaves the database and its files as they were.
        port = server.bind(options.listenAddress, options.port);
        if (port < 0)
            throw std::runtime_error("cannot listen on " + options.listenAddress + ":" + std::to_string(options.port));
        store = openCountStore(options.database, options.dataDir / SiteServer::kDatabaseFile);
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

    // Why counts last failed to be written, empty while they are written:
    // a full disk fails every request, and its log line is written once
    // when writing starts failing (or fails otherwise) and once when it
    // works again, not once per request.
    std::mutex writeStateMutex;
    std::string writeFailure;

    void noteWrite(const std::string& path, const std::string& failure) {
        const std::lock_guard lock(writeStateMutex);
        if (failure == writeFailure) return;
        if (failure.empty())
            std::cerr << "mugsmith-site: counts are written again" << std::endl;
        else
            std::cerr << "mugsmith-site: " << path << ": " << failure << std::endl;
        writeFailure = failure;
    }

    // Queues a change and replies once it is durable: `answer` makes the
    // reply of its outcome; a failed batch answers as withCounts does.
    void change(const std::string& path, CountStore::Change change, Reply reply,
                std::function<Response(const CountStore::Outcome&)> answer) {
        store->submit(std::move(change), [this, path, reply = std::move(reply), answer = std::move(answer)](const CountStore::Outcome& o) {
            if (!o.error) {
                noteWrite(path, {});
                return reply(answer(o));
            }
            Response res;
            res.status = 503;
            try {
                std::rethrow_exception(o.error);
            } catch (const CountStore::Unavailable&) {
            } catch (const std::exception& e) {
                noteWrite(path, e.what());
                res.status = 500;
            } catch (...) {
                noteWrite(path, "unknown error");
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
            res.setContent("zx.php needs zx=yes (a user arrives) or zx=no (a user leaves)\n", "text/plain");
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

    // Whether a use of `id` may be counted: an id already counted may, a
    // new one only while there is room for it under maxCounters (which it
    // then takes).
    bool mayCount(const std::string& id) {
        const std::lock_guard lock(countersMutex);
        if (knownCounters.count(id)) return true;
        if (counters < 0) counters = store->counterCount();
        if (store->usage(id, options.today()).total > 0) {
            knownCounters.insert(id);
            return true;
        }
        if (counters >= options.maxCounters) return false;
        ++counters;
        knownCounters.insert(id);
        return true;
    }

    // sx=1 counts one use, sx=2 only reads.
    void counter(const Request& req, Reply reply) {
        const std::string id = req.param("id");
        const std::string sx = req.param("sx");
        const bool markers = req.param("ys") == "6";
        Response res;
        // Said in the answer, for the address opened by hand.
        if (!validCounterId(id)) {
            res.status = 400;
            res.setContent("count.asp needs id=ID: 1 to 32 letters, digits, _ or -\n", "text/plain");
            return reply(std::move(res));
        }
        if (sx != "1" && sx != "2") {
            res.status = 400;
            res.setContent("count.asp needs sx=1 (count a use and answer the counts) or sx=2 (only answer them),"
                           " and ys=6 for the counts as text\n",
                           "text/plain");
            return reply(std::move(res));
        }
        if (sx == "1") {
            try {
                if (!mayCount(id)) {
                    res.status = 403;
                    res.setContent("too many counters", "text/plain");
                    return reply(std::move(res));
                }
            } catch (const CountStore::Unavailable&) {
                res.status = 503;
                return reply(std::move(res));
            }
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
        server.route("/index.html", rawFile("index.html", "text/html; charset=utf-8"));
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

int SiteServer::bind() { return d_->port; }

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
