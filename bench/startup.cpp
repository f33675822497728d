// Start-up of the program against a bare Qt program, each a fresh process:
//   bare_window_ms     from launch to the first painted expose of an empty
//                      1100 x 667 window in a program that links only Qt
//                      Widgets and makes its QApplication and that window
//                      (startup_bare_window, built beside this one)
//   startup_ms         from launch until MainWindow shows the tiles of the
//                      first body and face categories (every tile's picture
//                      painted), starting as main() does (QApplication,
//                      Application, start) in a fresh program folder with the
//                      starter pack: what a user waits for before picking
//   startup_over_bare  the ratio
//
// Measure: the parent notes the monotonic clock just before it starts a
// child; the child prints the same clock once its window's first expose has
// been handled (painted and flushed to the server) and ends. So each figure
// holds process start, library loading, Qt's and the program's set-up and
// the first frame. Both kinds run interleaved, several
// times, and the medians are compared, so the load of the machine at the
// moment weighs on both alike. The X server is the one in DISPLAY, or an
// Xvfb of our own when there is none (the offscreen platform when Xvfb is
// missing): a real server's map and expose round trip belongs to start-up.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/skin/IconList.h"
#include "support/FirstFrame.h"
#include "support/Timing.h"

#include <QApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 9;

long long monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Prints "shown_ns: <monotonic clock>" and ends the process once every item
// of each list has its picture and the lists have painted them (a repaint
// paints and flushes at once). Looked at every 2 ms: the lists draw through
// child widgets of their own, so their paint events are not one place to
// watch.
class TilesShown : public QObject {
public:
    explicit TilesShown(std::vector<IconList*> lists) : lists_(std::move(lists)) {
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (!std::all_of(lists_.begin(), lists_.end(), full)) return;
            for (IconList* l : lists_) l->repaint();
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("shown_ns: %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stdout);
            _exit(0);
        });
        poll_.start(2);
    }

private:
    std::vector<IconList*> lists_;
    QTimer poll_;

    static bool full(const IconList* l) {
        if (l->count() == 0 || !l->isVisible()) return false;
        for (int i = 1; i <= l->count(); ++i)
            if (l->itemPicture(i) < 0) return false;
        return true;
    }
};

int runChild(const std::string& runDir, int argc, char** argv) {
    auto qapp = std::make_unique<QApplication>(argc, argv);
    prepareProcess(*qapp);
    auto app = std::make_unique<Application>(fs::path(runDir));
    app->start();
    const MainWindowControls& c = app->mainWindow()->controls();
    TilesShown watch({c.bodyList, c.faceList});
    return QApplication::exec();
}

// Runs one child (the bare window program, or this program as the real one)
// and returns launch-to-frame in ms, or a negative value.
double launch(const std::string& self, const std::string& kind, const std::string& runDir) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string program = kind == "bare" ? std::string(BARE_WINDOW_PROGRAM) : self;
    std::vector<std::string> args{program};
    if (kind != "bare") args.insert(args.end(), {"--child", runDir});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const long long start = monotonicNs();
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return -1;
    }
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const auto at = out.find("shown_ns: ");
    if (at == std::string::npos) return -1;
    return (std::stoll(out.substr(at + 10)) - start) / 1e6;
}

// An X server of our own on a free display; its pid, or 0. `numberFd` keeps
// the pipe the server writes its display number to open while it runs: it
// may write once more.
pid_t startXvfb(int* numberFd) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const std::string fd = std::to_string(fds[1]);
    // -noreset: as a desktop's server, it stays as it is between programs.
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                  "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return 0;
    }
    char display[32] = {};
    const ssize_t n = read(fds[0], display, sizeof display - 1);
    if (n <= 0) {
        close(fds[0]);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    setenv("DISPLAY", (":" + std::string(display, std::strcspn(display, "\n"))).c_str(), 1);
    *numberFd = fds[0];
    return pid;
}

// A program folder as a new user's first start finds it: the starter pack,
// its presets, and a site address where nothing answers (no network waits).
fs::path makeProgramFolder() {
    const fs::path dir = fs::temp_directory_path() / ("mugsmith-startup-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const fs::path starter = fs::path(MUGSMITH_SOURCE_DIR) / "starter";
    fs::create_directories(dir / "cache" / "My picture" / "默认图库");
    fs::copy(starter / "cache", dir / "cache", fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::copy(starter / "config", dir / "config", fs::copy_options::recursive);
    std::ofstream(dir / "config" / "config.ini") << "[up]\r\nup=y\r\n[site]\r\nSiteBase=http://127.0.0.1:9\r\n";
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child") return runChild(argv[2], argc, argv);

    pid_t xvfb = 0;
    int xvfbNumberFd = -1;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        xvfb = startXvfb(&xvfbNumberFd);
        if (!xvfb) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::printf("platform: %s\n", xvfb || !qEnvironmentVariableIsEmpty("DISPLAY") ? "xcb" : "offscreen");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path folder = makeProgramFolder();

    std::vector<double> bare, program;
    // One of each first, unmeasured: the files come into the page cache.
    launch(self, "bare", folder.string());
    launch(self, "program", folder.string());
    for (int round = 0; round < kRounds; ++round) {
        const double b = launch(self, "bare", folder.string());
        const double p = launch(self, "program", folder.string());
        if (b > 0) bare.push_back(b);
        if (p > 0) program.push_back(p);
    }
    fs::remove_all(folder);
    if (xvfb) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        close(xvfbNumberFd);
    }
    if (bare.empty() || program.empty()) {
        std::fprintf(stderr, "a child never showed its window\n");
        return 1;
    }
    std::printf("bare_window_ms: %.1f\n", median(bare));
    std::printf("startup_ms: %.1f\n", median(program));
    // The old goal of 1.5 x was withdrawn: the first frame's own text costs
    // more than that; the ratio is shown for comparison between versions.
    std::printf("startup_over_bare: %.2f\n", median(program) / median(bare));
    return 0;
}
