/*
 * Fetches documents from the manifest mirror and the details they point to. URLs are built from
 * manifest_base_url or taken from a manifest entry, and each result is a Result whose failures
 * return early through VELMORA_TRY. fetch_vanilla_launch_json downloads the launch JSON as text,
 * parses it, replaces its id with generation_version_id's value and serializes it again.
 * version_download_for_side picks the client or server download out of fetch_version_details.
 * find_lwjgl_version only scans a launch JSON that is already parsed.
 */
#include "net/manifest/manifest.hpp"

#include "net/http/config.hpp"
#include "net/http/document_url.hpp"
#include "net/http/http_client.hpp"
#include "net/http/http_error.hpp"
#include "translations/translate.hpp"
#include "json/parse_value.hpp"

#include <fmt/format.h>

namespace velmora::net {

Result<VersionManifest> fetch_version_manifest(Generation generation) {
    // Generation 3 gives base + "/mc-versions/gen3/version_manifest.json"; no generation gives
    // base + "/mc-versions/version_manifest.json".
    std::string url = manifest_base_url() + "/mc-versions";
    if (generation) {
        url += fmt::format("/gen{}", *generation);
    }
    url += "/version_manifest.json";
    return get_json(url, &parse_document<VersionManifest>);
}

Result<std::string> generation_version_id(std::string_view version, Generation generation) {
    const std::uint32_t number = VELMORA_TRY(generation_or_stable(generation));
    // "1.20.1" with generation number 2 gives "1.20.1-gen2". A failure to settle the number
    // returns before any formatting.
    return fmt::format("{}-gen{}", version, number);
}

Result<VanillaLaunchJson> fetch_vanilla_launch_json(const MinecraftVersion& entry,
                                                    Generation generation) {
    const std::string url = VELMORA_TRY(document_url(entry.url));
    std::string text = VELMORA_TRY(get_text(url));
    auto parsed = json::parse_value(text);
    if (!parsed) {
        // The parse error message carries the body, through quote_body, for diagnosis.
        return fail(
            fmt::format("{}: {}", json::describe_read_error(parsed.error()), quote_body(text)));
    }
    // ordered_json keeps the members in document order, so the dump below writes them back in that
    // order.
    nlohmann::ordered_json document = std::move(*parsed);
    if (!document.is_object()) {
        return fail(translations::translate_message("manifest.error.fetching_launch_json"));
    }
    std::string id = VELMORA_TRY(generation_version_id(entry.id, generation));
    // Overwrites an existing id or adds one when absent.
    document["id"] = id;
    try {
        // dump throws on strings that are not valid UTF-8; the exception becomes a failure instead
        // of escaping.
        return VanillaLaunchJson{std::move(id), document.dump()};
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
}

Result<VersionDetails> fetch_version_details(const MinecraftVersion& entry) {
    const std::string url = VELMORA_TRY(document_url(entry.details));
    return get_json(url, &parse_document<VersionDetails>);
}

Result<VersionDownload> version_download_for_side(const MinecraftVersion& entry, GameSide side) {
    VersionDetails details = VELMORA_TRY(fetch_version_details(entry));
    // A reference into details, which lives until the return copies the download out.
    const std::optional<VersionDownload>& download =
        side == GameSide::Server ? details.downloads.server : details.downloads.client;
    if (!download) {
        return fail(translations::translate_message("manifest.error.no_download_for_version",
                                                    {{"side", std::string(side_word(side))}}));
    }
    return *download;
}

Result<LwjglVersion> find_lwjgl_version(const nlohmann::ordered_json& launch_json,
                                        std::string_view game_version) {
    // A launch JSON that is not an object, or has no "libraries", leaves this null and ends in the
    // failure below.
    const nlohmann::ordered_json* libraries = nullptr;
    if (launch_json.is_object()) {
        auto it = launch_json.find("libraries");
        if (it != launch_json.end()) {
            libraries = &*it;
        }
    }
    if (libraries != nullptr && libraries->is_array()) {
        for (const auto& library : *libraries) {
            if (!library.is_object()) {
                continue;
            }
            auto name_it = library.find("name");
            if (name_it == library.end() || !name_it->is_string()) {
                continue;
            }
            const std::string& name = name_it->get_ref<const std::string&>();
            // group:artifact:version[:classifier...]; a name without a version part is skipped.
            std::size_t first = name.find(':');
            if (first == std::string::npos) {
                continue;
            }
            std::size_t second = name.find(':', first + 1);
            std::string_view artifact = std::string_view(name).substr(
                first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            // "org.lwjgl:lwjgl" has no second ':' and is skipped.
            if (artifact != "lwjgl" || second == std::string::npos) {
                continue;
            }
            std::size_t third = name.find(':', second + 1);
            std::string version = name.substr(
                second + 1, third == std::string::npos ? std::string::npos : third - second - 1);

            // Stays empty when the library has no artifact object or no string url.
            std::string url;
            auto artifact_it = library.find("artifact");
            if (artifact_it != library.end() && artifact_it->is_object()) {
                auto url_it = artifact_it->find("url");
                if (url_it != artifact_it->end() && url_it->is_string()) {
                    url = url_it->get<std::string>();
                }
            }
            // The first matching library in array order is returned; later ones are never looked
            // at.
            return LwjglVersion{std::move(version), std::move(url)};
        }
    }
    return fail(translations::translate_message("manifest.error.no_lwjgl",
                                                {{"mc_version", std::string(game_version)}}));
}

} // namespace velmora::net
