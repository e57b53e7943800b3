/*
 * A local HTTPS server for tests. It answers GET requests from a "world" of files loaded from two
 * directories, from routes that tests set, and with faults injected per path. A request passes
 * through the pre-routing handler, which records it; then State::handle, which applies the
 * concurrency barrier, the delay and any fault; then the logger, which stamps when the answer went
 * out. All of this shares one State whose mutex and condition variable `changed` guard every field
 * but the atomics. stop() sets `stopping` and wakes every wait. The constructor must set up TLS,
 * the exit handler, the listening socket, the world and the handlers before the accept thread
 * starts.
 */
#include "support/fixture_server.hpp"

#include "support/test_certificate.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#ifndef VELMORA_WORLD_SOURCE_DIR
// An empty default makes load_world skip this root, because it returns at once for an empty path.
#define VELMORA_WORLD_SOURCE_DIR ""
#endif
#ifndef VELMORA_WORLD_BUILD_DIR
// Empty as well, so without a build directory only VELMORA_TEST_WORLD_DIR, if set, adds files.
#define VELMORA_WORLD_BUILD_DIR ""
#endif

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Fixture files hold this marker wherever they need the server's own address; load_world puts
// base_url in its place in every file that is not a zip.
constexpr std::string_view k_base_url_marker = "{{BASE_URL}}";
// A directory of the world cannot also be a file, so the document served at a path that has
// documents below it lives in this file inside the directory.
constexpr std::string_view k_directory_document = "_index.json";

// Only the first four bytes are compared with the zip signature; anything shorter than four bytes
// is never taken for a zip.
bool is_zip(std::string_view bytes) {
    return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4);
}

// The first non-whitespace character as a one-character string, or empty for a blank body; for
// example "  \n[1]" gives "[".
std::string first_significant(std::string_view body) {
    for (char c : body) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            return std::string(1, c);
        }
    }
    return {};
}

// The content type comes from the bytes, not the file name: a zip is served as a jar, a body
// starting with "{" or "[" as JSON, and one starting with "<" as HTML.
std::string sniff_content_type(std::string_view bytes) {
    if (is_zip(bytes)) {
        return "application/java-archive";
    }
    const std::string first = first_significant(bytes);
    if (first == "{" || first == "[") {
        return "application/json";
    }
    if (first == "<") {
        return "text/html; charset=utf-8";
    }
    return "application/octet-stream";
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Reads the whole file in binary mode; an unreadable file throws and aborts the world's loading.
std::string load_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("fixture server: cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string url_path_of(const fs::path& root, const fs::path& file) {
    fs::path relative = file.lexically_relative(root);
    if (relative.filename() == k_directory_document) {
        relative = relative.parent_path();
    }
    std::string path = "/" + relative.generic_string();
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Loads every file below `root` into `world`, later roots overriding earlier ones.
void load_world(const fs::path& root, const std::string& base_url,
                std::map<std::string, std::shared_ptr<const FixtureResponse>>& world) {
    // A missing, empty or non-directory root loads nothing and raises no error; only a failure
    // while walking throws, once the loop has stopped.
    std::error_code error;
    if (root.empty() || !fs::is_directory(root, error)) {
        return;
    }
    // increment(error) stops the loop on an error instead of throwing in the middle of the walk.
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file()) {
            continue;
        }
        const std::string name = it->path().filename().string();
        // README files and dot files are skipped, so they are never served.
        if (name == "README.md" || name.starts_with(".")) {
            continue;
        }
        std::string bytes = load_bytes(it->path());
        FixtureResponse response;
        response.content_type = sniff_content_type(bytes);
        // Zips are kept byte for byte, since replacing text inside them would break the archive;
        // every other file gets the marker replaced.
        response.body = is_zip(bytes) ? std::move(bytes)
                                      : replace_all(std::move(bytes), k_base_url_marker, base_url);
        // A path seen again replaces the earlier answer, which is how the second root overrides
        // the first.
        world[url_path_of(root, it->path())] =
            std::make_shared<const FixtureResponse>(std::move(response));
    }
    if (error) {
        throw std::runtime_error("fixture server: cannot walk " + root.string() + ": " +
                                 error.message());
    }
}

// What the streamed faults send, a block at a time.
const std::string_view k_spaces = [] {
    // A static 64 KiB block of spaces, so the view stays valid for every streamed fault; each
    // provider call sends at most this much.
    static const std::string block(64 * 1024, ' ');
    return std::string_view(block);
}();

// Both placeholders are used twice: html_page(404, "Not Found") gives "404 Not Found" as both the
// title and the heading.
std::string html_page(int status, std::string_view title) {
    return fmt::format("<!DOCTYPE html>\n<html><head><title>{0} {1}</title></head>"
                       "<body><h1>{0} {1}</h1><hr><p>fixture server</p></body></html>\n",
                       status, title);
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Headers that the HTTP library adds to every request for its own bookkeeping.
bool is_library_header(const std::string& name) {
    // The library stores these among the request's headers; they are left out of RecordedRequest,
    // so tests see only what the client sent.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// The local port a socket is bound to, or -1 when the descriptor is not an IPv4 or IPv6 socket.
// close_connections compares it with `port`.
int local_port_of(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    return -1;
}

} // namespace

// The server's shared state. The library's worker threads, the accept thread and the test's thread
// all reach it through references to this object.
struct FixtureServer::State {
    Options options;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    // Set by the accept thread once listen_after_bind returns; the constructor polls it to notice
    // an accept loop that ended early.
    std::atomic<bool> accept_loop_ended{false};
    int port = 0;
    std::string base_url;

    // Guards every field below except the atomics. It is mutable so that const readers such as
    // normal_answer can lock it.
    mutable std::mutex mutex;
    // Notified when the server stops, when the barrier changes and on release_held, so every wait
    // below rechecks its condition.
    std::condition_variable changed;
    // Set only by stop() and never cleared; every wait and every streaming provider gives up once
    // it is true.
    bool stopping = false;
    // Shared so that a large answer is not copied under the lock.
    std::map<std::string, std::shared_ptr<const FixtureResponse>> world;
    // Answers set by route(); normal_answer checks these before the world, so a route shadows a
    // world file at the same path.
    std::map<std::string, std::shared_ptr<const FixtureResponse>> routes;
    // Faults by path; take_fault counts down `times` and removes a fault when it reaches zero.
    std::map<std::string, Fault> faults;
    std::vector<RecordedRequest> requests;
    // Requests being answered, by the library's request object, to their place in `requests`.
    std::map<const httplib::Request*, std::size_t> unanswered;
    // Descriptors of connections seen in the pre-routing handler. They are never removed, so one
    // may be closed and reused later.
    std::set<int> connection_fds;
    // Bytes written so far per path by the streaming faults, read by streamed_bytes.
    std::map<std::string, std::uint64_t> streamed;

    // Counted from the OpenSSL info callback without the mutex, hence atomic.
    std::atomic<std::size_t> fatal_alerts{0};
    // Requests currently inside handle(); max_in_flight keeps the highest count seen since start.
    std::size_t in_flight = 0;
    std::size_t max_in_flight = 0;
    // Set by release_held and never reset, so every later HoldDuringBody answer runs straight
    // through.
    bool held_released = false;
    // The barrier holds requests until barrier_count of them are in flight at once, or until
    // barrier_deadline passes.
    bool barrier_active = false;
    bool barrier_reached = false;
    std::size_t barrier_count = 0;
    std::chrono::steady_clock::time_point barrier_deadline;

    void handle(const httplib::Request& request, httplib::Response& response);
    void wait_in_barrier(std::unique_lock<std::mutex>& lock);
    bool wait_for(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds delay);
    std::optional<Fault> take_fault(const std::string& path);
    std::shared_ptr<const FixtureResponse> normal_answer(const std::string& path) const;
    void answer_with_fault(const Fault& fault, const httplib::Request& request,
                           httplib::Response& response, const FixtureResponse& normal);
    void close_connections();
    bool is_stopping() const;
    // Hands `block` to the connection as part of a streamed body of `path`, counting
    // its bytes once written; false when the server stops or the client has gone.
    bool stream(httplib::DataSink& sink, const std::string& path, std::string_view block);
    // Ends the accept loop and every connection, and joins the server's threads.
    void stop();

    // Servers that are still running. A test may keep one server for the whole process; its
    // threads must end before the exit handlers tear down OpenSSL and the static objects that
    // they would still use while a connection closes.
    static std::mutex& live_mutex();
    static std::set<State*>& live();
    static void stop_live_servers();
};

namespace {

// Copies the stored answer's status, headers and body into the library's response.
void apply(const FixtureResponse& answer, httplib::Response& response) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) {
        response.set_header(name, value);
    }
    response.set_content(answer.body, answer.content_type);
}

// Sends the headers with `declared` as Content-Length but only `sent` bytes of the body, then
// makes the library drop the connection by reporting a failed provider.
void short_body(const std::string& body, std::size_t declared, std::size_t sent,
                const std::string& content_type, httplib::Response& response) {
    // Only the first `sent` bytes are kept. Past them the provider returns false, so the library
    // drops the connection while the client still expects `declared` bytes. For example, a
    // 100-byte body with declared 1124 ends after 100 bytes.
    auto data = std::make_shared<std::string>(body.substr(0, sent));
    response.set_content_provider(
        declared, content_type,
        [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= data->size()) {
                return false;
            }
            const std::size_t count = std::min(length, data->size() - offset);
            return sink.write(data->data() + offset, count);
        });
}

} // namespace

// True when the whole delay passed, false as soon as the server stops, so callers return early on
// false.
bool FixtureServer::State::wait_for(std::unique_lock<std::mutex>& lock,
                                    std::chrono::milliseconds delay) {
    const auto deadline = std::chrono::steady_clock::now() + delay;
    return !changed.wait_until(lock, deadline, [&] { return stopping; });
}

// Each request that arrives checks the count. The one that brings in_flight up to barrier_count
// releases everyone and marks the barrier reached. With a count of 3, the first two wait here and
// the third wakes them.
void FixtureServer::State::wait_in_barrier(std::unique_lock<std::mutex>& lock) {
    if (!barrier_active) {
        return;
    }
    if (in_flight >= barrier_count) {
        barrier_active = false;
        barrier_reached = true;
        changed.notify_all();
        return;
    }
    const bool released =
        changed.wait_until(lock, barrier_deadline, [&] { return !barrier_active || stopping; });
    // Only the first waiter to time out clears the barrier and marks it not reached; the others
    // find barrier_active false and just go on.
    if (!released && barrier_active) {
        barrier_active = false;
        barrier_reached = false;
        changed.notify_all();
    }
}

// A positive `times` counts down: with times 2, the first request gets the fault and keeps it at
// 1, the second gets it and erases it, and the third gets the normal answer. A negative `times`
// never runs out.
std::optional<Fault> FixtureServer::State::take_fault(const std::string& path) {
    auto it = faults.find(path);
    if (it == faults.end()) {
        return std::nullopt;
    }
    Fault fault = it->second;
    if (it->second.times > 0 && --it->second.times == 0) {
        faults.erase(it);
    }
    return fault;
}

// A route wins over a world file. An unknown path shares a single static 404 HTML page.
std::shared_ptr<const FixtureResponse>
FixtureServer::State::normal_answer(const std::string& path) const {
    if (auto it = routes.find(path); it != routes.end()) {
        return it->second;
    }
    if (auto it = world.find(path); it != world.end()) {
        return it->second;
    }
    static const auto not_found = std::make_shared<const FixtureResponse>(
        FixtureResponse{404, html_page(404, "Not Found"), "text/html; charset=utf-8", {}});
    return not_found;
}

void FixtureServer::State::answer_with_fault(const Fault& fault, const httplib::Request& request,
                                             httplib::Response& response,
                                             const FixtureResponse& normal) {
    switch (fault.kind) {
    case FaultKind::Status:
        response.status = fault.status;
        response.set_content(html_page(fault.status, "Injected"), "text/html; charset=utf-8");
        return;
    case FaultKind::HtmlErrorPage:
        response.status = 200;
        response.set_content(html_page(503, "Service Unavailable"), "text/html; charset=utf-8");
        return;
    case FaultKind::InvalidJson:
        response.status = 200;
        // A JSON body cut off mid-object, served with status 200.
        response.set_content(R"({"oops": )", "application/json");
        return;
    case FaultKind::WrongShapeJson:
        response.status = 200;
        // The shape is flipped: an array where the normal body is an object, and an object
        // otherwise.
        response.set_content(first_significant(normal.body) == "{" ? "[1,2]"
                                                                   : R"({"unexpected":true})",
                             "application/json");
        return;
    case FaultKind::TruncatedBody: {
        // An empty body becomes 64 bytes of 'x' so that something is sent. The declared length is
        // 1024 bytes more than what goes out.
        const std::string body = normal.body.empty() ? std::string(64, 'x') : normal.body;
        response.status = normal.status;
        short_body(body, body.size() + 1024, body.size(), normal.content_type, response);
        return;
    }
    case FaultKind::CloseDuringBody: {
        // At least two bytes are needed, so that half of the body is a non-empty part that really
        // is sent.
        const std::string body = normal.body.size() < 2 ? std::string(64, 'x') : normal.body;
        response.status = normal.status;
        short_body(body, body.size(), body.size() / 2, normal.content_type, response);
        return;
    }
    case FaultKind::CloseBeforeBody:
        // Shutting the socket down makes the library's write fail, so nothing is sent.
        if (request.ssl != nullptr) {
            ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
        }
        response.status = 500;
        return;
    case FaultKind::RedirectLoop:
        response.status = 302;
        // The Location header points back at the same target, so every request is redirected to
        // itself.
        response.set_header("Location", base_url + request.target);
        response.set_content(html_page(302, "Found"), "text/html; charset=utf-8");
        return;
    case FaultKind::SlowResponse:
    case FaultKind::Stall:
        // handle() already waited for these two kinds before calling here, so the normal answer
        // now goes out unchanged.
        apply(normal, response);
        return;
    case FaultKind::EndlessBody:
        response.status = 200;
        response.set_chunked_content_provider(
            "application/json", [this, path = request.path](std::size_t, httplib::DataSink& sink) {
                // A chunked body with no end: each call streams another 64 KiB of spaces until the
                // server stops or the client goes away.
                return stream(sink, path, k_spaces);
            });
        return;
    case FaultKind::HugeBody: {
        const std::size_t k_huge = fault.size;
        response.status = 200;
        response.set_content_provider(
            k_huge, "application/json",
            [this, k_huge, path = request.path](std::size_t offset, std::size_t length,
                                                httplib::DataSink& sink) {
                // The declared length is fault.size, and each call sends what remains, up to the
                // block size. With a size of 100000, the first call sends 65536 bytes and the
                // second 34464.
                const std::size_t count = std::min({length, k_spaces.size(), k_huge - offset});
                return stream(sink, path, k_spaces.substr(0, count));
            });
        return;
    }
    case FaultKind::ChunkedHugeBody: {
        const std::size_t k_huge = fault.size;
        response.status = 200;
        response.set_chunked_content_provider(
            "application/json",
            [this, k_huge, path = request.path](std::size_t offset, httplib::DataSink& sink) {
                // The chunked stream ends once fault.size bytes have gone out.
                if (offset >= k_huge) {
                    sink.done();
                    return true;
                }
                return stream(sink, path,
                              k_spaces.substr(0, std::min(k_spaces.size(), k_huge - offset)));
            });
        return;
    }
    case FaultKind::StallDuringBody: {
        auto body = std::make_shared<std::string>(normal.body.size() < 2 ? std::string(64, 'x')
                                                                         : normal.body);
        // A zero delay means ten minutes. After the wait the provider returns false either way, so
        // the connection drops half-way through the body.
        const std::chrono::milliseconds hold =
            fault.delay.count() > 0 ? fault.delay : std::chrono::minutes(10);
        response.status = normal.status;
        response.set_content_provider(
            body->size(), normal.content_type,
            [this, body, hold](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                const std::size_t half = body->size() / 2;
                if (offset < half) {
                    // The first call writes the first half; the library calls again with offset
                    // equal to half, which reaches the wait below.
                    return sink.write(body->data() + offset, half - offset);
                }
                std::unique_lock lock(mutex);
                wait_for(lock, hold);
                return false;
            });
        return;
    }
    case FaultKind::HoldDuringBody: {
        auto body = std::make_shared<std::string>(normal.body.size() < 2 ? std::string(64, 'x')
                                                                         : normal.body);
        response.status = normal.status;
        response.set_content_provider(
            body->size(), normal.content_type,
            [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                const std::size_t half = body->size() / 2;
                if (offset < half) {
                    return sink.write(body->data() + offset, half - offset);
                }
                {
                    std::unique_lock lock(mutex);
                    // Waits for release_held() or for the server to stop. A stop drops the
                    // connection; a release sends the rest.
                    changed.wait(lock, [&] { return held_released || stopping; });
                    if (stopping) {
                        return false;
                    }
                }
                return sink.write(body->data() + offset, body->size() - offset);
            });
        return;
    }
    case FaultKind::TrickleBody: {
        auto body = std::make_shared<std::string>(normal.body);
        // The piece is one eighth of the body rounded up, at least 1 byte: a 100-byte body goes
        // out as seven 13-byte pieces and a final 9-byte one, each after the delay.
        const std::size_t piece = std::max<std::size_t>(1, (body->size() + 7) / 8);
        const std::chrono::milliseconds delay = fault.delay;
        response.status = normal.status;
        response.set_content_provider(
            body->size(), normal.content_type,
            [this, body, piece, delay](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                {
                    std::unique_lock lock(mutex);
                    // A stop during the delay ends the body early and drops the connection.
                    if (!wait_for(lock, delay)) {
                        return false;
                    }
                }
                const std::size_t count = std::min(piece, body->size() - offset);
                return sink.write(body->data() + offset, count);
            });
        return;
    }
    }
}

bool FixtureServer::State::is_stopping() const {
    std::lock_guard lock(mutex);
    return stopping;
}

bool FixtureServer::State::stream(httplib::DataSink& sink, const std::string& path,
                                  std::string_view block) {
    // The lock is held only to read the flag and later to count, never across the write, so a slow
    // client does not block the other handlers.
    if (is_stopping() || !sink.write(block.data(), block.size())) {
        return false;
    }
    std::lock_guard lock(mutex);
    streamed[path] += block.size();
    return true;
}

// Counts the request as in flight under the lock. Leave takes away that count on every return
// path, relocking first if the lock was released.
void FixtureServer::State::handle(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex);
    ++in_flight;
    max_in_flight = std::max(max_in_flight, in_flight);
    struct Leave {
        State& state;
        std::unique_lock<std::mutex>& lock;
        ~Leave() {
            if (!lock.owns_lock()) {
                lock.lock();
            }
            --state.in_flight;
        }
    } leave{*this, lock};

    wait_in_barrier(lock);
    // The server-wide delay comes before any fault; a stop during it returns an empty response.
    if (options.delay.count() > 0 && !wait_for(lock, options.delay)) {
        return;
    }
    const std::optional<Fault> fault = take_fault(request.path);
    const std::shared_ptr<const FixtureResponse> normal = normal_answer(request.path);
    if (!fault) {
        // The lock is released while the body is copied into the response, so other requests are
        // not held up.
        lock.unlock();
        apply(*normal, response);
        lock.lock();
        return;
    }
    if (fault->kind == FaultKind::SlowResponse && !wait_for(lock, fault->delay)) {
        return;
    }
    // Held until the server stops; the bound only keeps a forgotten stall from living forever.
    const std::chrono::milliseconds k_stall_bound = std::chrono::minutes(10);
    // A zero delay holds the stall until the server stops, or at most ten minutes.
    if (fault->kind == FaultKind::Stall &&
        !wait_for(lock, fault->delay.count() > 0 ? fault->delay : k_stall_bound)) {
        return;
    }
    // Fault answers build their responses and providers without the lock, since their providers
    // take it themselves.
    lock.unlock();
    answer_with_fault(*fault, request, response, *normal);
    lock.lock();
}

void FixtureServer::State::close_connections() {
    std::set<int> fds;
    {
        std::lock_guard lock(mutex);
        // The set is copied under the lock so that shutdown() runs without holding it.
        fds = connection_fds;
    }
    // Idle keep-alive connections would hold the worker threads until their time-out. A
    // descriptor may have been closed and reused since, so only sockets bound to our port are
    // shut down.
    for (int fd : fds) {
        if (local_port_of(fd) == port) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
}

std::mutex& FixtureServer::State::live_mutex() {
    static auto* mutex = new std::mutex; // never destroyed: used by the exit handler
    return *mutex;
}

std::set<FixtureServer::State*>& FixtureServer::State::live() {
    // Never destroyed either, for the same exit handler.
    static auto* states = new std::set<State*>;
    return *states;
}

void FixtureServer::State::stop_live_servers() {
    std::set<State*> states;
    {
        std::lock_guard lock(live_mutex());
        // Swapping empties the live set, so a destructor that runs afterwards finds its state gone
        // and does not stop it twice.
        states.swap(live());
    }
    for (State* state : states) {
        state->stop();
    }
}

// Waiters are woken first so the handlers can finish. Then the accept loop is ended, idle
// connections are shut so the worker threads can leave, and the accept thread is joined last.
void FixtureServer::State::stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        barrier_active = false;
    }
    changed.notify_all();
    server->stop();
    close_connections();
    if (thread.joinable()) {
        thread.join();
    }
}

FixtureServer::FixtureServer() : FixtureServer(Options{}) {}

FixtureServer::FixtureServer(Options options) : m_state(std::make_unique<State>()) {
    // A client that hangs up early must not kill the test process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    State& state = *m_state;
    state.options = options;
    // One certificate serves every server in the process; cert_file gives clients its PEM file.
    const TestCertificate& certificate = TestCertificate::instance();
    state.server =
        std::make_unique<httplib::SSLServer>(certificate.certificate(), certificate.private_key());
    if (!state.server->is_valid()) {
        throw std::runtime_error("fixture server: the TLS context could not be set up");
    }
    // Registered once OpenSSL has registered its own clean-up, so that it runs before that.
    static const bool stop_at_exit = std::atexit(&State::stop_live_servers) == 0;
    if (!stop_at_exit) {
        throw std::runtime_error("fixture server: cannot register the stop at exit");
    }
    // At least one worker thread, even for zero or negative options.
    const int threads = std::max(1, options.threads);
    // The TLS layer drops a connection that carries anything but its records without a word to
    // the HTTP library; its alerts tell.
    SSL_CTX* context = state.server->ssl_context();
    // The callback cannot capture anything, so it finds its server through the context's app data.
    SSL_CTX_set_app_data(context, &state);
    SSL_CTX_set_info_callback(context, [](const SSL* ssl, int where, int alert) {
        // OpenSSL reports a fatal alert with the type string "F"; only alerts that this side
        // writes are counted.
        if ((where & SSL_CB_WRITE_ALERT) == SSL_CB_WRITE_ALERT &&
            std::string_view(SSL_alert_type_string(alert)) == "F") {
            auto* owner = static_cast<State*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
            ++owner->fatal_alerts;
        }
    });
    state.server->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    if (options.requests_per_connection > 0) {
        state.server->set_keep_alive_max_count(options.requests_per_connection);
    }
    // The first socket-options call gives away the listening socket's descriptor. The defaults are
    // put back afterwards so that no later call writes to this local.
    int listener = -1;
    state.server->set_socket_options([&listener](socket_t socket) {
        httplib::default_socket_options(socket);
        listener = socket;
    });
    // Binds to a free port on the loopback address; a result that is not positive means binding
    // failed.
    state.port = state.server->bind_to_any_port("127.0.0.1");
    state.server->set_socket_options(httplib::default_socket_options);
    // The library listens with a backlog of 5: a burst of new connections overflows it, and each
    // SYN the kernel drops costs its connection a one-second retransmission. listen() on a
    // listening socket only changes its backlog.
    if (state.port <= 0 || ::listen(listener, SOMAXCONN) != 0) {
        throw std::runtime_error("fixture server: cannot bind to 127.0.0.1");
    }
    // The Windows executable's TLS (Schannel, through curl) matches a private CA's certificate
    // by DNS name only, so under Wine the server goes by its name.
    const char* windows_installer = std::getenv("VELMORA_TEST_WINDOWS_INSTALLER");
    // Only a non-empty VELMORA_TEST_WINDOWS_INSTALLER switches the base URL to "localhost".
    const bool by_name = windows_installer != nullptr && *windows_installer != '\0';
    state.base_url = fmt::format("https://{}:{}", by_name ? "localhost" : "127.0.0.1", state.port);
    if (options.with_world) {
        // Source directory first, build directory second, so a built file overrides a checked-in
        // one at the same path.
        load_world(world_source_dir(), state.base_url, state.world);
        load_world(world_build_dir(), state.base_url, state.world);
    }

    state.server->set_pre_routing_handler(
        [&state](const httplib::Request& request, httplib::Response&) {
            // Header names are lower-cased, so a repeated name keeps only its last value.
            RecordedRequest recorded{
                request.method, request.target, {}, std::chrono::steady_clock::now()};
            for (const auto& [name, value] : request.headers) {
                if (!is_library_header(name)) {
                    recorded.headers[lower(name)] = value;
                }
            }
            std::lock_guard lock(state.mutex);
            // Keyed by the request object's address until the logger stamps the answer's time and
            // removes the entry.
            state.unanswered[&request] = state.requests.size();
            state.requests.push_back(std::move(recorded));
            if (request.ssl != nullptr) {
                state.connection_fds.insert(SSL_get_fd(request.ssl));
            }
            // Unhandled lets the request go on to the GET handler below.
            return httplib::Server::HandlerResponse::Unhandled;
        });
    // The library logs a request once its response has been written out.
    state.server->set_logger([&state](const httplib::Request& request, const httplib::Response&) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(state.mutex);
        // A request recorded before clear_requests() has no entry any more, so its answer is not
        // stamped.
        const auto entry = state.unanswered.find(&request);
        if (entry != state.unanswered.end()) {
            state.requests[entry->second].answered = now;
            state.unanswered.erase(entry);
        }
    });
    // Only GET is routed to handle(); other methods get the library's own answer.
    state.server->Get(".*", [&state](const httplib::Request& request, httplib::Response& response) {
        state.handle(request, response);
    });

    state.thread = std::thread([&state] {
        state.server->listen_after_bind();
        state.accept_loop_ended = true;
    });
    // stop() only works once the accept loop runs, so wait for it (or for its early end).
    while (!state.server->is_running() && !state.accept_loop_ended) {
        std::this_thread::yield();
    }
    if (state.accept_loop_ended) {
        state.thread.join();
        throw std::runtime_error("fixture server: the accept loop ended at once");
    }
    std::lock_guard lock(State::live_mutex());
    // The server counts as live only once its accept loop runs, so stop_live_servers never meets a
    // half-built server.
    State::live().insert(&state);
}

// Stops the server only if it is still in the live set; the exit handler may already have stopped
// it.
FixtureServer::~FixtureServer() {
    bool running = false;
    {
        std::lock_guard lock(State::live_mutex());
        running = State::live().erase(m_state.get()) > 0;
    }
    if (running) {
        m_state->stop();
    }
}

std::string FixtureServer::base_url() const {
    return m_state->base_url;
}

std::string FixtureServer::cert_file() const {
    return TestCertificate::instance().pem_file();
}

// All four service URLs point at this one server; SSL_CERT_FILE lets the client trust its
// certificate.
std::vector<std::pair<std::string, std::string>> FixtureServer::env() const {
    return {{"VELMORA_META_URL", base_url()},
            {"VELMORA_MAVEN_URL", base_url()},
            {"VELMORA_MANIFEST_URL", base_url()},
            {"VELMORA_GAME_LIBRARIES_URL", base_url()},
            {"SSL_CERT_FILE", cert_file()}};
}

void FixtureServer::route(const std::string& path, FixtureResponse response) {
    std::lock_guard lock(m_state->mutex);
    m_state->routes[path] = std::make_shared<const FixtureResponse>(std::move(response));
}

// A `times` of zero removes any fault set for the path instead of storing one.
void FixtureServer::fault(const std::string& path, Fault fault) {
    std::lock_guard lock(m_state->mutex);
    if (fault.times == 0) {
        m_state->faults.erase(path);
        return;
    }
    m_state->faults[path] = fault;
}

void FixtureServer::clear_faults() {
    std::lock_guard lock(m_state->mutex);
    m_state->faults.clear();
}

// Releases every held body, now and later, since the flag is never reset.
void FixtureServer::release_held() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->held_released = true;
    }
    m_state->changed.notify_all();
}

// A count of zero switches the barrier off. The deadline is measured from this call, not from the
// first request.
void FixtureServer::hold_until_concurrent(std::size_t count, std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_state->mutex);
    m_state->barrier_count = count;
    m_state->barrier_reached = false;
    m_state->barrier_active = count > 0;
    m_state->barrier_deadline = std::chrono::steady_clock::now() + timeout;
    m_state->changed.notify_all();
}

std::size_t FixtureServer::fatal_alerts_sent() const {
    return m_state->fatal_alerts;
}

bool FixtureServer::barrier_reached() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->barrier_reached;
}

std::size_t FixtureServer::max_in_flight() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->max_in_flight;
}

std::vector<RecordedRequest> FixtureServer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// A path that has streamed nothing gives 0.
std::uint64_t FixtureServer::streamed_bytes(const std::string& path) const {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->streamed.find(path);
    return found == m_state->streamed.end() ? 0 : found->second;
}

// `unanswered` is cleared too, since its indexes point into `requests` and would point past its
// end afterwards.
void FixtureServer::clear_requests() {
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
    m_state->unanswered.clear();
}

// The paths come out sorted, since the map keeps its keys in order.
std::vector<std::string> FixtureServer::world_paths() const {
    std::lock_guard lock(m_state->mutex);
    std::vector<std::string> paths;
    paths.reserve(m_state->world.size());
    for (const auto& entry : m_state->world) {
        paths.push_back(entry.first);
    }
    return paths;
}

std::string FixtureServer::world_source_dir() {
    return VELMORA_WORLD_SOURCE_DIR;
}

// VELMORA_TEST_WORLD_DIR, when set and non-empty, replaces the build directory.
std::string FixtureServer::world_build_dir() {
    // The salted runs of the suites point this at a world whose jars have other bytes.
    if (const char* other = std::getenv("VELMORA_TEST_WORLD_DIR");
        other != nullptr && *other != '\0') {
        return other;
    }
    return VELMORA_WORLD_BUILD_DIR;
}

} // namespace velmora::testing
