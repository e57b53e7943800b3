#include "actions/server/server_installer.hpp"

#include "actions/install_lock.hpp"
#include "actions/server/jar_manifest.hpp"
#include "actions/server/java_class_name.hpp"
#include "actions/server/launch_jar.hpp"
#include "actions/server/server_paths.hpp"
#include "net/game_side.hpp"
#include "net/http/document_url.hpp"
#include "net/http/download.hpp"
#include "net/manifest/manifest.hpp"
#include "net/maven/maven.hpp"
#include "net/meta/loader_launch_json.hpp"
#include "net/records/records.hpp"
#include "platform/file_operations.hpp"
#include "platform/interrupt.hpp"
#include "platform/plain_name.hpp"
#include "platform/sha1.hpp"
#include "platform/temp_file.hpp"
#include "platform/utf8.hpp"
#include "platform/zip_archive.hpp"
#include "runtime/task.hpp"
#include "translations/translate.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::actions::server {

namespace {

namespace fs = std::filesystem;
using actions::send_progress;
using translations::translate_message;

using DownloadTask = runtime::JoinHandle<Result<fs::path>>;

constexpr std::string_view k_fabric_launch_main_class =
    "net.fabricmc.loader.launch.server.FabricServerLauncher";
constexpr std::string_view k_fabric_loader_marker = "net.fabricmc:fabric-loader:";
// How much of an outside text a message shows (cut and escaped).
constexpr std::size_t k_shown = 80;

Result<void> create_missing_directory(const fs::path& dir) {
    if (platform::path_kind(dir) != platform::PathKind::Missing) {
        return {};
    }
    return platform::create_directories(dir);
}

Result<void> remove_if_present(const fs::path& path) {
    if (!platform::entry_exists(path)) {
        return {};
    }
    return platform::remove_tree(path);
}

// The string elements of arguments.jvm, in order; anything else there is skipped.
std::vector<std::string> jvm_arguments(const nlohmann::ordered_json& launch_json) {
    std::vector<std::string> args;
    const auto arguments = launch_json.find("arguments");
    if (arguments == launch_json.end() || !arguments->is_object()) {
        return args;
    }
    const auto jvm = arguments->find("jvm");
    if (jvm == arguments->end() || !jvm->is_array()) {
        return args;
    }
    for (const auto& element : *jvm) {
        if (element.is_string()) {
            args.push_back(element.get_ref<const std::string&>());
        }
    }
    return args;
}

// The string under `key` of an object element, if there is one.
std::optional<std::string> string_member(const nlohmann::ordered_json& object,
                                         std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get_ref<const std::string&>();
}

// The member `key` of a library entry, unless it is absent or null.
const nlohmann::ordered_json* published_member(const nlohmann::ordered_json& library,
                                               std::string_view key) {
    const auto found = library.find(key);
    return found == library.end() || found->is_null() ? nullptr : &*found;
}

// The failure for a library entry's `sha1` or `size` that is there but is not one: such an entry
// would otherwise leave its jar unchecked.
std::string invalid_member(std::string_view name, std::string_view key,
                           const nlohmann::ordered_json& value, std::string_view expected) {
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return fmt::format(
        "The loader launch JSON gives library {} an invalid \"{}\": {} (expected {})",
        platform::shown_excerpt(name, k_shown), key, platform::shown_excerpt(text, k_shown),
        expected);
}

// The digest and size a library entry publishes for its jar (the URL is filled in later).
Result<net::DownloadCheck> published_check(const nlohmann::ordered_json& library,
                                           std::string_view name) {
    net::DownloadCheck check;
    if (const auto* sha1 = published_member(library, "sha1")) {
        if (!sha1->is_string() || !net::is_sha1_digest(sha1->get_ref<const std::string&>())) {
            return fail(invalid_member(name, "sha1", *sha1, "40 hexadecimal digits"));
        }
        check.sha1 = sha1->get<std::string>();
    }
    if (const auto* size = published_member(library, "size")) {
        if (!size->is_number_unsigned()) {
            return fail(invalid_member(name, "size", *size, "a whole number of bytes"));
        }
        check.size = size->get<std::uint64_t>();
    }
    return check;
}

// A task that has already failed, so a library without a jar path ends the installation through
// the same join as a failed download.
DownloadTask failed_task(std::string message) {
    return runtime::spawn(
        [message = std::move(message)]() -> Result<fs::path> { return fail(message); });
}

// Starts the download task of one library into `libraries_dir`; the jar must match `check`, the
// digest and size the entry publishes.
DownloadTask download_server_library(const fs::path& libraries_dir, std::string_view name,
                                     std::string_view url, net::DownloadCheck check) {
    auto jar_path = maven_coordinate_path(name);
    if (!jar_path) {
        return failed_task(std::move(jar_path).error());
    }
    auto jar_url = net::document_url(library_url(url, *jar_path));
    if (!jar_url) {
        return failed_task(std::move(jar_url).error());
    }
    check.url = *jar_url;
    return net::spawn_download(std::move(*jar_url), libraries_dir / platform::utf8_path(*jar_path),
                               std::move(check));
}

DownloadTask download_zarn_jar(fs::path target) {
    return net::spawn_download_latest_maven_file("zarn", std::move(target));
}

// (num / lib_count) * 0.5 + 0.2 in 32-bit floats, as the progress display expects.
float library_fraction(std::size_t num, std::size_t lib_count) {
    return (static_cast<float>(num) / static_cast<float>(lib_count)) * 0.5F + 0.2F;
}

// The class the launch jar starts and, for Fabric, the loader's main class that goes into
// fabric-server-launch.properties.
struct MainClasses {
    std::string launch;
    std::string fabric;
};

// The failure for a class to start that is no Java class name: it goes into the launch jar's
// manifest, where a line break in it would add attributes of its own choosing.
std::string invalid_main_class(std::string_view source, std::string_view key,
                               std::string_view value) {
    const std::string text = nlohmann::json(std::string(value))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return fmt::format("{} gives an invalid \"{}\": {} (expected a Java class name)", source, key,
                       platform::shown_excerpt(text, k_shown));
}

Result<MainClasses> loader_main_classes(net::LoaderType loader_type,
                                        const nlohmann::ordered_json& launch_json) {
    const std::string_view key = net::loader(loader_type).server_main_class_key;
    auto main_class = string_member(launch_json, key);
    if (!main_class) {
        return fail(translate_message("server.error.could_not_find_main_class_entry"));
    }
    switch (loader_type) {
    case net::LoaderType::Fabric:
        // Fabric's goes into fabric-server-launch.properties, escaped, not into the manifest.
        return MainClasses{std::string(k_fabric_launch_main_class), std::move(*main_class)};
    case net::LoaderType::Quilt:
        if (!is_java_class_name(*main_class)) {
            return fail(invalid_main_class("The loader launch JSON", key, *main_class));
        }
        return MainClasses{std::move(*main_class), {}};
    }
    std::unreachable();
}

// The class to start that the loader library's jar names in its manifest.
Result<std::string> loader_library_main_class(const fs::path& libraries_dir,
                                              std::string_view name) {
    const std::string jar_path = VELMORA_TRY(maven_coordinate_path(name));
    std::string main_class = VELMORA_TRY(
        read_manifest_attribute(libraries_dir / platform::utf8_path(jar_path), "Main-Class"));
    if (!is_java_class_name(main_class)) {
        return fail(invalid_main_class(
            fmt::format("The jar of library {}", platform::shown_excerpt(name, k_shown)),
            "Main-Class", main_class));
    }
    return main_class;
}

// What starting the downloads found out: how many there are, the loader's own library (whose
// manifest names the class to start) and where the Zarn jar goes.
struct LibraryDownloads {
    std::size_t count = 0;
    std::optional<std::string> loader_library_name;
    std::optional<fs::path> zarn_jar_path;
};

// Starts a download into `downloads` for every library of the launch JSON and, when asked, for
// the Zarn jar.
Result<LibraryDownloads> start_downloads(const ServerRequest& request,
                                         const nlohmann::ordered_json& launch_json,
                                         const fs::path& libraries_dir,
                                         runtime::JoinSet<Result<fs::path>>& downloads) {
    const auto libraries = launch_json.find("libraries");
    if (libraries == launch_json.end() || !libraries->is_array()) {
        return fail(translate_message("server.error.no_libraries"));
    }
    LibraryDownloads started;
    started.count = libraries->size();
    for (const auto& library : *libraries) {
        const auto name = string_member(library, "name");
        if (!name) {
            return fail(translate_message("server.error.no_library_name"));
        }
        const auto url = string_member(library, "url");
        if (!url) {
            return fail(translate_message("server.error.no_library_url"));
        }
        auto check = VELMORA_TRY(published_check(library, *name));
        if (name->find(k_fabric_loader_marker) != std::string::npos) {
            started.loader_library_name = *name;
        }
        downloads.add(download_server_library(libraries_dir, *name, *url, std::move(check)));
    }

    if (request.include_zarn) {
        const auto zarn = VELMORA_TRY(net::fetch_latest_maven_version("zarn"));
        started.zarn_jar_path = VELMORA_TRY(zarn_jar_location(libraries_dir, zarn.version));
        downloads.add(download_zarn_jar(*started.zarn_jar_path));
        ++started.count;
    }
    return started;
}

// Waits for the downloads in the order they finish, with a note for each; the first failure
// ends the installation. Yields the downloaded paths in that order.
Result<std::vector<fs::path>> finish_downloads(const actions::ProgressSender& progress,
                                               runtime::JoinSet<Result<fs::path>>& downloads,
                                               std::size_t lib_count) {
    std::vector<fs::path> downloaded_paths;
    while (auto next = downloads.join_next()) {
        if (!*next) {
            return fail(translate_message("server.error.libraries_failed",
                                          {{"error", next->error().describe()}}));
        }
        auto& finished = next->value();
        if (!finished) {
            return fail(
                translate_message("server.error.library_failed", {{"error", finished.error()}}));
        }
        downloaded_paths.push_back(std::move(*finished));
        const fs::path& path = downloaded_paths.back();
        const std::string file_name =
            path.has_filename() ? platform::path_text(path.filename()) : "??.jar";
        const std::size_t num = downloaded_paths.size();
        send_progress(progress, library_fraction(num, lib_count),
                      translate_message("server.info.downloaded_library",
                                        {{"name", file_name},
                                         {"num", std::to_string(num)},
                                         {"lib_count", std::to_string(lib_count)}}));
    }
    send_progress(progress, 0.8F,
                  translate_message("server.info.downloaded_libraries",
                                    {{"lib_count", std::to_string(downloaded_paths.size())}}));
    return downloaded_paths;
}

// The game's server jar, downloaded beside `dir`/server.jar and handed back unpublished.
Result<platform::TempFile> download_server_jar(const actions::ProgressSender& progress,
                                               const net::MinecraftVersion& game,
                                               const fs::path& dir) {
    send_progress(progress, 0.9F, translate_message("server.info.downloading_server_jar"));
    const auto server_download =
        VELMORA_TRY(net::version_download_for_side(game, net::GameSide::Server));
    const std::string url = VELMORA_TRY(net::document_url(server_download.url));
    // The game jar is run later: only the bytes the details document describes replace an
    // earlier one.
    return net::download_to_temporary(
        url, dir / "server.jar",
        net::DownloadCheck{url, server_download.sha1, server_download.size});
}

// The SHA-1 of the downloaded server jar, read back from its temporary file (closed first, so
// that every system lets it be read), for the launch jar to record.
Result<std::string> server_jar_digest(platform::TempFile& server_jar) {
    VELMORA_TRY(server_jar.close());
    return platform::file_sha1(server_jar.path());
}

} // namespace

Result<void> publish_together(std::optional<platform::TempFile>& server_jar,
                              platform::ZipWriter& launch_jar) {
    // Both names are checked before anything is replaced; a link there is replaced itself.
    if (server_jar) {
        VELMORA_TRY(platform::refuse_directory(server_jar->target()));
    }
    VELMORA_TRY(platform::refuse_directory(launch_jar.target()));
    // The earlier server.jar waits under a temporary name until the launch jar is in place. The
    // name is taken before the hold, which making it takes itself; closed and let go, so that
    // Windows lets the earlier file be renamed over it.
    std::optional<platform::TempFile> earlier;
    if (server_jar && platform::entry_exists(server_jar->target())) {
        earlier = VELMORA_TRY(platform::TempFile::create_beside(server_jar->target()));
        VELMORA_TRY(earlier->close_for_replacement());
    }

    const auto held = platform::hold_commits();
    if (earlier) {
        VELMORA_TRY(platform::rename_path(server_jar->target(), earlier->path()));
    }
    auto published = server_jar ? server_jar->commit(held) : Result<void>{};
    const bool server_jar_replaced = server_jar && published;
    if (published) {
        published = launch_jar.publish(held);
    }
    if (!published && earlier) {
        static_cast<void>(earlier->commit(held));
    } else if (!published && server_jar_replaced) {
        // There was none before: the one this run put there goes again.
        static_cast<void>(platform::remove_tree_quietly(server_jar->target()));
    }
    return published;
}

Result<platform::DirectoryLock> lock_server_directory(const actions::ProgressSender& progress,
                                                      float fraction, const fs::path& server_dir) {
    VELMORA_TRY(create_missing_directory(server_dir));
    auto lock = VELMORA_TRY(actions::lock_install_directory(progress, fraction, server_dir));
    platform::remove_stale_temporaries(server_dir / "libraries", true);
    return lock;
}

Result<void> install_server(const actions::ProgressSender& progress, const ServerRequest& request) {
    // Held until the installation has ended, so a second installer into the same directory waits.
    const auto lock = VELMORA_TRY(lock_server_directory(progress, 0.1F, request.server_dir));
    return install_server_locked(progress, request);
}

Result<void> install_server_locked(const actions::ProgressSender& progress,
                                   const ServerRequest& request) {
    const std::string& game_version = request.game_version.id;
    send_progress(
        progress, 0.1F,
        translate_message("server.info.starting_installation",
                          {{"version", game_version},
                           {"loader", std::string(net::display_name(request.loader_type))},
                           {"loader_version", request.loader_version.version},
                           {"destination", platform::path_text(request.server_dir)}}));

    // Recorded as the launch jar's Minecraft-Version; refused before anything changes.
    VELMORA_TRY(check_manifest_value("Minecraft-Version", game_version));
    const fs::path dir = VELMORA_TRY(platform::canonical_path(request.server_dir));
    VELMORA_TRY(remove_if_present(dir / ".fabric"));
    VELMORA_TRY(remove_if_present(dir / ".quilt"));

    const auto launch = VELMORA_TRY(net::fetch_loader_launch_json(
        net::loader_json_version(request.game_version, request.intermediary), game_version,
        request.loader_type, request.loader_version, request.generation, net::GameSide::Server));
    const nlohmann::ordered_json& launch_json = launch.json;

    send_progress(progress, 0.2F, translate_message("server.info.installing_libraries"));
    if (!launch_json.is_object()) {
        return fail(translate_message("server.error.wrong_type_from_endpoint"));
    }
    MainClasses main_classes = VELMORA_TRY(loader_main_classes(request.loader_type, launch_json));
    std::vector<std::string> jvm_args = jvm_arguments(launch_json);

    const fs::path libraries_dir = dir / "libraries";
    // Dropping the set on any early return cancels the downloads still running.
    runtime::JoinSet<Result<fs::path>> downloads;
    const LibraryDownloads started =
        VELMORA_TRY(start_downloads(request, launch_json, libraries_dir, downloads));
    std::vector<fs::path> downloaded_paths =
        VELMORA_TRY(finish_downloads(progress, downloads, started.count));

    if (started.loader_library_name) {
        main_classes.launch =
            VELMORA_TRY(loader_library_main_class(libraries_dir, *started.loader_library_name));
    }

    std::optional<platform::TempFile> server_jar;
    std::optional<std::string> server_jar_sha1;
    if (request.download_minecraft) {
        server_jar = VELMORA_TRY(download_server_jar(progress, request.game_version, dir));
        server_jar_sha1 = VELMORA_TRY(server_jar_digest(*server_jar));
    }

    // The launch jar's Minecraft-Version marks the installation as present for the next `run`,
    // so it must never stand beside a server jar of another version, or one that never arrived;
    // the server jar's digest lets `run` see when another installation has replaced it since.
    VELMORA_TRY(create_missing_directory(dir));
    auto launch_jar = VELMORA_TRY(build_launch_jar({
        .server_dir = dir,
        .game_version = game_version,
        .loader_type = request.loader_type,
        .fabric_main_class = std::move(main_classes.fabric),
        .launch_main_class = std::move(main_classes.launch),
        .downloaded_paths = std::move(downloaded_paths),
        .zarn_jar_path = started.zarn_jar_path,
        .jvm_args = std::move(jvm_args),
        .server_jar_sha1 = std::move(server_jar_sha1),
    }));
    return publish_together(server_jar, launch_jar);
}

} // namespace velmora::actions::server
