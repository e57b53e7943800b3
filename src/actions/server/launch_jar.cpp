#include "actions/server/launch_jar.hpp"

#include "actions/server/jar_manifest.hpp"
#include "actions/server/java_properties.hpp"
#include "net/http/url_path.hpp"
#include "platform/utf8.hpp"
#include "platform/zip_archive.hpp"
#include "resources/server_launcher_jar.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora::actions::server {

namespace {

constexpr std::string_view k_manifest_entry = "META-INF/MANIFEST.MF";
constexpr std::string_view k_args_entry = "velmora-args.json";
constexpr std::string_view k_fabric_properties_entry = "fabric-server-launch.properties";
constexpr std::string_view k_line_end = "\r\n";

// Whether a carried entry's name, taken as a relative path, is the manifest's path. Names that
// are no plain relative path (absolute, with "." or ".." parts) never are, and get copied.
bool is_manifest_path(std::string_view name) {
    if (name.starts_with('/') || name.find('\\') != std::string_view::npos) {
        return false;
    }
    std::vector<std::string_view> parts;
    std::string_view rest = name;
    for (;;) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        if (part == "." || part == "..") {
            return false;
        }
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return parts.size() == 2 && parts[0] == "META-INF" && parts[1] == "MANIFEST.MF";
}

// The path below `base` as text with forward slashes: nothing when that text is not valid
// UTF-8; "prefix not found" when the path does not lie under `base`.
Result<std::optional<std::string>> relative_text(const std::filesystem::path& base,
                                                 const std::filesystem::path& path) {
    const auto normal_base = base.lexically_normal();
    const auto normal_path = path.lexically_normal();
    auto at = normal_path.begin();
    for (const auto& part : normal_base) {
        if (part.empty()) {
            continue; // the trailing separator of "dir/"
        }
        if (at == normal_path.end() || *at != part) {
            return fail("prefix not found");
        }
        ++at;
    }
    std::string text;
    for (; at != normal_path.end(); ++at) {
        if (at->empty()) {
            continue;
        }
        if (!platform::is_unicode_path(*at)) {
            return std::optional<std::string>();
        }
        if (!text.empty()) {
            text += '/';
        }
        text += platform::path_text(*at);
    }
    std::replace(text.begin(), text.end(), '\\', '/');
    return std::optional<std::string>(std::move(text));
}

void remove_line_feed_carriage_return_line_feed(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\n\r\n") == 0) {
            out += '\n';
            i += 2;
        } else {
            out += text[i];
        }
    }
    text = std::move(out);
}

// "Class-Path:" and the downloaded jars as relative URLs; a jar whose path is no Unicode text
// is left out.
Result<std::string> class_path_line(const std::filesystem::path& server_dir,
                                    const std::vector<std::filesystem::path>& downloaded_paths) {
    std::string class_path = class_path_prefix();
    for (const auto& path : downloaded_paths) {
        const auto text = VELMORA_TRY(relative_text(server_dir, path));
        if (text) {
            // Class-Path holds relative URLs separated by spaces: a space or '%' in a path
            // must be escaped for the JVM to find the jar.
            class_path += net::encode_url_path(*text);
            class_path += ' ';
        }
    }
    class_path.erase(class_path.find_last_not_of(" \t\n\v\f\r") + 1);
    return class_path;
}

std::string launch_args_document(std::string_view zarn_jar, std::string_view main_class,
                                 const std::vector<std::string>& jvm_args) {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["zarn_jar"] = std::string(zarn_jar);
    document["main_class"] = std::string(main_class);
    document["jvm_args"] = nlohmann::ordered_json::array();
    for (const auto& argument : jvm_args) {
        document["jvm_args"].push_back(argument);
    }
    // Invalid UTF-8 in a text must not throw; it becomes U+FFFD.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

std::string launch_jar_name(net::LoaderType loader_type) {
    return fmt::format("{}-server-launch.jar", net::loader_word(loader_type));
}

Result<platform::ZipWriter> build_launch_jar(const LaunchJarContent& content) {
    const auto& server_dir = content.server_dir;
    const auto jar_path = server_dir / launch_jar_name(content.loader_type);

    // A manifest value cannot be escaped: each is checked before anything is written. The
    // Class-Path holds only percent-encoded paths.
    const std::string class_path =
        VELMORA_TRY(class_path_line(server_dir, content.downloaded_paths));
    const std::string_view server_jar_sha1 =
        content.server_jar_sha1 ? std::string_view(*content.server_jar_sha1) : k_no_server_jar;
    if (!content.zarn_jar_path) {
        VELMORA_TRY(check_manifest_value("Main-Class", content.launch_main_class));
    }
    VELMORA_TRY(check_manifest_value(k_server_jar_sha1_attribute, server_jar_sha1));
    VELMORA_TRY(check_manifest_value("Minecraft-Version", content.game_version));

    // The carried archive is declared first so that it outlives the writer that copies from it.
    const auto carried =
        VELMORA_TRY(platform::ZipArchive::open_memory(resources::server_launcher_jar()));
    // Built beside the old jar, which stays in place until the writer is published; a dropped
    // writer removes its temporary file.
    auto writer = VELMORA_TRY(platform::ZipWriter::create_beside(jar_path));

    for (std::uint64_t index = 0; index < carried.size(); ++index) {
        const auto entry = VELMORA_TRY(carried.entry(index));
        if (is_manifest_path(entry.name)) {
            continue;
        }
        VELMORA_TRY(writer.copy_stored(carried, index));
    }

    std::string manifest;
    if (content.zarn_jar_path) {
        const auto index = carried.find(k_manifest_entry);
        if (!index) {
            return fail("specified file not found in archive");
        }
        manifest = VELMORA_TRY(carried.read_text(*index));
        // Drops the empty line that closes the carried main section; our lines follow it.
        remove_line_feed_carriage_return_line_feed(manifest);
    } else {
        manifest = "Manifest-Version: 1.0";
        manifest += k_line_end;
        manifest += fold_manifest_line(fmt::format("Main-Class: {}", content.launch_main_class));
        manifest += k_line_end;
    }

    if (content.zarn_jar_path) {
        const auto zarn_text = VELMORA_TRY(relative_text(server_dir, *content.zarn_jar_path));
        if (zarn_text) {
            VELMORA_TRY(writer.add_file(
                k_args_entry,
                launch_args_document(*zarn_text, content.launch_main_class, content.jvm_args)));
        }
    }

    manifest += fold_manifest_line(class_path);
    manifest += k_line_end;
    manifest +=
        fold_manifest_line(fmt::format("{}: {}", k_server_jar_sha1_attribute, server_jar_sha1));
    manifest += k_line_end;
    manifest += fold_manifest_line(fmt::format("Minecraft-Version: {}\r", content.game_version));
    manifest += k_line_end;
    VELMORA_TRY(writer.add_file(k_manifest_entry, manifest));

    switch (content.loader_type) {
    case net::LoaderType::Fabric:
        // The main class comes from the metadata server: escaped, a line feed in it stays part
        // of the value instead of starting a line of its own.
        VELMORA_TRY(
            writer.add_file(k_fabric_properties_entry,
                            fmt::format("launch.mainClass={}\n",
                                        escape_properties_value(content.fabric_main_class))));
        break;
    case net::LoaderType::Quilt:
        break;
    }

    VELMORA_TRY(writer.finish());
    return writer;
}

Result<void> write_launch_jar(const LaunchJarContent& content) {
    auto writer = VELMORA_TRY(build_launch_jar(content));
    return writer.publish();
}

} // namespace velmora::actions::server
