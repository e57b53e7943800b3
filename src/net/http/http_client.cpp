#include "net/http/http_client.hpp"

#include "net/http/config.hpp"
#include "net/http/digest_check.hpp"
#include "net/http/text_decoding.hpp"
#include "platform/ascii_case.hpp"
#include "platform/environment.hpp"
#include "platform/file_operations.hpp"
#include "platform/log.hpp"
#include "platform/os_error.hpp"
#include "platform/sha1.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velmora::net {

namespace {

using Fetched = std::expected<HttpResponse, HttpError>;

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;
using MultiPtr = std::unique_ptr<CURLM, MultiCleanup>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

// Redirects beyond this many end the transfer as a Redirect failure (a loop, in practice).
constexpr long k_max_redirects = 10;

// Announced lengths are only a hint: a server may claim anything.
constexpr curl_off_t k_max_reserve = static_cast<curl_off_t>(k_max_body_in_memory);

// Bytes gathered before a write to the file: fewer system calls than one per received block.
constexpr std::size_t k_file_buffer = std::size_t{256} * 1024;

// Transfers handed to libcurl per host at most; the others wait in the client's queue. libcurl
// walks every transfer it holds on each pass, so thousands waiting there would make every pass
// cost as much. This many fill one HTTP/2 connection (libcurl's limit of streams on one).
constexpr long k_max_host_transfers = 100;

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

std::string stall_cause(std::chrono::seconds stall_timeout) {
    return fmt::format("no data received for {} s", stall_timeout.count());
}

// The scheme, host and port of `url`, which decide the connections a transfer may use; empty
// when libcurl cannot read the URL (the transfer then fails on its own).
std::string origin_of(const std::string& url) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return {};
    }
    std::string origin;
    for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin += text;
            curl_free(text);
        }
        origin += ' ';
    }
    return origin;
}

// Where a transfer's body goes: into memory (capped), or into a temporary file beside `target`
// that is made once the first byte of a 2xx body arrives.
struct BodySink {
    CURL* easy = nullptr;
    std::string body;
    bool reserved = false;
    bool over_limit = false;
    // The Location header of the latest response, to name a refused redirect's target.
    std::string location;

    std::optional<std::filesystem::path> target;
    // The parent directories made for the file; declared before it, so that the file goes
    // first and leaves them empty.
    platform::CreatedDirectories directories;
    std::optional<platform::TempFile> file;
    std::string pending;
    std::optional<std::string> file_error;
    std::uint64_t written = 0;
    std::optional<platform::Sha1> digest;
    // The size a document published for the file, and the length announced or received once the
    // body went past it.
    std::optional<std::uint64_t> max_size;
    std::optional<std::uint64_t> oversize;
    // The status of the latest status line that answered the current request; 0 before one.
    long header_status = 0;

    bool to_file() const { return target.has_value(); }

    // Makes the temporary file when there is none yet; false (with file_error) on failure.
    bool open_file() {
        if (file) {
            return true;
        }
        const std::filesystem::path parent = target->parent_path();
        // Another download that fails removes the empty directories it made, perhaps the parent
        // just found here: when the parent has to be made again, the file is tried once more.
        constexpr int k_attempts = 3;
        for (int attempt = 1; attempt <= k_attempts; ++attempt) {
            const std::size_t made = directories.paths().size();
            if (!parent.empty()) {
                // Tolerates a parent that another download creates at the same moment.
                if (auto created = directories.create(parent); !created) {
                    file_error = std::move(created).error();
                    return false;
                }
            }
            if (attempt > 1 && directories.paths().size() == made) {
                break; // the parent was there: the failure stands
            }
            auto created = platform::TempFile::create_beside(*target);
            if (created) {
                file.emplace(std::move(*created));
                return true;
            }
            file_error = std::move(created).error();
        }
        return false;
    }

    bool flush() {
        if (pending.empty()) {
            return true;
        }
        auto written = file->write(pending);
        pending.clear();
        if (!written) {
            file_error = std::move(written).error();
            return false;
        }
        return true;
    }
};

std::size_t keep_in_memory(BodySink& sink, const char* data, std::size_t length) {
    if (length > k_max_body_in_memory - sink.body.size()) {
        sink.over_limit = true;
        return 0;
    }
    if (!sink.reserved) {
        sink.reserved = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0) {
            sink.body.reserve(static_cast<std::size_t>(std::min(announced, k_max_reserve)));
        }
    }
    sink.body.append(data, length);
    return length;
}

std::size_t write_to_file(BodySink& sink, const char* data, std::size_t length) {
    long status = 0;
    curl_easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) {
        // Nothing of an error answer is stored; ending here spares reading the rest of it.
        return 0;
    }
    if (sink.max_size && length > *sink.max_size - sink.written) {
        sink.oversize = sink.written + length;
        return 0;
    }
    if (!sink.open_file()) {
        return 0;
    }
    if (sink.digest) {
        sink.digest->update(std::string_view(data, length));
    }
    sink.written += length;
    sink.pending.append(data, length);
    if (sink.pending.size() >= k_file_buffer && !sink.flush()) {
        return 0;
    }
    return length;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t length = size * count;
    try {
        return sink->to_file() ? write_to_file(*sink, data, length)
                               : keep_in_memory(*sink, data, length);
    } catch (const std::exception&) {
        // Out of memory: ending the transfer here turns it into a body failure.
        return 0;
    }
}

// The whole number at the start of `text` after blanks, if it has one.
std::optional<std::uint64_t> leading_number(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    const auto [end, error] =
        std::from_chars(text.data() + first, text.data() + text.size(), number);
    return error == std::errc() ? std::optional(number) : std::nullopt;
}

// A 2xx file body announced longer than its published size is refused before any of it is read.
bool announced_too_long(BodySink& sink, std::string_view line) {
    constexpr std::string_view name = "content-length:";
    if (!sink.max_size || !is_success(sink.header_status) ||
        !platform::starts_with_ignoring_case(line, name)) {
        return false;
    }
    const auto announced = leading_number(line.substr(name.size()));
    if (!announced || *announced <= *sink.max_size) {
        return false;
    }
    sink.oversize = announced;
    return true;
}

std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    constexpr std::string_view name = "location:";
    if (line.starts_with("HTTP/")) {
        sink->location.clear();
        const auto space = line.find(' ');
        sink->header_status =
            space == std::string_view::npos
                ? 0
                : static_cast<long>(leading_number(line.substr(space)).value_or(0));
    } else if (announced_too_long(*sink, line)) {
        return 0;
    } else if (platform::starts_with_ignoring_case(line, name)) {
        line.remove_prefix(name.size());
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find_last_not_of(" \t\r\n");
        sink->location = first == std::string_view::npos
                             ? ""
                             : std::string(line.substr(first, last - first + 1));
    }
    return length;
}

bool starts_with_https(std::string_view url) {
    return platform::starts_with_ignoring_case(url, "https:");
}

// `status` is the one that answered the request under way (0 before one).
HttpError::Kind kind_of(CURLcode code, long status) {
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
        return HttpError::Kind::Builder;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::Kind::Redirect;
    default:
        // Once a status line has arrived the request went through; what failed was the body.
        return status != 0 ? HttpError::Kind::Body : HttpError::Kind::Request;
    }
}

// libcurl's own account of a transfer (connections, TLS, redirects) as trace records; the
// headers and bodies it also reports stay out of the log.
int log_curl_text(CURL* /*easy*/, curl_infotype type, char* data, std::size_t size, void* user) {
    if (type != CURLINFO_TEXT) {
        return 0;
    }
    std::string_view text(data, size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    if (text.empty() || is_header_text(text)) {
        return 0;
    }
    platform::http_log().trace("#{} {}", *static_cast<const std::uint64_t*>(user), text);
    return 0;
}

} // namespace

// The I/O thread and the transfers it drives. Requests and cancellations from other threads
// are queued under m_mutex and the thread is woken with curl_multi_wakeup.
class HttpClient::Engine {
  public:
    explicit Engine(std::chrono::milliseconds longest_sleep) : m_longest_sleep(longest_sleep) {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("the HTTP client could not be initialised (curl_global_init)");
        }
        m_multi.reset(curl_multi_init());
        curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
        m_headers.reset(headers);
        if (!m_multi || !m_headers) {
            curl_global_cleanup();
            throw std::runtime_error("the HTTP client could not be initialised (curl_multi_init)");
        }
        curl_multi_setopt(m_multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(m_multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, k_max_host_connections);
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error& error) {
            // Refused by the system (at the process limit, say): every request fails with why.
            m_no_thread = "could not start the HTTP client's thread: " +
                          platform::os_error_message(error.code());
        }
    }

    ~Engine() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi.get());
        if (m_thread.joinable()) {
            m_thread.join();
        }
        m_multi.reset();
        m_headers.reset();
        curl_global_cleanup();
    }

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    runtime::Future<Fetched> fetch(std::string url) {
        auto transfer = make_transfer(std::move(url));
        auto future = transfer->memory_promise.emplace().get_future();
        submit(std::move(transfer));
        return future;
    }

    runtime::Future<Result<FileResponse>> fetch_to_file(std::string url,
                                                        std::filesystem::path target, bool sha1,
                                                        std::optional<std::uint64_t> max_size) {
        auto transfer = make_transfer(std::move(url));
        transfer->sink.target = std::move(target);
        transfer->sink.max_size = max_size;
        if (sha1) {
            transfer->sink.digest.emplace();
        }
        auto future = transfer->file_promise.emplace().get_future();
        submit(std::move(transfer));
        return future;
    }

  private:
    struct Transfer {
        std::uint64_t id = 0;
        std::string url;
        std::chrono::steady_clock::time_point asked = std::chrono::steady_clock::now();
        std::string ca_file;
        std::chrono::seconds connect_timeout{};
        std::chrono::seconds stall_timeout{};
        // The scheme, host and port: transfers to one of them share its connections.
        std::string origin;
        // Handed to libcurl; until then it waits in its origin's queue.
        bool started = false;
        // The stall clock runs once the request goes out (the connection is set up) and
        // restarts whenever a byte of headers or body arrives. The request that went out last
        // did so after this many redirects; -1 before the first.
        long sent_after_redirects = -1;
        std::chrono::steady_clock::time_point last_received{};
        curl_off_t received = 0;
        // Exactly one is set: the kind of answer the caller waits for.
        std::optional<runtime::Promise<Fetched>> memory_promise;
        std::optional<runtime::Promise<Result<FileResponse>>> file_promise;
        EasyPtr easy;
        BodySink sink;
        std::array<char, CURL_ERROR_SIZE> error_buffer{};

        // Whether the request under way, the latest of a redirect chain, has gone out: a redirect
        // that is followed starts a new one, whose connection may still be being set up.
        bool request_sent() const {
            long redirects = 0;
            curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_COUNT, &redirects);
            return sent_after_redirects == redirects;
        }

        // The status that answered the request under way; 0 before one. What an earlier hop of
        // a redirect chain answered does not describe it.
        long own_status() const { return request_sent() ? sink.header_status : 0; }

        // One record per request, however it ended: "GET {url} -> {outcome} ({ms} ms)".
        static bool logged() { return platform::http_log().should_log(spdlog::level::debug); }

        void log_end(std::string_view outcome) const {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - asked);
            platform::http_log().debug("GET {} -> {} ({} ms)", url, outcome, elapsed.count());
        }

        // The answer that the caller gets, with the request's record.
        void log_answer(long status, const std::string& final_url) const {
            if (!logged()) {
                return;
            }
            curl_off_t bytes = 0;
            if (easy) {
                curl_easy_getinfo(easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &bytes);
            }
            std::string outcome = fmt::format("{}, {} bytes", status, bytes);
            if (final_url != url) {
                outcome += fmt::format(" from {}", final_url);
            }
            log_end(outcome);
        }

        // A failure that the caller gets as a ready message, with the request's record.
        void fail_with(std::string message) {
            sink.file.reset();
            sink.directories = {};
            if (logged()) {
                log_end(fmt::format("failed: {}", message));
            }
            file_promise->set_value(velmora::fail(std::move(message)));
        }

        // The temporary file goes before the caller learns of the failure, so that it never
        // sees a leftover.
        void fail(HttpError error) {
            if (logged()) {
                log_end(fmt::format("failed: {}", error.describe()));
            }
            sink.file.reset();
            sink.directories = {};
            if (memory_promise) {
                memory_promise->set_value(std::unexpected(std::move(error)));
            } else {
                file_promise->set_value(velmora::fail(error.describe()));
            }
        }

        void set_cancel_hook(std::move_only_function<void()> hook) {
            if (memory_promise) {
                memory_promise->set_cancel_hook(std::move(hook));
            } else {
                file_promise->set_cancel_hook(std::move(hook));
            }
        }
    };

    // The environment is read on the caller's thread, never on the I/O thread.
    static std::unique_ptr<Transfer> make_transfer(std::string url) {
        auto transfer = std::make_unique<Transfer>();
        transfer->url = std::move(url);
        // UTF-8 on every platform: curl converts it for the system where it must.
        if (auto ca_file = platform::environment_variable("SSL_CERT_FILE")) {
            transfer->ca_file = std::move(*ca_file);
        }
        transfer->connect_timeout = connect_timeout();
        transfer->stall_timeout = stall_timeout();
        transfer->origin = origin_of(transfer->url);
        return transfer;
    }

    void submit(std::unique_ptr<Transfer> transfer) {
        std::unique_ptr<Transfer> refused;
        {
            std::lock_guard lock(m_mutex);
            transfer->id = m_next_id++;
            const std::uint64_t id = transfer->id;
            transfer->set_cancel_hook([this, id] { cancel(id); });
            if (m_stopping || m_no_thread) {
                refused = std::move(transfer);
            } else {
                m_incoming.push_back(std::move(transfer));
            }
        }
        if (refused) {
            refused->fail(
                HttpError{HttpError::Kind::Request, refused->url, std::nullopt,
                          quote_debug(m_no_thread.value_or("the HTTP client has shut down"))});
        } else {
            curl_multi_wakeup(m_multi.get());
        }
    }

    void cancel(std::uint64_t id) {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled.push_back(id);
        }
        curl_multi_wakeup(m_multi.get());
    }

    // Sets up a transfer and hands it to libcurl; one that cannot be set up fails at once
    // (false).
    bool start(Transfer* transfer) {
        transfer->easy.reset(curl_easy_init());
        CURL* easy = transfer->easy.get();
        if (easy == nullptr) {
            transfer->fail(HttpError{HttpError::Kind::Builder, transfer->url, std::nullopt,
                                     quote_debug("could not create a transfer handle")});
            return false;
        }
        curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer.data());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
        transfer->sink.easy = easy;
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer->sink);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, read_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer->sink);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers.get());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(k_user_agent).c_str());
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, k_max_redirects);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // What came over TLS must not be redirected to clear text, where anyone may change it.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                         starts_with_https(transfer->url) ? "https" : "http,https");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(transfer->connect_timeout.count()));
        // The stall limit is the loop's own: libcurl's low-speed limit averages over seconds, so
        // it ends a slow but live transfer and notices a stopped one late.
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, note_request_sent);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, note_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        if (!transfer->sink.to_file()) {
            // Refuses an announced length above the cap before any of the body is read.
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, k_max_reserve);
        }
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
        // Wait for a connection that may multiplex rather than open one per transfer.
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!transfer->ca_file.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, transfer->ca_file.c_str());
        }
        if (platform::http_log().should_log(spdlog::level::trace)) {
            curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, log_curl_text);
            curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &transfer->id);
            curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        }
        const CURLMcode added = curl_multi_add_handle(m_multi.get(), easy);
        if (added != CURLM_OK) {
            transfer->fail(HttpError{HttpError::Kind::Request, transfer->url, std::nullopt,
                                     quote_debug(curl_multi_strerror(added))});
            return false;
        }
        m_stall_checks.emplace(std::chrono::steady_clock::now() + transfer->stall_timeout,
                               transfer->id);
        return true;
    }

    static int note_request_sent(void* user, char* /*remote_ip*/, char* /*local_ip*/,
                                 int /*remote_port*/, int /*local_port*/) {
        auto* transfer = static_cast<Transfer*>(user);
        curl_easy_getinfo(transfer->easy.get(), CURLINFO_REDIRECT_COUNT,
                          &transfer->sent_after_redirects);
        transfer->last_received = std::chrono::steady_clock::now();
        // Each request of a redirect chain is answered afresh: what the last answer said no
        // longer describes this one.
        transfer->sink.header_status = 0;
        transfer->sink.location.clear();
        return CURL_PREREQFUNC_OK;
    }

    // Called after every pass over the transfer: any change in the bytes received so far
    // restarts the stall clock.
    static int note_progress(void* user, curl_off_t /*download_total*/, curl_off_t downloaded,
                             curl_off_t /*upload_total*/, curl_off_t /*uploaded*/) {
        auto* transfer = static_cast<Transfer*>(user);
        long header_bytes = 0;
        curl_easy_getinfo(transfer->easy.get(), CURLINFO_HEADER_SIZE, &header_bytes);
        const curl_off_t received = downloaded + header_bytes;
        if (received != transfer->received) {
            transfer->received = received;
            transfer->last_received = std::chrono::steady_clock::now();
        }
        return 0;
    }

    // Takes a new transfer in; it waits in its origin's queue until it may start.
    void accept(std::unique_ptr<Transfer> transfer) {
        const std::uint64_t id = transfer->id;
        m_origins[transfer->origin].waiting.push_back(id);
        m_active.emplace(id, std::move(transfer));
    }

    // Starts waiting transfers while their origins have room.
    void start_waiting() {
        for (auto& [origin, queue] : m_origins) {
            while (queue.running < k_max_host_transfers && !queue.waiting.empty()) {
                const std::uint64_t id = queue.waiting.front();
                queue.waiting.pop_front();
                const auto found = m_active.find(id);
                if (found == m_active.end()) {
                    continue; // cancelled while it waited
                }
                if (start(found->second.get())) {
                    found->second->started = true;
                    ++queue.running;
                } else {
                    m_active.erase(found);
                }
            }
        }
    }

    // The failure of a redirect whose target libcurl would not go to: one that is no URL, or
    // one of a scheme that is not followed (from https, nothing but https). It names the URL
    // asked for and, in its cause, the target.
    static std::optional<HttpError> unfollowed_redirect(const Transfer& transfer, CURLcode code) {
        const BodySink& sink = transfer.sink;
        const bool redirected =
            sink.header_status >= 300 && sink.header_status <= 399 && !sink.location.empty();
        if (!redirected || (code != CURLE_URL_MALFORMAT && code != CURLE_UNSUPPORTED_PROTOCOL)) {
            return std::nullopt;
        }
        const std::string& target = sink.location;
        std::string cause;
        if (code == CURLE_URL_MALFORMAT) {
            cause =
                fmt::format("the redirect to {} cannot be followed: it is not a valid URL", target);
        } else if (!starts_with_https(transfer.url)) {
            cause = fmt::format("the redirect to {} was refused: only http and https are followed",
                                target);
        } else if (platform::starts_with_ignoring_case(target, "http:")) {
            cause = fmt::format("the redirect to plain HTTP was refused ({})", target);
        } else {
            cause = fmt::format("the redirect to {} was refused: only https is followed from https",
                                target);
        }
        return HttpError{HttpError::Kind::Redirect, transfer.url, std::nullopt, quote_debug(cause)};
    }

    // The failure of an answer that libcurl does not take for an HTTP response: bytes without
    // a status line (HTTP/0.9), or an interim 1xx status with no final one after it.
    static std::optional<HttpError> answer_without_status(const Transfer& transfer, CURLcode code,
                                                          const std::string& url) {
        if (!transfer.request_sent()) {
            return std::nullopt;
        }
        const long status = transfer.sink.header_status;
        std::string cause;
        if (status >= 100 && status <= 199 &&
            (code == CURLE_GOT_NOTHING || code == CURLE_UNSUPPORTED_PROTOCOL)) {
            cause = fmt::format("the server answered with only the interim status {}", status);
        } else if (status == 0 && code == CURLE_UNSUPPORTED_PROTOCOL) {
            cause = "the answer has no HTTP status line";
        } else {
            return std::nullopt;
        }
        return HttpError{HttpError::Kind::Request, url, std::nullopt, quote_debug(cause)};
    }

    // The failure of a transfer that ended with `code`, in words a user can act on.
    static HttpError transfer_error(Transfer& transfer, CURLcode code, std::string url) {
        if (auto refused = unfollowed_redirect(transfer, code)) {
            return std::move(*refused);
        }
        if (auto unanswered = answer_without_status(transfer, code, url)) {
            return std::move(*unanswered);
        }
        if (code == CURLE_FILESIZE_EXCEEDED || transfer.sink.over_limit) {
            return HttpError{
                HttpError::Kind::Body, std::move(url), std::nullopt,
                quote_debug(fmt::format("the response is larger than the {} MiB limit",
                                        k_max_body_in_memory / (std::size_t{1024} * 1024)))};
        }
        const long status = transfer.own_status();
        if (code == CURLE_OPERATION_TIMEDOUT) {
            // Until the request is sent the connection was still being set up.
            const std::string cause =
                !transfer.request_sent()
                    ? fmt::format("no connection within {} s (connect time-out)",
                                  transfer.connect_timeout.count())
                    : stall_cause(transfer.stall_timeout);
            return HttpError{kind_of(code, status), std::move(url), std::nullopt,
                             quote_debug(cause)};
        }
        std::string cause = curl_easy_strerror(code);
        if (transfer.error_buffer[0] != '\0') {
            cause += ": ";
            cause += transfer.error_buffer.data();
        }
        return HttpError{kind_of(code, status), std::move(url), std::nullopt, quote_debug(cause)};
    }

    void finish(Transfer& transfer, CURLcode code) {
        CURL* easy = transfer.easy.get();
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        char* effective_url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective_url);
        std::string url = effective_url != nullptr ? effective_url : transfer.url;
        BodySink& sink = transfer.sink;
        if (sink.to_file()) {
            finish_file(transfer, code, status, std::move(url));
            return;
        }
        if (code != CURLE_OK) {
            transfer.fail(transfer_error(transfer, code, std::move(url)));
            return;
        }
        char* content_type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type);
        transfer.log_answer(status, url);
        transfer.memory_promise->set_value(HttpResponse{std::move(url), status,
                                                        content_type != nullptr ? content_type : "",
                                                        std::move(sink.body)});
    }

    static void finish_file(Transfer& transfer, CURLcode code, long status, std::string url) {
        BodySink& sink = transfer.sink;
        if (sink.oversize) {
            transfer.fail_with(wrong_size_message(transfer.url, *sink.max_size, *sink.oversize));
            return;
        }
        if (sink.file_error) {
            transfer.fail_with(std::move(*sink.file_error));
            return;
        }
        // The sink ends an error answer at its first byte; the status is the failure then.
        const bool refused_body = code == CURLE_WRITE_ERROR && !is_success(status) && status != 0;
        if (code != CURLE_OK && !refused_body) {
            transfer.fail(transfer_error(transfer, code, std::move(url)));
            return;
        }
        if (is_success(status) && (!sink.open_file() || !sink.flush())) {
            transfer.fail_with(std::move(*sink.file_error));
            return;
        }
        FileResponse response{std::move(url), status, {}, std::nullopt, 0, std::nullopt};
        if (is_success(status)) {
            response.directories = std::move(sink.directories);
            response.file = std::move(sink.file);
            response.size = sink.written;
            if (sink.digest) {
                response.sha1 = sink.digest->hex_digest();
            }
        }
        transfer.log_answer(status, response.url);
        transfer.file_promise->set_value(std::move(response));
    }

    std::unique_ptr<Transfer> detach(std::uint64_t id) {
        auto found = m_active.find(id);
        if (found == m_active.end()) {
            return nullptr;
        }
        auto transfer = std::move(found->second);
        m_active.erase(found);
        if (transfer->started) {
            curl_multi_remove_handle(m_multi.get(), transfer->easy.get());
            --m_origins[transfer->origin].running;
        }
        return transfer;
    }

    // Ends every transfer that has received nothing for its stall limit. Each transfer in
    // libcurl has one check in the queue, due at the earliest moment it could have stalled; a
    // check that finds a byte since is due again a limit after that byte.
    void end_stalled_transfers() {
        const auto now = std::chrono::steady_clock::now();
        while (!m_stall_checks.empty() && m_stall_checks.top().first <= now) {
            const std::uint64_t id = m_stall_checks.top().second;
            m_stall_checks.pop();
            const auto found = m_active.find(id);
            if (found == m_active.end()) {
                continue;
            }
            Transfer& transfer = *found->second;
            // Until the request goes out, the connect time-out is the one that applies.
            const auto due = transfer.request_sent()
                                 ? transfer.last_received + transfer.stall_timeout
                                 : now + transfer.stall_timeout;
            if (due > now) {
                m_stall_checks.emplace(due, id);
                continue;
            }
            auto stalled = detach(id);
            const long status = stalled->own_status();
            char* effective_url = nullptr;
            curl_easy_getinfo(stalled->easy.get(), CURLINFO_EFFECTIVE_URL, &effective_url);
            stalled->fail(HttpError{kind_of(CURLE_OPERATION_TIMEDOUT, status),
                                    effective_url != nullptr ? effective_url : stalled->url,
                                    std::nullopt,
                                    quote_debug(stall_cause(stalled->stall_timeout))});
        }
    }

    // Until the next stall check is due, and never longer than the longest sleep.
    int poll_timeout_ms() const {
        if (m_stall_checks.empty()) {
            return static_cast<int>(m_longest_sleep.count());
        }
        const auto until = std::chrono::ceil<std::chrono::milliseconds>(
            m_stall_checks.top().first - std::chrono::steady_clock::now());
        return static_cast<int>(
            std::clamp(until, std::chrono::milliseconds(0), m_longest_sleep).count());
    }

    void run() {
        while (true) {
            std::deque<std::unique_ptr<Transfer>> incoming;
            std::vector<std::uint64_t> cancelled;
            bool stopping = false;
            {
                std::lock_guard lock(m_mutex);
                incoming.swap(m_incoming);
                cancelled.swap(m_cancelled);
                stopping = m_stopping;
            }
            for (auto& transfer : incoming) {
                accept(std::move(transfer));
            }
            for (const std::uint64_t id : cancelled) {
                if (auto transfer = detach(id)) {
                    transfer->fail(HttpError{HttpError::Kind::Request, transfer->url, std::nullopt,
                                             quote_debug("the transfer was cancelled")});
                }
            }
            if (stopping) {
                while (!m_active.empty()) {
                    auto transfer = detach(m_active.begin()->first);
                    transfer->fail(HttpError{HttpError::Kind::Request, transfer->url, std::nullopt,
                                             quote_debug("the HTTP client has shut down")});
                }
                return;
            }

            start_waiting();
            int running = 0;
            curl_multi_perform(m_multi.get(), &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &queued)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                Transfer* done = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &done);
                const CURLcode code = message->data.result;
                if (done == nullptr) {
                    continue;
                }
                // Detach first: `message` is invalid once the handle leaves the multi handle.
                auto transfer = detach(done->id);
                if (transfer) {
                    finish(*transfer, code);
                }
            }
            end_stalled_transfers();
            // What ended above made room for waiting transfers: they start before the loop
            // sleeps, so the poll returns at once for them.
            start_waiting();
            curl_multi_poll(m_multi.get(), nullptr, 0, poll_timeout_ms(), nullptr);
        }
    }

    const std::chrono::milliseconds m_longest_sleep;
    MultiPtr m_multi;
    SlistPtr m_headers;

    std::mutex m_mutex;
    std::deque<std::unique_ptr<Transfer>> m_incoming;
    std::vector<std::uint64_t> m_cancelled;
    bool m_stopping = false;
    std::uint64_t m_next_id = 0;

    // Owned by the I/O thread: every transfer taken in and not yet ended, whether waiting or
    // in libcurl.
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> m_active;
    struct OriginQueue {
        long running = 0;
        std::deque<std::uint64_t> waiting;
    };
    std::unordered_map<std::string, OriginQueue> m_origins;
    using StallCheck = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;
    std::priority_queue<StallCheck, std::vector<StallCheck>, std::greater<>> m_stall_checks;

    std::thread m_thread;
    // Why there is no I/O thread; set only while the engine is built.
    std::optional<std::string> m_no_thread;
};

HttpClient::HttpClient() : HttpClient(std::chrono::seconds(1)) {}

HttpClient::HttpClient(std::chrono::milliseconds longest_sleep)
    : m_engine(std::make_unique<Engine>(longest_sleep)) {}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::instance() {
    static HttpClient client;
    return client;
}

runtime::Future<Fetched> HttpClient::fetch(std::string url) {
    return m_engine->fetch(std::move(url));
}

runtime::Future<Result<FileResponse>>
HttpClient::fetch_to_file(std::string url, std::filesystem::path target, bool sha1,
                          std::optional<std::uint64_t> max_size) {
    return m_engine->fetch_to_file(std::move(url), std::move(target), sha1, max_size);
}

bool is_header_text(std::string_view text) {
    if (!text.starts_with("h2h3 [") && !text.starts_with("[HTTP/2] [") &&
        !text.starts_with("[HTTP/3] [")) {
        return false;
    }
    const std::size_t open = text.rfind('[');
    return text.ends_with(']') && text.find(": ", open) != std::string_view::npos;
}

std::expected<HttpResponse, HttpError> successful_response(Fetched fetched) {
    if (fetched && (fetched->status < 200 || fetched->status > 299)) {
        return std::unexpected(
            HttpError{HttpError::Kind::Status, fetched->url, fetched->status, std::nullopt});
    }
    return fetched;
}

HttpError decode_error(const std::string& url, const json::ReadError& error) {
    return HttpError{HttpError::Kind::Decode, url, std::nullopt,
                     fmt::format("Error({}, line: {}, column: {})", quote_debug(error.message),
                                 error.line, error.column)};
}

Result<std::string> get_bytes(const std::string& url) {
    auto response = successful_response(HttpClient::instance().fetch(url).get());
    if (!response) {
        return fail(response.error().describe());
    }
    return std::move(response->body);
}

Result<std::string> get_text(const std::string& url) {
    auto response = successful_response(HttpClient::instance().fetch(url).get());
    if (!response) {
        return fail(response.error().describe());
    }
    return decode_text(response->content_type, response->body);
}

} // namespace velmora::net
