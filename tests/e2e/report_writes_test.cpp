#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/real_fixtures.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FixtureServer;
using testing::ProcessSpec;
using testing::TempDir;

// What a run wrote to its standard output, one text per write, and its exit status.
struct Writes {
    std::vector<std::string> texts;
    int status = -1;
};

// Runs the installer with its standard output on a socket that keeps the boundaries of each
// write (one receive takes exactly one write); standard input and error are /dev/null.
Writes writes_of(const ProcessSpec& spec) {
    testing::ExecArrays exec(spec);
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        throw std::runtime_error("socketpair failed");
    }
    const pid_t pid = testing::start_with_output(exec, sockets[1]);
    ::close(sockets[1]);
    Writes writes;
    std::vector<char> buffer(1 << 16);
    while (true) {
        pollfd poll_fd{sockets[0], POLLIN, 0};
        if (::poll(&poll_fd, 1, 120'000) != 1) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "standard output did not end";
            break;
        }
        const ssize_t count = ::recv(sockets[0], buffer.data(), buffer.size(), 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        writes.texts.emplace_back(buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(sockets[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    writes.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return writes;
}

// The lines of `text`, each with its line feed.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

TEST(ReportWritesTest, EachTextOfAnInstallationsReportIsAWriteOfItsOwn) {
    FixtureServer server;
    TempDir temp;
    const fs::path launcher = temp / ".minecraft";
    fs::create_directories(launcher);
    testing::write_file(launcher / "launcher_profiles.json",
                        testing::read_file(testing::k_real_launcher_profiles));

    const Writes writes = writes_of(ProcessSpec{
        VELMORA_INSTALLER_BIN, {"client", "-m", "1.20.1", "-d", launcher.string()}, server.env()});
    EXPECT_EQ(writes.status, 0);
    EXPECT_EQ(writes.texts, lines_of(testing::k_install_report));
}

} // namespace
} // namespace velmora
