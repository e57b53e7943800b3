#pragma once

#include "net/loader_type.hpp"
#include "net/records/records.hpp"
#include "result.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace velmora::actions::client {

// "Velmora Gen{generation} {Fabric|Quilt} {game version}": the key and name of the profile.
std::string profile_name(std::uint32_t generation, net::LoaderType loader_type,
                         std::string_view game_version);

// A launcher profiles file read and checked for one profile, to be written back once the
// installation has put its versions in place.
struct LauncherProfiles {
    std::filesystem::path file; // the file chosen, rewritten by write_launcher_profile
    nlohmann::ordered_json document;
    std::string profile_name;
};

// Chooses the profiles file (launcher_profiles_microsoft_store.json when present, else
// launcher_profiles.json), reads it and checks everything write_launcher_profile relies on: a
// JSON object whose "profiles" is an object, no entry `profile_name` there that is not an
// object, and a file that its replacement may replace (platform::check_replaceable). Fails with
// the catalogue message of what is wrong, or the replacement's own I/O error text; changes
// nothing but this: a profiles file that an interrupted replacement left aside is put back first
// where none stands (platform::restore_parked_file). Call it under the directory's lock.
Result<LauncherProfiles> read_launcher_profiles(const std::filesystem::path& launcher_dir,
                                                std::string profile_name);

// Adds the profile to the document read, or, when a profile of that name exists, only points its
// lastVersionId at `version_id`, and writes the file back compact, through a temporary file
// renamed over it. Fails with the I/O error's text (or the JSON writer's), the file untouched.
Result<void> write_launcher_profile(LauncherProfiles& profiles, std::string_view version_id);

// Adds the profile of this installation to the launcher's profiles file
// (launcher_profiles_microsoft_store.json when present, else launcher_profiles.json), or, when a
// profile of that name exists, only points its lastVersionId at `version_id`. The file is written
// back compact, through a temporary file renamed over it. Fails with a catalogue message or the
// I/O error's text; the file is untouched on every failure.
Result<void> update_launcher_profiles(const std::filesystem::path& launcher_dir,
                                      std::string_view version_id,
                                      const net::MinecraftVersion& game_version,
                                      net::LoaderType loader_type, std::uint32_t generation);

// "data:image/png;base64," and the unpadded standard Base64 of `png`.
std::string icon_data_url(std::span<const std::byte> png);

// The data URL of the carried icon, encoded anew on each call.
std::string profile_icon_data_url();

} // namespace velmora::actions::client
