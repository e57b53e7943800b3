/*
 * Runs a TLS server on a loopback port that answers every request with the exact bytes it was
 * given, and counts the requests it answers. One thread accepts connections and serves each in
 * turn: a handshake with the test certificate, a read of the request head, a write of the answer,
 * a close. The state lives on the heap for that thread. The destructor sets stopping and shuts the
 * listening socket down to wake the thread.
 */
#include "support/raw_tls_server.hpp"

#include "support/test_certificate.hpp"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace velmora::testing {

namespace {

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Reads until the end of the request head; false when the connection ends first.
bool read_request_head(SSL* ssl) {
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head; no body is read.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const int count = SSL_read(ssl, buffer, sizeof(buffer));
        // SSL_read gives zero or less when the peer closes, on a TLS error, or when the 30-second
        // receive time-out that serve sets runs out.
        if (count <= 0) {
            return false;
        }
        head.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace

struct RawTlsServer::State {
    std::string answer;
    std::unique_ptr<SSL_CTX, ContextFree> context;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> requests{0};
    std::thread thread;

    void serve(int fd) {
        // A client that connects and never speaks must not hold the server for good.
        timeval timeout{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        const std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
        // Only a connection that completes the handshake and sends a whole head is counted and
        // answered; any other is just closed.
        if (ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1 &&
            read_request_head(ssl.get())) {
            ++requests;
            // The answer goes out as it stands, status line and headers included, with nothing
            // added.
            SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size()));
            SSL_shutdown(ssl.get());
        }
        ::close(fd);
    }

    void accept_loop() {
        while (true) {
            const int fd = ::accept(listener, nullptr, nullptr);
            // After the destructor's shutdown, accept fails while stopping is already true, so the
            // loop ends. At any other time, a failed accept is simply tried again.
            if (stopping) {
                if (fd >= 0) {
                    ::close(fd);
                }
                return;
            }
            if (fd >= 0) {
                serve(fd);
            }
        }
    }
};

RawTlsServer::RawTlsServer(std::string answer) : m_state(std::make_unique<State>()) {
    // A client that hangs up early must not kill the test process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    State& state = *m_state;
    state.answer = std::move(answer);
    const TestCertificate& certificate = TestCertificate::instance();
    state.context.reset(SSL_CTX_new(TLS_server_method()));
    if (!state.context ||
        SSL_CTX_use_certificate(state.context.get(), certificate.certificate()) != 1 ||
        SSL_CTX_use_PrivateKey(state.context.get(), certificate.private_key()) != 1) {
        throw std::runtime_error("raw TLS server: the TLS context could not be set up");
    }
    // SOCK_CLOEXEC keeps the listener out of the programs that this process executes.
    state.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then
    // reads back.
    socklen_t length = sizeof(address);
    if (state.listener < 0 ||
        ::bind(state.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(state.listener, SOMAXCONN) != 0 ||
        ::getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (state.listener >= 0) {
            ::close(state.listener);
        }
        throw std::runtime_error("raw TLS server: cannot listen on 127.0.0.1");
    }
    state.port = ntohs(address.sin_port);
    state.thread = std::thread([&state] { state.accept_loop(); });
}

RawTlsServer::~RawTlsServer() {
    // stopping is set before the shutdown, so the woken accept loop sees it and returns.
    m_state->stopping = true;
    // Wakes the blocked accept() (it fails once the socket is shut down).
    ::shutdown(m_state->listener, SHUT_RDWR);
    m_state->thread.join();
    ::close(m_state->listener);
}

std::string RawTlsServer::base_url() const {
    return fmt::format("https://127.0.0.1:{}", m_state->port);
}

int RawTlsServer::request_count() const {
    return m_state->requests;
}

} // namespace velmora::testing
