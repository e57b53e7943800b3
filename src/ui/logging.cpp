/*
 * Sets up spdlog for the program. init_logger builds one RecordSink on standard error, appends it
 * to every diagnostic logger, makes the program's logger the default and applies the level filter
 * from the environment. The sink escapes each record and colours its level when enabled. While a
 * RecordsAboveBar holds a bar, the sink hands each line to the bar instead of writing it.
 * installed_sink keeps the shared sink so that RecordsAboveBar can attach and detach the bar.
 */
#include "ui/logging.hpp"

#include "platform/console.hpp"
#include "platform/plain_name.hpp"

#include <spdlog/cfg/helpers.h>
#include <spdlog/details/os.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace velmora::ui {

namespace {

// The destination installed by init_logger; none before (records are then dropped).
std::shared_ptr<RecordSink>& installed_sink() {
    static std::shared_ptr<RecordSink> sink;
    return sink;
}

std::string_view level_colour(spdlog::level::level_enum level) {
    // Indexed by spdlog level; the last entry, for off, is empty. at() throws for a level outside
    // the table.
    static constexpr std::array<std::string_view, spdlog::level::n_levels> k_colours{
        "\x1b[37m",        "\x1b[36m",        "\x1b[32m", "\x1b[33m\x1b[1m",
        "\x1b[31m\x1b[1m", "\x1b[1m\x1b[41m", ""};
    return k_colours.at(static_cast<std::size_t>(level));
}

constexpr std::string_view k_reset = "\x1b[m";

// Standard error, where the records go.
constexpr int k_stderr_fd = 2;

bool wants_colour(const char* style) {
    // An unset variable reads as "auto", and an unrecognised value falls back to Auto as well.
    switch (parse_log_style(style != nullptr ? style : "auto").value_or(LogColouring::Auto)) {
    case LogColouring::Always:
        return true;
    case LogColouring::Never:
        return false;
    case LogColouring::Auto:
        break;
    }
    // In Auto mode, colours are used only when descriptor 2 is a terminal and spdlog considers
    // that terminal colour-capable.
    return platform::is_terminal(k_stderr_fd) && spdlog::details::os::is_color_terminal();
}

} // namespace

LoggerEnv logger_env() {
    // k_logger_name is spliced into the default filter, so every logger is off except the
    // program's own, which logs at info.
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

RecordSink::RecordSink(int fd, bool colour) : m_fd(fd), m_colour(colour) {}

void RecordSink::attach(ProgressBar* bar) {
    // mutex_ is base_sink's lock, which base_sink also holds around sink_it_, so the bar cannot
    // change in the middle of a record.
    std::lock_guard lock(mutex_);
    m_bar = bar;
}

void RecordSink::sink_it_(const spdlog::details::log_msg& message) {
    // Records carry URLs, ids and failure messages from the servers: escaped as the report shows
    // a message, so a quoted body keeps its line breaks and tabs.
    const std::string payload = platform::escape_controls(
        std::string_view(message.payload.data(), message.payload.size()), "\n\t");
    // A copy carrying the escaped payload, so the formatter's colour range is computed on the text
    // that is actually written.
    spdlog::details::log_msg escaped = message;
    escaped.payload = payload;
    spdlog::memory_buf_t formatted;
    formatter_->format(escaped, formatted);
    std::string text(formatted.data(), formatted.size());
    const std::size_t start = escaped.color_range_start;
    const std::size_t end = escaped.color_range_end;
    // Colour is added only for a non-empty range that fits inside the text. The reset is inserted
    // first, because inserting the colour at `start` would shift `end`.
    if (m_colour && start < end && end <= text.size()) {
        text.insert(end, k_reset);
        text.insert(start, level_colour(message.level));
    }
    if (m_bar != nullptr) {
        std::string_view line = text;
        // print_above ends every line itself, so the formatter's trailing line feed is dropped to
        // avoid a blank line.
        if (line.ends_with('\n')) {
            line.remove_suffix(1);
        }
        // print_above returns false off a terminal or once the bar has finished; the record then
        // falls through to the descriptor.
        if (m_bar->print_above(line)) {
            return;
        }
    }
    // Diagnostics only: a closed standard error loses them.
    platform::write_all(m_fd, text);
}

void init_logger(const LoggerEnv& env) {
    try {
        auto sink = std::make_shared<RecordSink>(
            k_stderr_fd, wants_colour(std::getenv(env.style_variable.c_str())));
        // The shared sink is appended, so any sinks a logger already had stay in place.
        for (const auto& logger : platform::diagnostic_loggers()) {
            logger->sinks().push_back(sink);
            if (logger->name() == k_logger_name) {
                spdlog::set_default_logger(logger);
            } else {
                spdlog::register_logger(logger);
            }
        }
        // Stored only after every logger is set up; a throw before this point leaves no sink for
        // RecordsAboveBar to attach.
        installed_sink() = std::move(sink);
        const char* filter = std::getenv(env.filter_variable.c_str());
        // When the variable is set, it replaces the default filter entirely, even if it is empty.
        spdlog::cfg::helpers::load_levels(filter != nullptr ? std::string(filter)
                                                            : env.default_filter);
    } catch (const std::exception&) { // NOLINT(bugprone-empty-catch)
        // Logging is diagnostics only; a logger that cannot be set up leaves the run unchanged.
    }
}

RecordsAboveBar::RecordsAboveBar(ProgressBar& bar) {
    // When no sink is installed, because init_logger was not called or threw, the guard does
    // nothing.
    if (const auto& sink = installed_sink()) {
        sink->attach(&bar);
    }
}

RecordsAboveBar::~RecordsAboveBar() {
    if (const auto& sink = installed_sink()) {
        sink->attach(nullptr);
    }
}

} // namespace velmora::ui
