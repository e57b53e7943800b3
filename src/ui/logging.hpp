#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::ui {

// The name of the program's own logger (also the default logger).
inline constexpr const char* k_logger_name = "velmora";

// Where the logger's settings come from: the filter variable with the filter used when it is
// unset, and the colouring variable (no default: the logger decides).
struct LoggerEnv {
    std::string filter_variable;
    std::string default_filter;
    std::string style_variable;

    bool operator==(const LoggerEnv&) const = default;
};

// VELMORA_LOG with the default "off,velmora=info" (the program's own records at info and above,
// nothing from elsewhere), and VELMORA_LOG_STYLE.
LoggerEnv logger_env();

// The colouring a style value asks for: "always", "never" or "auto"; nothing for other values.
enum class LogColouring { Always, Never, Auto };
std::optional<LogColouring> parse_log_style(std::string_view style);

// Installs the program's logger on standard error, reading the two variables now. A filter is a
// comma-separated list of levels ("debug") and logger=level pairs ("velmora=trace"). Call once,
// before any task is spawned.
void init_logger(const LoggerEnv& env);

} // namespace velmora::ui
