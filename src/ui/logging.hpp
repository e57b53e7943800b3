#pragma once

#include "platform/log.hpp"
#include "ui/progress_bar.hpp"

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::ui {

// The name of the program's own logger (also the default logger).
inline constexpr const char* k_logger_name = platform::k_program_log_name;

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

// Where records go: written to a file descriptor (standard error), or, while a progress bar is
// attached and drawn, printed above it, so that a record never lands inside the bar's line.
// The level in each record is coloured when `colour`.
class RecordSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    RecordSink(int fd, bool colour);
    // Prints the records above `bar` from now on; nullptr writes them to the descriptor again.
    // The bar must stay alive until it is detached.
    void attach(ProgressBar* bar);

  protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

  private:
    const int m_fd;
    const bool m_colour;
    ProgressBar* m_bar = nullptr;
};

// Installs the program's logger on standard error, reading the two variables now, and gives the
// components' loggers (platform/log.hpp) the same destination. A filter is a comma-separated list
// of levels ("debug") and logger=level pairs ("http=trace"). Call once, before any task is
// spawned.
void init_logger(const LoggerEnv& env);

// While alive, the records of every logger are printed above `bar` (when it is drawn), rather
// than written across its line.
class RecordsAboveBar {
  public:
    explicit RecordsAboveBar(ProgressBar& bar);
    ~RecordsAboveBar();
    RecordsAboveBar(const RecordsAboveBar&) = delete;
    RecordsAboveBar& operator=(const RecordsAboveBar&) = delete;
};

} // namespace velmora::ui
