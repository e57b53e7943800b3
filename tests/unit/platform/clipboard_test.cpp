#include "platform/clipboard.hpp"

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmora::platform {
namespace {

// Sets or unsets an environment variable for the life of the object, then restores it.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) {
            m_old = old;
        }
        apply(value);
    }
    ~ScopedEnv() { apply(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(m_name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    std::string m_name;
    std::optional<std::string> m_old;
};

bool on_path(const std::string& program) {
    testing::ProcessSpec spec;
    spec.program = "sh";
    spec.args = {"-c", "command -v \"$0\"", program};
    return testing::run_process(spec).exit_code == 0;
}

// An Xvfb server on a free display, found through -displayfd (Xvfb writes the display number
// once it accepts clients), so nothing waits on a guess. Stopped and reaped on destruction.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",    "-displayfd", "3",        "-nolisten", "tcp",
                              "-screen", "0",          "64x64x24", nullptr};
        const int error =
            posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (error != 0) {
            m_pid = -1;
            ::close(fds[0]);
            return;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd poll_fd{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[32];
            const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(fds[0]);
        if (number.find('\n') != std::string::npos) {
            m_display = ":" + number.substr(0, number.find('\n'));
        }
    }
    ~VirtualDisplay() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server did not come up.
    const std::string& display() const { return m_display; }

  private:
    pid_t m_pid = -1;
    std::string m_display;
};

// What the clipboard of `display` holds once it holds `expected`, or what it held last when that
// never happens. xclip ends before the process it leaves behind has taken the selection over, so
// a read just after a copy can still see the earlier owner's text (or none).
std::string clipboard_once_it_holds(const std::string& display, const std::string& expected) {
    testing::ProcessSpec spec;
    spec.program = "xclip";
    spec.args = {"-o", "-selection", "clipboard"};
    spec.env = {{"DISPLAY", display}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    testing::ProcessResult result;
    do {
        result = testing::run_process(spec);
        if (result.exit_code == 0 && result.out == expected) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    return result.out;
}

TEST(ClipboardTest, WithoutADisplayItFails) {
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv x11("DISPLAY", std::nullopt);
    const auto result = set_clipboard_text("text");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No display is available to hold the clipboard");

    ScopedEnv empty("DISPLAY", "");
    EXPECT_FALSE(set_clipboard_text("text"));
}

TEST(ClipboardTest, AMissingProgramFails) {
    testing::TempDir empty_path;
    ScopedEnv path("PATH", empty_path.path().string());
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
        ScopedEnv x11("DISPLAY", ":0");
        const auto result = set_clipboard_text("text");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Could not start xclip: No such file or directory (os error 2)");
    }
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        const auto result = set_clipboard_text("text");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  "Could not start wl-copy: No such file or directory (os error 2)");
    }
}

TEST(ClipboardTest, AProgramThatFailsIsAFailure) {
    if (!on_path("xclip")) {
        GTEST_SKIP() << "xclip is not installed";
    }
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    // A display that no server serves: xclip cannot connect and exits with status 1.
    ScopedEnv x11("DISPLAY", ":65000");
    const auto result = set_clipboard_text(std::string(200000, 'x'));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "xclip ended with exit status 1");
}

TEST(ClipboardTest, AProgramThatNeverEndsIsStoppedAtTheTimeOut) {
    testing::TempDir dir;
    // The stand-in waits to read a pipe that nobody ever writes, and never reads the text.
    const std::filesystem::path wedge = dir / "wedge";
    ASSERT_EQ(::mkfifo(wedge.c_str(), 0600), 0);
    testing::write_file(dir / "xclip", "#!/bin/sh\nexec cat '" + wedge.string() + "'\n");
    std::filesystem::permissions(dir / "xclip", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv x11("DISPLAY", ":0");
    constexpr std::chrono::milliseconds k_timeout(300);
    // The longer text is more than the pipe holds.
    for (const std::string& text : {std::string("short"), std::string(1 << 20, 'x')}) {
        const auto started = std::chrono::steady_clock::now();
        auto copy =
            std::async(std::launch::async, [&text] { return set_clipboard_text(text, k_timeout); });
        // A copy that is not stopped would wait for ever: long after its time-out the test ends
        // the stand-in itself (the end of its pipe ends it), so that it fails instead of hanging.
        if (copy.wait_for(k_clipboard_helper_timeout * 6) != std::future_status::ready) {
            ADD_FAILURE() << "the program was not stopped";
            const int writer = ::open(wedge.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        }
        const auto result = copy.get();
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "xclip did not end in time and was stopped");
        EXPECT_GE(took, k_timeout);
        EXPECT_LT(took, k_clipboard_helper_timeout);
        // The program is gone: nobody is left to read the pipe.
        errno = 0;
        EXPECT_EQ(::open(wedge.c_str(), O_WRONLY | O_NONBLOCK), -1);
        EXPECT_EQ(errno, ENXIO);
    }
}

TEST(ClipboardTest, TheProgramTakesTheFileSizeSignalAtItsDefaultAction) {
    testing::TempDir dir;
    testing::write_file(dir / "xclip",
                        "#!/bin/sh\ncat > /dev/null\ngrep '^SigIgn:' /proc/self/status > '" +
                            (dir / "ignored.txt").string() + "'\n");
    std::filesystem::permissions(dir / "xclip", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv x11("DISPLAY", ":0");
    // As the installer ignores it; an ignored signal would stay ignored across exec.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const auto result = set_clipboard_text("text");
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(result) << result.error();
    const std::string line = testing::read_file(dir / "ignored.txt");
    ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0U) << line;
}

TEST(ClipboardTest, TextReachesTheX11Clipboard) {
    if (!on_path("Xvfb") || !on_path("xclip")) {
        GTEST_SKIP() << "Xvfb or xclip is not installed";
    }
    VirtualDisplay server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv x11("DISPLAY", server.display());

    const std::string path = "/home/player/Velmora Gen2 Fabric 1.20.1 – Grüße.zip";
    ASSERT_TRUE(set_clipboard_text(path));
    EXPECT_EQ(clipboard_once_it_holds(server.display(), path), path);

    // More than a pipe holds at once, so the writer must keep feeding while xclip reads.
    std::string large;
    for (int i = 0; large.size() < 300000; ++i) {
        large += std::to_string(i) + ' ';
    }
    ASSERT_TRUE(set_clipboard_text(large));
    EXPECT_EQ(clipboard_once_it_holds(server.display(), large), large);
}

} // namespace
} // namespace velmora::platform
