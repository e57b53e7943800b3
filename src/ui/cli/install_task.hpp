#pragma once

#include "platform/directory_lock.hpp"
#include "platform/temp_file.hpp"
#include "platform/utf8.hpp"
#include "result.hpp"
#include "runtime/channel.hpp"
#include "ui/command_outcome.hpp"
#include "ui/parsed_arguments.hpp"
#include "ui/progress_message.hpp"

#include <filesystem>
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

// Takes the installation lock on `dir` (which exists) for the whole installation; while another
// installer holds it, says so above the bar (at `fraction`) and waits. Then removes what a killed
// run left in `dir` under temporary names.
inline Result<platform::DirectoryLock> lock_install_directory(const ProgressSender& progress,
                                                              float fraction,
                                                              const std::filesystem::path& dir) {
    auto lock = VELMORA_TRY(platform::DirectoryLock::acquire(dir, [&] {
        send_progress(progress, fraction,
                      "Waiting for another installation in " +
                          platform::replace_invalid_utf8(dir.native()) + " to finish...");
    }));
    platform::remove_stale_temporaries(dir);
    return lock;
}

// Sends {0.0, "Not installing Zarn."}.
void send_not_installing_zarn(const ProgressSender& progress);

// The install task: dispatches to the client, server (with or without run) or prism branch of
// the root parsed arguments, resolves the versions, runs the installer and returns its outcome.
CommandOutcome install_task(ParsedArguments arguments, ProgressSender progress);

} // namespace velmora::ui::cli
