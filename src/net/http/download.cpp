#include "net/http/download.hpp"

#include "net/http/digest_check.hpp"
#include "net/http/http_client.hpp"
#include "net/http/http_error.hpp"

#include <utility>

namespace velmora::net {

namespace {

namespace fs = std::filesystem;

// The body is already in a temporary file beside the target; it is handed on only once the
// status and the check have passed. Dropping the response on a failure removes the file and
// then the directories made for it.
Result<FileResponse> checked_response(Result<FileResponse> fetched,
                                      const std::optional<DownloadCheck>& check) {
    auto response = VELMORA_TRY(std::move(fetched));
    if (response.status < 200 || response.status > 299 || !response.file) {
        return fail(HttpError{HttpError::Kind::Status, response.url, response.status, std::nullopt}
                        .describe());
    }
    if (check) {
        VELMORA_TRY(verify_download(*check, response.size, response.sha1.value_or("")));
    }
    return response;
}

// Replaces the target only after the checks, so any failure leaves the old file as it was.
Result<fs::path> store_response(Result<FileResponse> fetched, const fs::path& target,
                                const std::optional<DownloadCheck>& check) {
    auto response = VELMORA_TRY(checked_response(std::move(fetched), check));
    VELMORA_TRY(response.file->commit());
    response.directories.keep();
    return target;
}

// The transfer hashes the body only when there is a digest to compare it with, and ends as soon
// as the body passes a published size instead of filling the disk.
runtime::Future<Result<FileResponse>> fetch(std::string url, fs::path target,
                                            const std::optional<DownloadCheck>& check) {
    return HttpClient::instance().fetch_to_file(std::move(url), std::move(target),
                                                check && check->sha1,
                                                check ? check->size : std::nullopt);
}

} // namespace

Result<void> download_file(const std::string& url, const fs::path& target,
                           const std::optional<DownloadCheck>& check) {
    VELMORA_TRY(store_response(fetch(url, target, check).get(), target, check));
    return {};
}

Result<platform::TempFile> download_to_temporary(const std::string& url, const fs::path& target,
                                                 const std::optional<DownloadCheck>& check) {
    auto response = VELMORA_TRY(checked_response(fetch(url, target, check).get(), check));
    // From here the caller decides about the file, and so about the directories that hold it.
    response.directories.keep();
    return std::move(*response.file);
}

runtime::JoinHandle<Result<fs::path>> spawn_download(std::string url, fs::path target,
                                                     std::optional<DownloadCheck> check) {
    auto transfer = fetch(std::move(url), target, check);
    return runtime::spawn_after(transfer, [target = std::move(target),
                                           check = std::move(check)](Result<FileResponse> fetched) {
        return store_response(std::move(fetched), target, check);
    });
}

} // namespace velmora::net
