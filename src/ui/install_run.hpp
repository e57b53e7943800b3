#pragma once

#include "actions/progress.hpp"
#include "install/requests.hpp"
#include "runtime/channel.hpp"
#include "ui/command_outcome.hpp"
#include "ui/progress_bar.hpp"

#include <cstdint>
#include <functional>

namespace velmora::ui {

// The install task as the install run starts it: the request and the sending end of the progress
// channel, both owned by the task.
using InstallTaskFunction =
    std::function<CommandOutcome(install::InstallRequest, actions::ProgressSender)>;

// The bar position for a completed fraction: fraction * 100 in 32-bit floating point,
// truncated toward zero; negative and NaN give 0, products beyond the 64-bit range its maximum.
std::uint64_t position_for(float fraction);

// Runs `task` on the current runtime and shows its progress on `display`: sets it to 0, then,
// for each message as it comes, prints its non-empty text and moves to its position, until the
// task has finished and its messages are all taken; clears the display and returns the task's
// outcome (a failure of our own when the task ended without one).
CommandOutcome run_install_with(install::InstallRequest request, const InstallTaskFunction& task,
                                ProgressDisplay& display);

// The install run of the program: prints the chosen generation, then runs the install task
// behind a bar of length 100 on standard error ("[{wide_bar:.green/cyan}] [{percent}%] ", "#>-",
// redrawn every 100 ms).
CommandOutcome run_install(install::InstallRequest request);

} // namespace velmora::ui
