#pragma once

#include "runtime/channel.hpp"
#include "ui/command_outcome.hpp"
#include "ui/parsed_arguments.hpp"
#include "ui/progress_bar.hpp"
#include "actions/progress.hpp"

#include <cstdint>
#include <functional>

namespace velmora::ui {

// The install task as the install run starts it: the root parsed arguments and the sending end
// of the progress channel, both owned by the task.
using InstallTaskFunction =
    std::function<CommandOutcome(ParsedArguments, runtime::Sender<actions::ProgressMessage>)>;

// The bar position for a completed fraction: fraction * 100 in 32-bit floating point,
// truncated toward zero; negative and NaN give 0, products beyond the 64-bit range its maximum.
std::uint64_t position_for(float fraction);

// Runs `task` on the current runtime and shows its progress on `display`: sets it to 0, then
// polls without pausing, printing each non-empty text and moving to each message's position,
// until the task has finished and its messages are all taken; clears the display and returns
// the task's outcome (a failure of our own when the task ended without one).
CommandOutcome run_install_with(ParsedArguments arguments, const InstallTaskFunction& task,
                                ProgressDisplay& display);

// The install run of the program: the install task behind a bar of length 100 on standard
// error ("[{wide_bar:.green/cyan}] [{percent}%] ", "#>-", redrawn every 100 ms).
CommandOutcome run_install(ParsedArguments arguments);

} // namespace velmora::ui
