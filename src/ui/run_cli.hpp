#pragma once

#include "platform/process.hpp"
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

// The exit status that passes on how a started server ended: its exit code, or 128 + the number
// of the signal that ended it.
int server_exit_status(const platform::ExitStatus& ended);

// Waits for a started server and yields server_exit_status; a failed wait prints "Failed waiting
// for the server: {error}" on standard error and yields 1.
int wait_for_server(platform::ChildProcess& server);

// The program's command line: builds the tree, parses `args` (the program path first), runs the
// chosen command and prints its report on standard output. Help and version end with 0, usage
// errors and a missing subcommand with 2, a failed command with 1; a command that started a
// server waits for it after the report and ends with its status (wait_for_server); else 0.
// Standard output is flushed before it waits or returns.
int run_cli(const std::vector<std::string>& args);

} // namespace velmora::ui
