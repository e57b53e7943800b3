#include "actions/server/jar_manifest.hpp"
#include "actions/server/launch_jar.hpp"
#include "actions/server/server_installer.hpp"
#include "actions/server/server_paths.hpp"
#include "net/http/url_path.hpp"
#include "platform/ascii_case.hpp"
#include "platform/file_operations.hpp"
#include "platform/interrupt.hpp"
#include "platform/native_file.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/sha1.hpp"
#include "platform/utf8.hpp"
#include "translations/translate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::actions::server {

namespace {

namespace fs = std::filesystem;
using actions::send_progress;

constexpr std::string_view k_ascii_white_space = " \t\n\f\r";

std::string_view trim_ascii_white_space(std::string_view text) {
    const std::size_t first = text.find_first_not_of(k_ascii_white_space);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(k_ascii_white_space);
    return text.substr(first, last - first + 1);
}

// Whether every file that the launch jar's Class-Path names is there. The JVM resolves those
// relative URLs against the jar's own directory and silently leaves out one it cannot find, so
// the server would fail only later.
bool class_path_present(const fs::path& launch_jar) {
    const auto jar = platform::canonical_path(launch_jar);
    if (!jar) {
        return false;
    }
    // An installation without libraries writes a bare "Class-Path:", which reads as no line.
    const auto class_path = read_manifest_attribute(*jar, "Class-Path");
    if (!class_path) {
        return true;
    }
    for (std::string_view rest = trim_ascii_white_space(*class_path); !rest.empty();) {
        const std::size_t end = std::min(rest.find_first_of(k_ascii_white_space), rest.size());
        const auto entry = net::decode_url_path(rest.substr(0, end));
        rest = trim_ascii_white_space(rest.substr(end));
        if (!entry || platform::path_kind(jar->parent_path() / platform::utf8_path(*entry)) !=
                          platform::PathKind::File) {
            return false;
        }
    }
    return true;
}

// What `run` finds in the server directory.
enum class Finding : std::uint8_t {
    present,         // start it as it is
    not_installed,   // install, then start
    users_server_jar // installing would replace a server.jar that the launch jar does not record
};

// Whether something the user may own stands at server.jar. A directory there is left to the
// publication, which refuses it before anything is replaced.
bool server_jar_there(const fs::path& server_jar) {
    namespace native = platform::native;
    native::EntryKind kind = native::EntryKind::Missing;
    return !native::entry_kind(server_jar, kind) && kind != native::EntryKind::Missing &&
           kind != native::EntryKind::Directory;
}

// The launch jar records the SHA-1 of the server.jar published with it ("none" when the
// installation published none). Only a server.jar that it records is the installer's to replace:
// another version's, or the user's own game jar, stops the run instead. A launch jar written
// before the record existed counts by its Minecraft-Version alone, as it did then, and records no
// server.jar at all. Any failure to read the launch jar means "not installed".
Finding find_installation(const fs::path& server_dir, const fs::path& launch_jar,
                          std::string_view game_version) {
    if (platform::path_kind(launch_jar) == platform::PathKind::Missing) {
        return Finding::not_installed;
    }
    const auto recorded_version = read_manifest_attribute(launch_jar, "Minecraft-Version");
    if (!recorded_version) {
        return Finding::not_installed;
    }
    const bool same_version = trim_ascii_white_space(*recorded_version) == game_version;
    const fs::path server_jar = server_dir / "server.jar";
    const bool jar_there = server_jar_there(server_jar);

    const auto record = read_manifest_attribute(launch_jar, k_server_jar_sha1_attribute);
    if (!record) {
        if (same_version) {
            return Finding::present;
        }
        return jar_there ? Finding::users_server_jar : Finding::not_installed;
    }
    const std::string_view digest = trim_ascii_white_space(*record);
    const bool published_none = digest == k_no_server_jar;
    if (!published_none) {
        if (!jar_there) {
            return Finding::not_installed;
        }
        const auto actual = platform::file_sha1(server_jar);
        if (!actual || !platform::equal_ignoring_case(*actual, digest)) {
            return Finding::users_server_jar;
        }
    }
    if (same_version && class_path_present(launch_jar)) {
        return Finding::present;
    }
    return published_none && jar_there ? Finding::users_server_jar : Finding::not_installed;
}

std::string users_server_jar_message(const fs::path& server_dir, const fs::path& launch_jar) {
    return fmt::format("{} is not the one installed with {}: move it away to install again, or "
                       "install with --download-minecraft false (without run) to start the server "
                       "with it",
                       platform::path_text(server_dir / "server.jar"),
                       platform::path_text(launch_jar.filename()));
}

} // namespace

Result<StartedServer> run_server(const actions::ProgressSender& progress,
                                 const ServerRequest& request, const std::optional<fs::path>& java,
                                 const std::optional<std::string>& args) {
    const fs::path launch_jar = request.server_dir / launch_jar_name(request.loader_type);
    send_progress(progress, 0.0F, "Checking for present server installation...");

    // Covers the presence check and the installation, not the server's lifetime: it is released
    // when this returns, once the server has started.
    const auto lock = VELMORA_TRY(lock_server_directory(progress, 0.0F, request.server_dir));
    bool installed_now = false;
    switch (find_installation(request.server_dir, launch_jar, request.game_version.id)) {
    case Finding::present:
        break;
    case Finding::users_server_jar:
        return fail(users_server_jar_message(request.server_dir, launch_jar));
    case Finding::not_installed: {
        ServerRequest install = request;
        install.download_minecraft = true;
        VELMORA_TRY(install_server_locked(progress, install));
        installed_now = true;
        break;
    }
    }

    send_progress(progress, 0.95F, translations::translate_message("server.info.launching"));

    fs::path program = "java";
    if (java && platform::is_unicode_path(*java)) {
        program = *java;
    }
    const fs::path canonical_jar = VELMORA_TRY(platform::canonical_path(launch_jar));
    std::vector<std::string> child_args;
    if (args) {
        child_args = split_server_args(*args);
    }
    child_args.emplace_back("-jar");
    child_args.push_back(platform::path_argument(canonical_jar));
    child_args.emplace_back("nogui");

    // The server starts in its directory as the system names it: a share as its UNC name, never
    // an extended-length one that some programs cannot take as their working directory.
    const fs::path canonical_dir = VELMORA_TRY(platform::canonical_path(request.server_dir));
    auto child = VELMORA_TRY(platform::ChildProcess::start(program, child_args, canonical_dir));
    // The server shares the console and takes the terminal's signals itself; a stop sent to the
    // installer alone is a stop for the server. The installer waits for it.
    platform::pass_interrupts_to(child.id());
    return StartedServer{installed_now, std::move(child)};
}

} // namespace velmora::actions::server
