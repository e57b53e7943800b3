#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// A canned answer for one GET path. `headers` are sent in addition to Content-Type and
// Content-Length.
struct FixtureResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

// The ways a path can be made to misbehave.
// Status: that status with an HTML body. HtmlErrorPage: 200 with an HTML page.
// InvalidJson: 200 with `{"oops": `. WrongShapeJson: 200 with a JSON value of the other shape
// than the path's document (`[1,2]` for objects, `{"unexpected":true}` otherwise).
// TruncatedBody: a Content-Length larger than the bytes sent, then the connection closes.
// CloseBeforeBody: the connection closes without any response. CloseDuringBody: headers and
// part of the body, then the connection closes. RedirectLoop: 302 to the same URL.
// SlowResponse: waits `delay`, then answers normally.
// Stall: accepts the request and never answers; released when the server stops (or after
// `delay` when set, then answered normally). EndlessBody: 200 with a chunked body that never
// ends. HugeBody: 200 announcing a Content-Length of `size` bytes, spaces sent as the client reads.
// ChunkedHugeBody: as HugeBody, but chunked: no Content-Length tells the size before the end.
// TrickleBody: the normal answer with its body sent in eight pieces, `delay` before each.
// StallDuringBody: the normal headers and the first half of the body, then nothing more until
// the server stops (or `delay`, when set), when the connection closes. HoldDuringBody: the normal
// headers and the first half of the body, then nothing more until release_held(), when the rest
// follows (the connection closes if the server stops first).
enum class FaultKind {
    Status,
    HtmlErrorPage,
    InvalidJson,
    WrongShapeJson,
    TruncatedBody,
    CloseBeforeBody,
    CloseDuringBody,
    RedirectLoop,
    SlowResponse,
    Stall,
    EndlessBody,
    HugeBody,
    TrickleBody,
    StallDuringBody,
    ChunkedHugeBody,
    HoldDuringBody
};

// A fault injected on one path. `status` is used by FaultKind::Status, `delay` by
// FaultKind::SlowResponse, Stall and TrickleBody, `size` by (Chunked)HugeBody; `times` is -1 for
// every request, or n for the next n requests only (0 removes the path's fault).
struct Fault {
    FaultKind kind;
    int status = 500;
    std::chrono::milliseconds delay{0};
    int times = -1;
    std::size_t size = std::size_t{1} << 30;
};

// One request as the server saw it. `path` is the request target with its query; header names
// are lower case. `received` is when its head was read; `answered`, once the whole response has
// been written to the connection (nullopt before that, or when it never was).
struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::chrono::steady_clock::time_point received{};
    std::optional<std::chrono::steady_clock::time_point> answered{};
};

// An HTTPS server on 127.0.0.1 with a certificate made at start-up. It serves the fixture world
// (static documents with "{{BASE_URL}}" replaced by base_url(), overlaid by the jars the build
// makes), routes added by the test, injected faults, and records every request it receives.
// All members are safe to call from any thread while the server runs.
class FixtureServer {
  public:
    struct Options {
        bool with_world = true;             // serve the fixture world
        std::chrono::milliseconds delay{0}; // per-response delay (benchmarks)
        int threads = 64;                   // connections served at once
        // Requests served on one connection before the server closes it; 0 keeps the HTTP
        // library's own limit (a handful, so the tests see connections end and be replaced).
        std::size_t requests_per_connection = 0;
    };

    // Starts the server and returns once it accepts connections. Throws std::runtime_error when
    // the certificate, the world or the socket cannot be set up (a broken test environment).
    FixtureServer();
    explicit FixtureServer(Options options);
    // Stops the server, releases held responses, joins its threads and removes the cert file.
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // "https://127.0.0.1:<port>", without a trailing slash.
    std::string base_url() const;
    // Path of the PEM certificate for SSL_CERT_FILE or CURLOPT_CAINFO.
    std::string cert_file() const;
    // Environment for the installer: VELMORA_META_URL, VELMORA_MAVEN_URL, VELMORA_MANIFEST_URL,
    // VELMORA_GAME_LIBRARIES_URL (all base_url()) and SSL_CERT_FILE.
    std::vector<std::pair<std::string, std::string>> env() const;

    // Adds or replaces the answer for a GET path (without query); it overrides the world.
    void route(const std::string& path, FixtureResponse response);
    // Injects a fault on a path (without query), replacing an earlier fault on it.
    void fault(const std::string& path, Fault fault);
    // Removes every fault.
    void clear_faults();

    // Holds every response until `count` requests are in flight at once, or until `timeout` has
    // passed since this call, then releases them all; later requests are not held. Proves
    // concurrency without timing assumptions; barrier_reached() tells whether the count was
    // reached. A count of 0 releases what is held at once.
    void hold_until_concurrent(std::size_t count, std::chrono::milliseconds timeout);
    // Lets the bodies that HoldDuringBody holds go on, now and from then on.
    void release_held();
    // Whether the last hold_until_concurrent() saw its count of requests in flight.
    bool barrier_reached() const;
    // The largest number of requests that were in flight at once since the start.
    std::size_t max_in_flight() const;

    // How many connections the server ended with a fatal TLS alert of its own since the start:
    // those on which it read bytes that are no TLS record of the session (text written into the
    // connection), or a broken handshake.
    std::size_t fatal_alerts_sent() const;

    // Every request received so far, in arrival order.
    std::vector<RecordedRequest> requests() const;
    // The bytes of body that the EndlessBody, HugeBody and ChunkedHugeBody faults on `path` have
    // handed to connections so far: how far a client let such a body come.
    std::uint64_t streamed_bytes(const std::string& path) const;
    // Forgets the recorded requests.
    void clear_requests();
    // Every GET path the world serves, sorted.
    std::vector<std::string> world_paths() const;

    // The folder of the static world documents in the source tree.
    static std::string world_source_dir();
    // The folder of the jars the build makes for the world; VELMORA_TEST_WORLD_DIR, when set,
    // names another build of it (the salted world).
    static std::string world_build_dir();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace velmora::testing
