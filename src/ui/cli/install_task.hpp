#pragma once

#include "result.hpp"
#include "ui/command_outcome.hpp"
#include "ui/parsed_arguments.hpp"
#include "actions/progress.hpp"

#include <filesystem>
#include <string>
#include <utility>

namespace velmora::ui::cli {

using actions::ProgressSender;
using actions::send_progress;

// Sends {0.0, "Not installing Zarn."}.
void send_not_installing_zarn(const ProgressSender& progress);

// The install task: dispatches to the client, server (with or without run) or prism branch of
// the root parsed arguments, resolves the versions, runs the installer and returns its outcome.
CommandOutcome install_task(ParsedArguments arguments, ProgressSender progress);

} // namespace velmora::ui::cli
