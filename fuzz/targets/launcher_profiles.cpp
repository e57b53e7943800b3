// Updating the launcher's profiles file when the file holds arbitrary bytes. A failure leaves the
// file byte for byte as it was and nothing else in the directory; a success leaves a document
// that reads again, points the profile at the installed version and keeps everything else in
// its place.

#include "fuzz_support.hpp"

#include "actions/client/launcher_profiles.hpp"
#include "json/parse_value.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

constexpr std::string_view k_version_id = "fabric-loader-0.16.14-1.20.1-gen1";
constexpr std::string_view k_profile = "Velmora Gen1 Fabric 1.20.1";

// Counts only the top-level entries of the directory, files and subdirectories alike.
std::size_t entry_count(const std::filesystem::path& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++count;
    }
    return count;
}

// Every member of `before` is in `after` at the same place; `skip` names the one member whose
// value may change.
bool same_members(const nlohmann::ordered_json& before, const nlohmann::ordered_json& after,
                  std::string_view skip) {
    // Walks both objects in lockstep in order, so a member that moved counts as a change. Members
    // of `after` beyond the length of `before` are not looked at, so a new member can only come
    // after every old one. The skipped key's position is still checked; only its value may differ.
    auto b = before.items().begin();
    auto a = after.items().begin();
    for (; b != before.items().end(); ++b, ++a) {
        if (a == after.items().end() || a.key() != b.key()) {
            return false;
        }
        if (b.key() != skip && a.value() != b.value()) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velmora::fuzz::fuzz_check;
    namespace fs = std::filesystem;
    // Emptied on every run so that files left by an earlier input cannot change the entry count
    // below.
    const fs::path dir = velmora::fuzz::scratch_dir() / "launcher";
    velmora::fuzz::reset_dir(dir);
    const fs::path file = dir / "launcher_profiles.json";
    const std::string_view input = velmora::fuzz::as_text(data, size);
    velmora::fuzz::write_bytes(file, input);

    velmora::net::MinecraftVersion game;
    game.id = "1.20.1";
    const auto updated = velmora::actions::client::update_launcher_profiles(
        dir, k_version_id, game, velmora::net::LoaderType::Fabric, 1);
    // Checked before looking at the outcome, so a temporary file left behind by either a failed or
    // a successful update is caught.
    fuzz_check(entry_count(dir) == 1, "only the profiles file is left in the directory");
    const std::string after = velmora::fuzz::read_bytes(file);
    if (!updated) {
        fuzz_check(!updated.error().empty(), "a failure has a message");
        // A byte-for-byte comparison, so even a rewrite that keeps the same JSON value counts as a
        // change.
        fuzz_check(after == input, "a failed update leaves the file as it was", updated.error());
        return 0;
    }

    // The original bytes are read again to compare them member by member; a successful update
    // implies they were readable JSON.
    const auto before_value = velmora::json::parse_value(input);
    fuzz_check(before_value.has_value(), "only a readable file is updated");
    const auto after_value = velmora::json::parse_value(after);
    fuzz_check(after_value.has_value(), "the updated file reads again");
    const auto& root = *after_value;
    fuzz_check(root.is_object() && root.contains("profiles") && root.at("profiles").is_object(),
               "the updated file keeps its profiles object");
    const auto& profiles = root.at("profiles");
    const std::string profile_key(k_profile);
    fuzz_check(profiles.contains(profile_key) && profiles.at(profile_key).is_object(),
               "the profile is there");
    const auto& profile = profiles.at(profile_key);
    fuzz_check(profile.contains("lastVersionId") && profile.at("lastVersionId") == k_version_id,
               "the profile names the installed version");

    // "profiles" may change its value but must keep its position among the top-level members.
    fuzz_check(same_members(*before_value, root, "profiles"),
               "the other members of the file stay in their places");
    // Also guards the at("profiles") on the next line, which would otherwise throw for a document
    // without profiles.
    fuzz_check(before_value->is_object() && before_value->contains("profiles"),
               "only a file with profiles is updated");
    const auto& old_profiles = before_value->at("profiles");
    // Because same_members does not compare members past the old ones, a newly added profile
    // passes only if it comes after every existing profile.
    fuzz_check(same_members(old_profiles, profiles, profile_key),
               "the other profiles stay in their places");
    // An existing profile is updated in place, changing only lastVersionId; a missing one is added
    // as a whole new entry.
    if (old_profiles.contains(profile_key)) {
        fuzz_check(profiles.size() == old_profiles.size(),
                   "an existing profile is not added again");
        fuzz_check(same_members(old_profiles.at(profile_key), profile, "lastVersionId"),
                   "an existing profile keeps its other members");
    } else {
        fuzz_check(profiles.size() == old_profiles.size() + 1, "a new profile is added once");
        // The new profile must have exactly six members; only name and type are checked here,
        // while lastVersionId was checked above.
        fuzz_check(profile.size() == 6 && profile.at("name") == k_profile &&
                       profile.at("type") == "custom",
                   "a new profile has its six members");
    }
    return 0;
}
