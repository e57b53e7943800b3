#include "ui/logging.hpp"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <memory>

namespace velmora::ui {

LoggerEnv logger_env() {
    return LoggerEnv{"VELMORA_LOG", std::string("off,") + k_logger_name + "=info",
                     "VELMORA_LOG_STYLE"};
}

std::optional<LogColouring> parse_log_style(std::string_view style) {
    if (style == "always") {
        return LogColouring::Always;
    }
    if (style == "never") {
        return LogColouring::Never;
    }
    if (style == "auto") {
        return LogColouring::Auto;
    }
    return std::nullopt;
}

void init_logger(const LoggerEnv& env) {
    auto mode = spdlog::color_mode::automatic;
    if (const char* style = std::getenv(env.style_variable.c_str())) {
        switch (parse_log_style(style).value_or(LogColouring::Auto)) {
        case LogColouring::Always:
            mode = spdlog::color_mode::always;
            break;
        case LogColouring::Never:
            mode = spdlog::color_mode::never;
            break;
        case LogColouring::Auto:
            break;
        }
    }
    try {
        auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
        auto logger = std::make_shared<spdlog::logger>(k_logger_name, std::move(sink));
        spdlog::set_default_logger(logger);
        const char* filter = std::getenv(env.filter_variable.c_str());
        spdlog::cfg::helpers::load_levels(filter != nullptr ? std::string(filter)
                                                            : env.default_filter);
    } catch (const std::exception&) {
        // Logging is diagnostics only; a logger that cannot be set up leaves the run unchanged.
    }
}

} // namespace velmora::ui
