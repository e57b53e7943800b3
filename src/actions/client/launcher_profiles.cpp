/*
 * Finds the launcher's profiles file, reads and checks it into a LauncherProfiles, and later
 * writes this installation's profile back into it. read_launcher_profiles makes every check that
 * write_launcher_profile relies on, so the writer indexes the document without testing it again.
 * update_launcher_profiles runs the two back to back. A new profile carries the carried icon as a
 * Base64 data URL built by icon_data_url.
 */
#include "actions/client/launcher_profiles.hpp"

#include "platform/base64.hpp"
#include "platform/file_operations.hpp"
#include "platform/temp_file.hpp"
#include "platform/utf8.hpp"
#include "resources/icon.hpp"
#include "translations/translate.hpp"
#include "json/parse_value.hpp"
#include "json/rfc3339.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <utility>

namespace velmora::actions::client {

namespace {

namespace fs = std::filesystem;
using translations::translate_message;

// Order matters: the search takes the first name that exists, so the Microsoft Store file wins
// when both are present.
constexpr const char* k_profiles_files[] = {"launcher_profiles_microsoft_store.json",
                                            "launcher_profiles.json"};

// The profiles file to use: the Microsoft Store one when anything of that name can be looked
// at (a directory too), else the plain one. A profiles file that an interrupted run left aside
// is put back first.
std::optional<fs::path> choose_profiles_file(const fs::path& launcher_dir) {
    // Every parked file is restored before any name is looked for, so a file that an interrupted
    // replacement left aside counts as present in the search below.
    for (const char* name : k_profiles_files) {
        platform::restore_parked_file(launcher_dir / name);
    }
    for (const char* name : k_profiles_files) {
        fs::path candidate = launcher_dir / name;
        if (platform::path_kind(candidate) != platform::PathKind::Missing) {
            return candidate;
        }
    }
    return std::nullopt;
}

// ordered_json keeps insertion order when dumped, so the keys appear in this order; the two
// timestamps come from separate now_utc calls.
nlohmann::ordered_json new_profile(const std::string& name, std::string_view version_id) {
    nlohmann::ordered_json profile = nlohmann::ordered_json::object();
    profile["name"] = name;
    profile["type"] = "custom";
    profile["created"] = json::format_rfc3339_utc(json::now_utc());
    profile["lastUsed"] = json::format_rfc3339_utc(json::now_utc());
    profile["icon"] = profile_icon_data_url();
    profile["lastVersionId"] = std::string(version_id);
    return profile;
}

} // namespace

std::string profile_name(std::uint32_t generation, net::LoaderType loader_type,
                         std::string_view game_version) {
    // For generation 2, Fabric and game version 1.20.1 this gives "Velmora Gen2 Fabric 1.20.1".
    return "Velmora Gen" + std::to_string(generation) + " " +
           std::string(net::display_name(loader_type)) + " " + std::string(game_version);
}

Result<LauncherProfiles> read_launcher_profiles(const fs::path& launcher_dir,
                                                std::string profile_name) {
    auto file = choose_profiles_file(launcher_dir);
    if (!file) {
        return fail(translate_message("client.error.could_not_find_launcher_profiles_json"));
    }
    const auto text = platform::read_whole_file(*file);
    // A file that cannot be read and one that is not UTF-8 fail with the same message.
    if (!text || !platform::is_valid_utf8(*text)) {
        return fail(translate_message("client.error.failed_to_read_launcher_profiles_json"));
    }
    auto parsed = json::parse_value(*text);
    if (!parsed) {
        return fail(translate_message("client.error.failed_to_parse_launcher_profiles_json"));
    }
    const nlohmann::ordered_json& document = *parsed;
    if (!document.is_object() || !document.contains("profiles")) {
        return fail(translate_message("client.error.invalid_launcher_profiles_json"));
    }
    const nlohmann::ordered_json& profiles = document.at("profiles");
    if (!profiles.is_object()) {
        return fail(translate_message("client.error.profiles_not_an_object"));
    }
    // A missing entry is fine because the writer adds it; an entry of another kind is refused
    // because write_launcher_profile would set lastVersionId inside it.
    if (auto existing = profiles.find(profile_name);
        existing != profiles.end() && !existing->is_object()) {
        return fail(
            translate_message("client.error.cannot_update_profile", {{"name", profile_name}}));
    }
    // Asked here, as write_launcher_profile's replacement will ask it, so that a file the user
    // may not replace fails the installation before its versions are written.
    VELMORA_TRY(platform::check_replaceable(*file));
    return LauncherProfiles{std::move(*file), std::move(*parsed), std::move(profile_name)};
}

Result<void> write_launcher_profile(LauncherProfiles& profiles, std::string_view version_id) {
    // Indexed without checks: read_launcher_profiles has ensured that the document is an object
    // whose "profiles" is an object.
    nlohmann::ordered_json& entries = profiles.document["profiles"];
    const std::string& name = profiles.profile_name;
    // An existing profile keeps its other fields, including its name, icon and dates; only
    // lastVersionId changes.
    if (auto existing = entries.find(name); existing != entries.end()) {
        (*existing)["lastVersionId"] = std::string(version_id);
    } else {
        entries[name] = new_profile(name, version_id);
    }

    std::string output;
    // dump throws on a string that is not valid UTF-8; the failure returns before replace_file, so
    // the file stays as it was.
    try {
        output = profiles.document.dump();
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
    // The launcher may keep its profiles behind a link, with a mode of its own.
    return platform::replace_file(profiles.file, output, platform::KeepExisting::LinkAndMode);
}

Result<void> update_launcher_profiles(const fs::path& launcher_dir, std::string_view version_id,
                                      const net::MinecraftVersion& game_version,
                                      net::LoaderType loader_type, std::uint32_t generation) {
    auto profiles = VELMORA_TRY(read_launcher_profiles(
        launcher_dir, profile_name(generation, loader_type, game_version.id)));
    return write_launcher_profile(profiles, version_id);
}

std::string icon_data_url(std::span<const std::byte> png) {
    static constexpr std::string_view k_prefix = "data:image/png;base64,";
    std::string url;
    // Reserves the 22-character prefix plus the encoded length, so the appends below fit without
    // growing the string.
    url.reserve(k_prefix.size() + platform::base64_unpadded_length(png.size()));
    url += k_prefix;
    platform::append_base64_unpadded(url, png);
    return url;
}

std::string profile_icon_data_url() {
    return icon_data_url(resources::icon_png());
}

} // namespace velmora::actions::client
