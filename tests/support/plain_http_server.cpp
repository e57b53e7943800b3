/*
 * Runs an httplib server on a loopback port in a thread of its own and counts the requests that
 * reach it. Its state lives in a heap State, which the handlers and the thread hold by reference
 * until the destructor stops and joins them.
 */
#include "support/plain_http_server.hpp"

#include <httplib.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace velmora::testing {

struct PlainHttpServer::State {
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> accept_loop_ended{false};
    std::atomic<int> requests{0};
    int port = 0;
};

PlainHttpServer::PlainHttpServer(std::string location) : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    // Runs before routing for every request and returns Unhandled, so each request is counted and
    // still reaches the GET handler.
    state.server.set_pre_routing_handler([&state](const httplib::Request&, httplib::Response&) {
        ++state.requests;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    state.server.Get(".*", [location = std::move(location)](const httplib::Request&,
                                                            httplib::Response& response) {
        if (!location.empty()) {
            response.status = 302;
            response.set_header("Location", location);
        }
        response.set_content("plain", "text/plain");
    });
    // One request per connection: a client's idle connection would hold the stop for seconds.
    state.server.set_keep_alive_max_count(1);
    // bind_to_any_port picks a free port and returns it, or a value of zero or less when binding
    // fails.
    state.port = state.server.bind_to_any_port("127.0.0.1");
    if (state.port <= 0) {
        throw std::runtime_error("plain HTTP server: cannot bind to 127.0.0.1");
    }
    state.thread = std::thread([&state] {
        state.server.listen_after_bind();
        state.accept_loop_ended = true;
    });
    // stop() only works once the accept loop runs, so wait for it (or for its early end).
    while (!state.server.is_running() && !state.accept_loop_ended) {
        std::this_thread::yield();
    }
    // The thread is joined before throwing, because the destructor does not run for a failed
    // constructor and destroying a joinable std::thread ends the program.
    if (state.accept_loop_ended) {
        state.thread.join();
        throw std::runtime_error("plain HTTP server: the accept loop ended at once");
    }
}

PlainHttpServer::~PlainHttpServer() {
    m_state->server.stop();
    if (m_state->thread.joinable()) {
        m_state->thread.join();
    }
}

std::string PlainHttpServer::base_url() const {
    return fmt::format("http://127.0.0.1:{}", m_state->port);
}

int PlainHttpServer::request_count() const {
    return m_state->requests;
}

} // namespace velmora::testing
