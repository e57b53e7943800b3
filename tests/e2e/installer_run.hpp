#pragma once

// Running the real installer binary against the fixture server, as the end-to-end tests do.

#include "support/fixture_server.hpp"
#include "support/run_process.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// How the installer's report of a failure begins.
inline constexpr const char* k_error_prefix = "Error while running Velmora Installer CLI: ";

// The installer with `args`, pointed at `server`, run in `cwd` (this process's when empty), with
// `extra_env` set on top of the server's environment.
inline ProcessSpec installer_spec(const FixtureServer& server, std::vector<std::string> args,
                                  const std::filesystem::path& cwd = {},
                                  std::vector<std::pair<std::string, std::string>> extra_env = {}) {
    ProcessSpec spec{VELMORA_INSTALLER_BIN, std::move(args), server.env()};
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
