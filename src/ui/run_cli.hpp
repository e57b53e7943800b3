#pragma once

#include "ui/command_outcome.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui {

// The address of the standard-libraries mod's page, named after an installation.
inline constexpr std::string_view k_standard_libraries_page = "https://modrinth.com/mod/vsl";

// Exit status of a run whose outcome is a failure message.
inline constexpr int k_failure_status = 1;

// The texts printed after a command, in order: none for nothing to report, the four completion
// lines after an installation, one "Error while running Velmora Installer CLI: ..." line for a
// failure.
std::vector<std::string> report_texts(const CommandOutcome& outcome);

// The exit status for an outcome: 1 for a failure, else 0.
int exit_status(const CommandOutcome& outcome);

// The program's command line: builds the tree, parses `args` (the program path first), runs the
// chosen command and prints its report on standard output. Help and version end with 0, usage
// errors and a missing subcommand with 2, a failed command with 1, else 0. Standard output is
// flushed before it returns.
int run_cli(const std::vector<std::string>& args);

} // namespace velmora::ui
