#pragma once

#include "runtime/channel.hpp"
#include "ui/command_outcome.hpp"
#include "ui/parsed_arguments.hpp"
#include "ui/progress_message.hpp"

#include <string>
#include <utility>

namespace velmora::ui::cli {

using ProgressSender = runtime::Sender<ProgressMessage>;

// Sends a note; a note the front end can no longer receive is dropped. Defined here so the
// installers' libraries, which the install task links and not the other way round, can use it.
inline void send_progress(const ProgressSender& progress, float fraction, std::string text) {
    // A receiver that is gone only means nobody watches any more; the work goes on.
    static_cast<void>(progress.send(ProgressMessage{fraction, std::move(text)}));
}

// Sends {0.0, "Not installing Zarn."}.
void send_not_installing_zarn(const ProgressSender& progress);

// The install task: dispatches to the client, server (with or without run) or prism branch of
// the root parsed arguments, resolves the versions, runs the installer and returns its outcome.
CommandOutcome install_task(ParsedArguments arguments, ProgressSender progress);

} // namespace velmora::ui::cli
