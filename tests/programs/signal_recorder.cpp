// velmora-signal-recorder: a stand-in for the java that `server ... run` starts, for the
// end-to-end tests of the signals that reach the server. Into the file that
// VELMORA_TEST_SIGNAL_RECORD names it writes a line each: "ignored:" with those of HUP, INT and
// TERM it started with ignored, then "running", then the name of every one of the others that
// it receives. After the second it exits with status 7 (2 when it cannot record).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int k_status = 7;
constexpr int k_signals_until_exit = 2;

bool write_line(int fd, const std::string& line) {
    const std::string text = line + "\n";
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

} // namespace

int main() {
    const char* record = std::getenv("VELMORA_TEST_SIGNAL_RECORD");
    if (record == nullptr) {
        return 2;
    }
    const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 2;
    }
    std::string ignored = "ignored:";
    sigset_t taken;
    sigemptyset(&taken);
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            ignored += std::string(" ") + sigabbrev_np(signal_number);
        } else {
            sigaddset(&taken, signal_number);
        }
    }
    ::sigprocmask(SIG_BLOCK, &taken, nullptr);
    if (!write_line(fd, ignored) || !write_line(fd, "running")) {
        return 2;
    }
    for (int received = 0; received < k_signals_until_exit;) {
        const int signal_number = ::sigwaitinfo(&taken, nullptr);
        if (signal_number < 0) {
            continue;
        }
        if (!write_line(fd, sigabbrev_np(signal_number))) {
            return 2;
        }
        ++received;
    }
    return k_status;
}
