/*
 * Runs an install request as a spawned runtime task while the calling thread drives a progress
 * display from the task's messages. run_install prints the generation, builds a bar of length 100
 * with a steady tick, registers an interrupt cleanup that abandons the bar, and routes log records
 * above the bar while run_install_with works. It clears the cleanup afterwards. position_for turns
 * each message's fraction into a bar position.
 */
#include "ui/install_run.hpp"

#include "install/install_task.hpp"
#include "platform/interrupt.hpp"
#include "platform/plain_name.hpp"
#include "runtime/task.hpp"
#include "ui/console.hpp"
#include "ui/logging.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

namespace velmora::ui {

std::uint64_t position_for(float fraction) {
    const float product = fraction * 100.0F;
    // NaN fails every ordered comparison, so it has to be tested for on its own; for example 0.25
    // gives 25 and -0.1 gives 0.
    if (std::isnan(product) || product <= 0.0F) {
        return 0;
    }
    // 2^64 is exactly representable as a float; anything at or above it saturates.
    constexpr float k_limit = 18446744073709551616.0F;
    if (product >= k_limit) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    // Below the limit the conversion truncates toward zero, so 0.999 gives 99. A fraction above 1
    // gives a position past the length, which the bar itself caps.
    return static_cast<std::uint64_t>(product);
}

CommandOutcome run_install_with(install::InstallRequest request, const InstallTaskFunction& task,
                                ProgressDisplay& display) {
    auto [sender, receiver] = runtime::unbounded_channel<actions::ProgressMessage>();
    auto handle =
        runtime::spawn([task, request = std::move(request), sender = std::move(sender)]() mutable {
            return task(std::move(request), std::move(sender));
        });
    display.set_position(0);
    // Sleeps until a message comes; ends once the task has dropped its sender and everything it
    // sent has been shown. The notes carry the servers' ids, escaped here once for all of them;
    // a note of several lines stays one.
    while (auto message = receiver.recv()) {
        if (!message->text.empty()) {
            display.println(platform::escape_controls(message->text, "\n\t"));
        }
        display.set_position(position_for(message->fraction));
    }
    // The display is cleared before the join, so no bar is left on screen while the outcome is
    // reported.
    display.finish_and_clear();
    auto outcome = handle.join();
    // A join error, meaning the task produced no outcome, becomes a failure carrying the runtime's
    // description.
    if (!outcome) {
        return CommandOutcome::failure("The installation task ended abnormally: " +
                                       outcome.error().describe());
    }
    return std::move(*outcome);
}

namespace {

CommandOutcome outcome_of(Result<install::Installed> installed) {
    if (!installed) {
        return CommandOutcome::failure(std::move(installed).error());
    }
    // Report::Installation only when something was installed during this run, else
    // Report::Nothing; the server is passed on in both cases.
    return CommandOutcome::success(installed->installed_now ? Report::Installation
                                                            : Report::Nothing,
                                   std::move(installed->server));
}

} // namespace

CommandOutcome run_install(install::InstallRequest request) {
    print_generation_line(
        std::visit([](const auto& args) { return args.common.generation; }, request));
    ProgressBar bar(100);
    bar.set_style(ProgressStyle{"[{wide_bar:.green/cyan}] [{percent}%] ", "#>-"});
    // If the tick thread cannot start, the run ends before any task is spawned.
    if (auto ticking = bar.enable_steady_tick(std::chrono::milliseconds(100)); !ticking) {
        return CommandOutcome::failure(std::move(ticking).error());
    }
    // The cleanup captures `bar` by reference, so it is reset below while the bar is still alive.
    platform::set_interrupt_cleanup([&bar] { bar.abandon(); });
    // Declared after `bar`, so it is destroyed first and detaches the sink before the bar goes
    // away.
    const RecordsAboveBar records(bar);
    auto outcome = run_install_with(
        std::move(request),
        [](install::InstallRequest request, actions::ProgressSender progress) {
            return outcome_of(install::install_task(std::move(request), std::move(progress)));
        },
        bar);
    platform::set_interrupt_cleanup({});
    return outcome;
}

} // namespace velmora::ui
