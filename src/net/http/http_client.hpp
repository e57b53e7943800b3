#pragma once

#include "net/http/http_error.hpp"
#include "platform/file_operations.hpp"
#include "platform/temp_file.hpp"
#include "result.hpp"
#include "runtime/future.hpp"
#include "json/read_error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

// A whole response: the final URL after redirects, the final status, the Content-Type header
// value (empty when absent) and the body.
struct HttpResponse {
    std::string url;
    long status = 0;
    std::string content_type;
    std::string body;

    bool operator==(const HttpResponse&) const = default;
};

// A response whose body went to a temporary file instead of memory: the final URL, the final
// status and, for a 2xx status, the complete body in a file beside the target (not yet
// renamed over it), the parent directories made for it, its size and, when asked for, its
// SHA-1 (lower-case hex) taken as it arrived. Any other status leaves `file` empty; nothing
// was written for it. Dropped, it removes the file and then those directories, when empty.
struct FileResponse {
    std::string url;
    long status = 0;
    platform::CreatedDirectories directories;
    std::optional<platform::TempFile> file;
    std::uint64_t size = 0;
    std::optional<std::string> sha1;
};

// The most that one whole-body fetch reads into memory; a larger response is a failure.
inline constexpr std::size_t k_max_body_in_memory = std::size_t{64} * 1024 * 1024;

// The one HTTPS client of the process. All transfers run on one I/O thread driving one libcurl
// multi handle: connections are reused, HTTP/2 is multiplexed where offered, redirects followed
// but never from https to plain http. Every transfer has the connect time-out and the stall
// limit of config.hpp and no limit on its total time.
// Connections kept to one host at most; further transfers to it wait in the client's queue,
// so a thousand downloads do not open a thousand sockets to one server.
inline constexpr long k_max_host_connections = 32;

class HttpClient {
  public:
    // The process-wide client, built on first use (thread-safe) and kept until exit.
    static HttpClient& instance();

    // Starts a GET of `url` and returns at once. The future holds the response with any status,
    // or the failure of the transfer; cancelling the future stops the transfer. The CA bundle
    // is SSL_CERT_FILE when set, else the system's. A body above k_max_body_in_memory fails.
    runtime::Future<std::expected<HttpResponse, HttpError>> fetch(std::string url);

    // Starts a GET of `url` whose 2xx body is written to a temporary file beside `target` as
    // it arrives (missing parent directories of the target are created first; a failure
    // removes them again when nothing else was put in them).
    // The failure is ready to print: an HttpError's describe() text, or the system's message
    // when the file cannot be made or written. Cancelling stops the transfer and removes it.
    // With `sha1`, the body is hashed on its way to the file, so it is not read a second time.
    // With `max_size`, a body announced or received longer ends the transfer at once with the
    // wrong-size failure of digest_check.hpp (naming the announced length or the bytes received
    // so far); without it there is no limit.
    runtime::Future<Result<FileResponse>>
    fetch_to_file(std::string url, std::filesystem::path target, bool sha1 = false,
                  std::optional<std::uint64_t> max_size = std::nullopt);

    // A client of its own, for tests: when nothing wakes its I/O thread, the thread sleeps at
    // most `longest_sleep` (the process-wide client's: a second), so that a request whose
    // wake-up was lost waits that long.
    explicit HttpClient(std::chrono::milliseconds longest_sleep);

    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    class Engine;

  private:
    HttpClient();
    std::unique_ptr<Engine> m_engine;
};

// Whether a line of libcurl's informational text only repeats a request header, as its HTTP/2
// and HTTP/3 reports do ("h2h3 [user-agent: ...]", "[HTTP/2] [1] [accept: */*]"); such lines
// stay out of the trace records, which carry no headers.
bool is_header_text(std::string_view text);

// A fetched response whose final status is 2xx; any other status is a failure of kind Status.
std::expected<HttpResponse, HttpError>
successful_response(std::expected<HttpResponse, HttpError> fetched);

// The Decode failure for a body of the response at `url` that did not read as expected.
HttpError decode_error(const std::string& url, const json::ReadError& error);

// GET `url` and return the body of a 2xx response. Blocks; usable from tasks and the main
// thread. Failures are the HttpError's describe() text.
Result<std::string> get_bytes(const std::string& url);

// GET `url` and return the body of a 2xx response decoded to UTF-8 by its Content-Type charset
// (a byte-order mark wins; malformed input becomes U+FFFD).
Result<std::string> get_text(const std::string& url);

// A reader of a whole body into T.
template <class T> using ParseFn = std::expected<T, json::ReadError> (*)(std::string_view body);

// GET `url` and read the body of a 2xx response with `parse`; a reading failure is a Decode
// failure that carries the reader's message, line and column.
template <class T> Result<T> get_json(const std::string& url, ParseFn<T> parse) {
    auto response = successful_response(HttpClient::instance().fetch(url).get());
    if (!response) {
        return fail(response.error().describe());
    }
    auto parsed = parse(response->body);
    if (!parsed) {
        return fail(decode_error(response->url, parsed.error()).describe());
    }
    return std::move(*parsed);
}

} // namespace velmora::net
