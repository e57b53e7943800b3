// Starts the fixture HTTPS server by hand (for demos and manual checks), prints how to point the
// installer at it, and serves until interrupted.
#include "support/fixture_server.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <fmt/format.h>

namespace {

// Prints usage to stderr and gives status 2, for any unknown option and for a bad or missing
// delay.
int usage(const char* program) {
    fmt::print(stderr,
               "usage: {} [--delay-ms N] [--no-world]\n"
               "Serves the fixture world over HTTPS on 127.0.0.1 until interrupted.\n",
               program);
    return 2;
}

// Quoted for a POSIX shell.
std::string shell_quote(const std::string& text) {
    // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

int main(int argc, char** argv) {
    velmora::testing::FixtureServer::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-world") {
            options.with_world = false;
        } else if (arg == "--delay-ms" && i + 1 < argc) {
            try {
                // stol throws when the text has no leading number, and the throw is caught and
                // shown as usage.
                options.delay = std::chrono::milliseconds(std::stol(argv[++i]));
            } catch (const std::exception&) {
                return usage(argv[0]);
            }
        } else {
            return usage(argv[0]);
        }
    }

    // Block the stop signals before any thread starts, so that only sigwait receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // The server lives only inside this block, so it shuts down once a stop signal is taken; a
    // failure to start is printed and gives 1.
    try {
        velmora::testing::FixtureServer server(options);
        fmt::print("Fixture server listening on {}\n", server.base_url());
        fmt::print("# Export these to point the installer at it:\n");
        for (const auto& [name, value] : server.env()) {
            fmt::print("export {}={}\n", name, shell_quote(value));
        }
        fmt::print("# For curl by hand:\nexport CURL_CA_BUNDLE={}\n",
                   shell_quote(server.cert_file()));
        fmt::print("# Stop with Ctrl-C.\n");
        // Flushed so the export lines show at once even when stdout is a pipe.
        std::fflush(stdout);
        int received = 0;
        // Blocks until one of the three blocked signals arrives; received holds which one.
        sigwait(&stop_signals, &received);
        fmt::print(stderr, "Stopping on {}.\n", strsignal(received));
    } catch (const std::exception& error) {
        fmt::print(stderr, "velmora-fixture-server: {}\n", error.what());
        return 1;
    }
    return 0;
}
