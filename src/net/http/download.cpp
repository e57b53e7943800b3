#include "net/http/download.hpp"

#include "net/http/http_client.hpp"
#include "platform/os_error.hpp"
#include "platform/temp_file.hpp"

#include <string_view>
#include <system_error>

namespace velmora::net {

namespace {

namespace fs = std::filesystem;

// Writes `body` to a fresh temporary file beside `target` and renames it over the target, so a
// failure at any step leaves the old file as it was.
Result<void> replace_file(const fs::path& target, std::string_view body,
                          const DownloadCheck& check) {
    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        // Tolerates a parent that another download creates at the same moment.
        fs::create_directories(parent, error);
        if (error) {
            return fail(platform::os_error_message(error));
        }
    }
    auto file = VELMORA_TRY(platform::TempFile::create_beside(target));
    VELMORA_TRY(file.write(body));
    if (check) {
        // Dropping the uncommitted file on a failed check removes it.
        VELMORA_TRY(file.close());
        VELMORA_TRY(check(file.path()));
    }
    return file.commit();
}

Result<fs::path> store_response(std::expected<HttpResponse, HttpError> fetched,
                                const fs::path& target, const DownloadCheck& check) {
    auto response = successful_response(std::move(fetched));
    if (!response) {
        return fail(response.error().describe());
    }
    VELMORA_TRY(replace_file(target, response->body, check));
    return target;
}

} // namespace

Result<void> download_file(const std::string& url, const fs::path& target, DownloadCheck check) {
    VELMORA_TRY(store_response(HttpClient::instance().fetch(url).get(), target, check));
    return {};
}

runtime::JoinHandle<Result<fs::path>> spawn_download(std::string url, fs::path target,
                                                     DownloadCheck check) {
    auto transfer = HttpClient::instance().fetch(std::move(url));
    return runtime::spawn_after(std::move(transfer),
                                [target = std::move(target), check = std::move(check)](
                                    std::expected<HttpResponse, HttpError> fetched) {
                                    return store_response(std::move(fetched), target, check);
                                });
}

} // namespace velmora::net
