#pragma once

#include "runtime/channel.hpp"
#include "ui/command_outcome.hpp"
#include "ui/parsed_arguments.hpp"
#include "ui/progress_message.hpp"

namespace velmora::ui::cli {

using ProgressSender = runtime::Sender<ProgressMessage>;

// Sends a note; a note the front end can no longer receive is dropped.
void send_progress(const ProgressSender& progress, float fraction, std::string text);

// The install task: dispatches to the client, server (with or without run) or prism branch of
// the root parsed arguments, resolves the versions, runs the installer and returns its outcome.
CommandOutcome install_task(ParsedArguments arguments, ProgressSender progress);

} // namespace velmora::ui::cli
