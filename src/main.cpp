#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/interrupt.hpp"
#include "platform/plain_name.hpp"
#include "platform/process_start.hpp"
#include "runtime/runtime.hpp"
#include "translations/translate.hpp"
#include "ui/logging.hpp"
#include "ui/run_cli.hpp"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before anything opens a descriptor: a closed standard stream must not lend its number to a
    // connection or a file.
    if (const auto prepared = velmora::platform::prepare_process(); !prepared) {
        std::fprintf(stderr, "Velmora Installer cannot start: %s\n", prepared.error().c_str());
        return 101;
    }
    // The threads of the start-up: a system that refuses one (at the process limit) ends the run
    // here, never with an abort.
    const auto cannot_start = [](const std::exception& error) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
        return 101;
    };
    try {
        // Before any thread starts, so that every thread leaves the signals to the one that takes
        // them.
        velmora::platform::start_interrupt_handling();
    } catch (const std::exception& error) {
        return cannot_start(error);
    }
    velmora::platform::prepare_console();
    std::optional<velmora::runtime::Runtime> runtime;
    try {
        runtime.emplace(velmora::runtime::default_worker_count());
    } catch (const std::exception& error) {
        const int status = cannot_start(error);
        velmora::platform::restore_console();
        return status;
    }
    velmora::ui::init_logger(velmora::ui::logger_env());
    velmora::translations::set_current_locale("en");
    int status = 0;
    try {
        status = velmora::ui::run_cli(velmora::platform::program_arguments(argc, argv));
    } catch (const std::exception& error) {
        // A library's exception can quote what a server sent.
        std::fprintf(stderr, "Velmora Installer stopped by an internal fault: %s\n",
                     velmora::platform::escape_controls(error.what()).c_str());
        status = 1;
    }
    std::fflush(stdout);
    // Waits for the workers.
    runtime.reset();
    // Last, once everything has been written in the code page it was written for.
    velmora::platform::restore_console();
    return status;
}
