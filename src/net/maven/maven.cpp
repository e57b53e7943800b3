/*
 * Builds URLs of the maven repository under maven_base_url and hands them to the HTTP helpers.
 * latest_url serves all four calls and differs only in kind: "version" for the JSON lookup, "file"
 * for the bytes, the stored file or the spawned download.
 */
#include "net/maven/maven.hpp"

#include "net/http/config.hpp"
#include "net/http/download.hpp"
#include "net/http/http_client.hpp"
#include "net/http/url_path.hpp"

namespace velmora::net {

namespace {

// The artifact is encoded as a single segment, so "a/b" becomes ".../net/velmoramc/a%2Fb" and
// cannot reach another path.
std::string latest_url(std::string_view kind, std::string_view artifact) {
    return maven_base_url() + "/api/maven/latest/" + std::string(kind) +
           "/releases/net/velmoramc/" + encode_url_path_segment(artifact);
}

} // namespace

std::string maven_releases_url() {
    return maven_base_url() + "/releases";
}

Result<MavenVersion> fetch_latest_maven_version(std::string_view artifact) {
    return get_json(latest_url("version", artifact), &parse_document<MavenVersion>);
}

Result<std::string> fetch_latest_maven_file(std::string_view artifact) {
    return get_bytes(latest_url("file", artifact));
}

Result<void> download_latest_maven_file(std::string_view artifact,
                                        const std::filesystem::path& target) {
    return download_file(latest_url("file", artifact), target);
}

runtime::JoinHandle<Result<std::filesystem::path>>
spawn_download_latest_maven_file(std::string_view artifact, std::filesystem::path target) {
    return spawn_download(latest_url("file", artifact), std::move(target));
}

} // namespace velmora::net
