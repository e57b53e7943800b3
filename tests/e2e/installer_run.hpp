#pragma once

// Running the real installer binary against the fixture server, as the end-to-end tests do, and
// reading the fixture world's files as the server serves them.

#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// How the installer's report of a failure begins.
inline constexpr const char* k_error_prefix = "Error while running Velmora Installer CLI: ";

// The report of a completed installation.
inline constexpr const char* k_install_report =
    "Installation complete!\n"
    "Velmora has been successfully installed.\n"
    "Most mods require that you also download the Velmora Standard Libraries mod and place it in "
    "your mods folder.\n"
    "You can find it at https://modrinth.com/mod/vsl\n";

// What the world's documents hold where the server puts its own address.
inline constexpr const char* k_base_url_marker = "{{BASE_URL}}";

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The length of the well-formed UTF-8 sequence that starts at `text[at]` (no overlong form,
// surrogate or code point above U+10FFFF), 0 when none does.
inline std::size_t utf8_length_at(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (byte(0) < 0x80) {
        return 1;
    } else if (byte(0) >= 0xc2 && byte(0) <= 0xdf) {
        length = 2;
    } else if (byte(0) >= 0xe0 && byte(0) <= 0xef) {
        length = 3;
        low = byte(0) == 0xe0 ? 0xa0 : 0x80;
        high = byte(0) == 0xed ? 0x9f : 0xbf;
    } else if (byte(0) >= 0xf0 && byte(0) <= 0xf4) {
        length = 4;
        low = byte(0) == 0xf0 ? 0x90 : 0x80;
        high = byte(0) == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xbf) {
            return 0;
        }
    }
    return length;
}

// Whether `text` holds what a terminal may take for a control: a control character other than
// line feed and tab (C0, DEL, or C1 in its UTF-8 form, C2 80 to C2 9F), or a byte that is not
// part of well-formed UTF-8 (a lone 0x9B is CSI to a terminal that reads 8-bit codes).
inline bool has_raw_control(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xc2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        const std::size_t length = utf8_length_at(text, i);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f || c1 || length == 0) {
            return true;
        }
        i += length;
    }
    return false;
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A document of the world as `base_url` serves it.
inline std::string with_base_url(std::string text, const std::string& base_url) {
    return replace_all(std::move(text), k_base_url_marker, base_url);
}

// A file of the fixture world by its URL path, as the build wrote it (the source's copy when the
// build has none), with the base URL marker left in.
inline std::string world_file(const std::string& url_path) {
    const std::filesystem::path relative = url_path.substr(url_path.starts_with("/") ? 1 : 0);
    const auto built = std::filesystem::path(FixtureServer::world_build_dir()) / relative;
    if (std::filesystem::exists(built)) {
        return read_file(built);
    }
    return read_file(std::filesystem::path(FixtureServer::world_source_dir()) / relative);
}

// The Windows build's executable, which the wine.* tests run under Wine instead of the Linux
// one; nullptr outside them.
inline const char* windows_installer_under_wine() {
    const char* path = std::getenv("VELMORA_TEST_WINDOWS_INSTALLER");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

// How the installer under test writes the absolute `path` of this machine into its files: under
// Wine as a Windows path on the drive Z:, which Wine maps to the root.
inline std::string installer_path_text(const std::filesystem::path& path) {
    if (windows_installer_under_wine() == nullptr) {
        return path.string();
    }
    return "Z:" + replace_all(path.string(), "/", "\\");
}

// The installer with `args`, pointed at `server`, run in `cwd` (this process's when empty), with
// `extra_env` set on top of the server's environment.
inline ProcessSpec installer_spec(const FixtureServer& server, std::vector<std::string> args,
                                  const std::filesystem::path& cwd = {},
                                  std::vector<std::pair<std::string, std::string>> extra_env = {}) {
    ProcessSpec spec{VELMORA_INSTALLER_BIN, std::move(args), server.env()};
    if (const char* windows_installer = windows_installer_under_wine()) {
        spec.args.insert(spec.args.begin(), windows_installer);
        spec.program = "wine";
        // Wine's own diagnostics stay out of the output the tests read, and no prefix update
        // stops to offer .NET or a browser engine.
        spec.env.emplace_back("WINEDEBUG", "-all");
        spec.env.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
    }
    spec.env.insert(spec.env.end(), extra_env.begin(), extra_env.end());
    spec.cwd = cwd;
    return spec;
}

// Runs installer_spec(...) to its end.
inline ProcessResult
run_installer(const FixtureServer& server, std::vector<std::string> args,
              const std::filesystem::path& cwd = {},
              std::vector<std::pair<std::string, std::string>> extra_env = {}) {
    return run_process(installer_spec(server, std::move(args), cwd, std::move(extra_env)));
}

} // namespace velmora::testing
