#include "SiteServer.h"

#include "BoundedServer.h"
#include "CountStore.h"
#include "platform/TextCodec.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>

namespace site {

namespace {

// Every request the program makes is a GET without a body; anything larger
// than this is refused before it is read.
constexpr std::size_t kMaxPayload = 4096;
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

void noStore(httplib::Response& res) { res.set_header("Cache-Control", "no-store"); }

}  // namespace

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
    BoundedServer server{BoundedServer::Limits{}};
    std::thread thread;
    int port = -1;

    explicit Impl(SiteOptions opts)
        : options(std::move(opts)), store(openCountStore(options.database, options.dataDir / SiteServer::kDatabaseFile)) {
        if (!options.today) options.today = localDate;
        setUp();
    }

    // A text file of the data folder, kept in UTF-8 there and sent as GBK as
    // the program reads it.
    httplib::Server::Handler textFile(std::string name) {
        return [this, name](const httplib::Request&, httplib::Response& res) {
            const auto bytes = readFile(options.dataDir / name);
            if (!bytes) {
                res.status = 404;
                return;
            }
            res.set_content(textcodec::utf8ToGbk(textcodec::decodeUserTextFile(*bytes)), "text/plain; charset=GBK");
            noStore(res);
        };
    }

    httplib::Server::Handler rawFile(std::string name, std::string type) {
        return [this, name, type](const httplib::Request&, httplib::Response& res) {
            const auto bytes = readFile(options.dataDir / name);
            if (!bytes) {
                res.status = 404;
                return;
            }
            res.set_content(*bytes, type);
            noStore(res);
        };
    }

    void presence(const httplib::Request& req, httplib::Response& res) {
        const std::string zx = req.get_param_value("zx");
        long long count;
        if (zx == "yes")
            count = store->arrive();
        else if (zx == "no")
            count = store->leave();
        else {
            res.status = 400;
            return;
        }
        res.set_content(std::to_string(count), "text/plain");
        noStore(res);
    }

    void onlineCount(const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(store->online()), "text/plain");
        noStore(res);
    }

    // sx=1 counts one use, sx=2 only reads; ys=6 answers the text with the
    // two markers, any other style a line of script like a counter badge.
    void counter(const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.get_param_value("id");
        const std::string sx = req.get_param_value("sx");
        if (!validCounterId(id) || (sx != "1" && sx != "2")) {
            res.status = 400;
            return;
        }
        const CountStore::Usage u = sx == "1" ? store->countUse(id, options.today()) : store->usage(id, options.today());
        if (req.get_param_value("ys") == "6") {
            const std::string text = "累计访问：" + std::to_string(u.total) + "&#10今天访问：" + std::to_string(u.today) + "&#10";
            res.set_content(textcodec::utf8ToGbk(text), "text/html; charset=GBK");
        } else {
            res.set_content("document.write(\"" + std::to_string(u.total) + "\");", "application/javascript");
        }
        noStore(res);
    }

    void setUp() {
        const std::size_t threads = options.threads ? options.threads : 1;
        server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        server.set_payload_max_length(kMaxPayload);
        // Replies go out at once: a keep-alive reply otherwise waits for the
        // client's delayed acknowledgement of the one before (about 40 ms).
        server.set_tcp_nodelay(true);
        // A failing database answers 500 without telling the client why; one
        // that cannot be reached for now 503 (the store logs the outage).
        server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            try {
                std::rethrow_exception(ep);
            } catch (const CountStore::Unavailable&) {
                res.status = 503;
                res.body.clear();
                return;
            } catch (const std::exception& e) {
                std::cerr << "mugsmith-site: " << req.path << ": " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "mugsmith-site: " << req.path << ": unknown error" << std::endl;
            }
            res.status = 500;
            res.body.clear();
        });

        // Fixed routes only (the patterns are regular expressions, hence the
        // escaped dots); everything else is 404.
        server.Get(R"(/jzmd\.txt)", textFile("jzmd.txt"));
        server.Get(R"(/gxrz\.txt)", textFile("gxrz.txt"));
        server.Get(R"(/newpic/new\.jpg)", rawFile("newpic/new.jpg", "image/jpeg"));
        server.Get(R"(/download\.html)", rawFile("download.html", "text/html; charset=utf-8"));
        // The pages the program only opens in a browser: home, help, group.
        server.Get(R"(/)", rawFile("index.html", "text/html; charset=utf-8"));
        server.Get(R"(/help\.html)", rawFile("help.html", "text/html; charset=utf-8"));
        server.Get(R"(/join-group\.html)", rawFile("join-group.html", "text/html; charset=utf-8"));
        server.Get(R"(/zxzt/zx\.php)", [this](const httplib::Request& req, httplib::Response& res) { presence(req, res); });
        server.Get(R"(/zxzt/zx\.txt)", [this](const httplib::Request& req, httplib::Response& res) { onlineCount(req, res); });
        server.Get(R"(/count1/count\.asp)", [this](const httplib::Request& req, httplib::Response& res) { counter(req, res); });
        if (!options.fixedTextRoute.empty())
            server.Get(options.fixedTextRoute, [](const httplib::Request&, httplib::Response& res) {
                res.set_content("document.write(\"0\");", "application/javascript");
                noStore(res);
            });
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
    if (d_->options.port == 0)
        d_->port = d_->server.bind_to_any_port(d_->options.listenAddress);
    else
        d_->port = d_->server.bind_to_port(d_->options.listenAddress, d_->options.port) ? d_->options.port : -1;
    if (d_->port <= 0 || !d_->server.widenBacklog(SOMAXCONN)) d_->port = -1;
    return d_->port;
}

void SiteServer::run() { d_->server.listen_after_bind(); }

int SiteServer::start() {
    if (bind() < 0) return -1;
    d_->thread = std::thread([this] { run(); });
    // stop() only reaches a server that is already listening.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!d_->server.is_running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return d_->port;
}

void SiteServer::stop() {
    d_->server.stop();
    if (d_->thread.joinable()) d_->thread.join();
}

int SiteServer::port() const { return d_->port; }

}  // namespace site
