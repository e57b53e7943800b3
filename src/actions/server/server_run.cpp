#include "actions/server/jar_manifest.hpp"
#include "actions/server/launch_jar.hpp"
#include "actions/server/server_installer.hpp"
#include "actions/server/server_paths.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"
#include "runtime/task.hpp"
#include "translations/translate.hpp"

#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::actions::server {

namespace {

namespace fs = std::filesystem;
using ui::cli::send_progress;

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

// The body of the waiter task: holds its worker until the server has exited, which keeps the
// runtime's shutdown, and so the installer's process, waiting for the server.
void wait_server_process(platform::ChildProcess child) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Nothing reads the exit status; a failed wait only ends this task.
    static_cast<void>(child.wait());
}

} // namespace

Result<bool> run_server(const ui::cli::ProgressSender& progress, const ServerRequest& request,
                        const std::optional<fs::path>& java,
                        const std::optional<std::string>& args) {
    const fs::path launch_jar = request.server_dir / launch_jar_name(request.loader_type);
    send_progress(progress, 0.0F, "Checking for present server installation...");

    bool installed_now = false;
    if (!installation_present(launch_jar, request.game_version.id)) {
        ServerRequest install = request;
        install.download_minecraft = true;
        VELMORA_TRY(install_server(progress, install));
        installed_now = true;
    }

    send_progress(progress, 0.95F, translations::translate_message("server.info.launching"));

    fs::path program = "java";
    if (java && platform::is_valid_utf8(java->native())) {
        program = *java;
    }
    std::error_code error;
    const fs::path canonical_jar = fs::canonical(launch_jar, error);
    if (error) {
        return fail(platform::os_error_message(error));
    }
    std::vector<std::string> child_args;
    if (args) {
        child_args = split_server_args(*args);
    }
    child_args.emplace_back("-jar");
    child_args.push_back(canonical_jar.native());
    child_args.emplace_back("nogui");

    auto child =
        VELMORA_TRY(platform::ChildProcess::start(program, child_args, request.server_dir));
    // Nobody joins the waiter. Should the runtime drop it unstarted at shutdown, the child's
    // owner still waits for the server when it is destroyed.
    runtime::spawn([child = std::move(child)]() mutable {
        wait_server_process(std::move(child));
    }).detach();
    return installed_now;
}

} // namespace velmora::actions::server
