#include "actions/server/jar_manifest.hpp"
#include "actions/server/launch_jar.hpp"
#include "actions/server/server_installer.hpp"
#include "actions/server/server_paths.hpp"
#include "platform/file_operations.hpp"
#include "platform/interrupt.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"
#include "translations/translate.hpp"

#include <string_view>
#include <system_error>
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

// Whether the launch jar records `game_version`. Any failure to tell means "not present".
bool installation_present(const fs::path& launch_jar, std::string_view game_version) {
    std::error_code error;
    if (!fs::exists(fs::status(launch_jar, error))) {
        return false;
    }
    const auto recorded = read_manifest_attribute(launch_jar, "Minecraft-Version");
    return recorded && trim_ascii_white_space(*recorded) == game_version;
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
    if (!installation_present(launch_jar, request.game_version.id)) {
        ServerRequest install = request;
        install.download_minecraft = true;
        VELMORA_TRY(install_server_locked(progress, install));
        installed_now = true;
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

    auto child =
        VELMORA_TRY(platform::ChildProcess::start(program, child_args, request.server_dir));
    // The server shares the console and takes the terminal's signals itself; the installer
    // neither ends on them nor passes them on, and waits for it.
    platform::ignore_interrupts();
    return StartedServer{installed_now, std::move(child)};
}

} // namespace velmora::actions::server
