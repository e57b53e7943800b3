#pragma once

#include "result.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::ui {

// What the install run needs of a progress display; lets tests watch the message loop.
class ProgressDisplay {
  public:
    virtual ~ProgressDisplay() = default;
    // Prints each line of `text` on a line of its own above the display.
    virtual void println(std::string_view text) = 0;
    // Moves the display to `position` (it may go down).
    virtual void set_position(std::uint64_t position) = 0;
    // Removes the display; lines printed above it stay.
    virtual void finish_and_clear() = 0;
};

// The look of a bar: a template with "{wide_bar}" (optionally "{wide_bar:.green/cyan}": done
// part / remaining part colours), "{percent}", "{pos}" and "{len}", and the progress characters
// (done, head..., remaining), such as "#>-".
struct ProgressStyle {
    std::string template_text = "{wide_bar} {pos}/{len}";
    std::string progress_chars = "#>-";
};

// A one-line progress bar drawn on a terminal file descriptor (standard error by default).
// When the descriptor is not a terminal it draws and prints nothing. On a dumb terminal
// (TERM=dumb) it uses no escape sequence: no colour, and its line is redrawn with a carriage
// return and spaces. Thread-safe.
class ProgressBar final : public ProgressDisplay {
  public:
    // A bar of `length` steps at position 0. Nothing is drawn until the position is set.
    explicit ProgressBar(std::uint64_t length, int fd = 2);
    // Stops the redraw thread; a bar not cleared stays on the screen.
    ~ProgressBar() override;
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void set_style(const ProgressStyle& style);
    // Redraws the bar every `interval` from a thread of its own until it is finished. Failure:
    // the system refused the thread (at the process limit, say).
    Result<void> enable_steady_tick(std::chrono::milliseconds interval);

    void set_position(std::uint64_t position) override;
    void println(std::string_view text) override;
    // As println; false when nothing was printed (not a terminal, or finished), so that the
    // caller can write the text elsewhere.
    bool print_above(std::string_view text);
    void finish_and_clear() override;
    // Clears the line and draws nothing more, from any thread, without waiting for the ticker:
    // for a process that is about to exit.
    void abandon();

    std::uint64_t position() const;
    // Whether the target is a terminal, so that the bar is drawn at all.
    bool is_drawn() const { return m_terminal; }

    // The bar line for a terminal `width` columns wide, colour codes included (none on a dumb
    // terminal). It never takes more than `width` columns: text that does not fit is cut off,
    // and a colour switched on before the cut is reset.
    std::string render(std::size_t width) const;

  private:
    struct Segment {
        enum class Kind { Literal, WideBar, Percent, Position, Length } kind = Kind::Literal;
        std::string text;        // the literal
        std::string done_colour; // escape sequences of the bar's colours; empty: none
        std::string rest_colour;
    };

    std::string render_locked(std::size_t width) const;
    // The whole percent of the length reached, rounded down; 100 for a bar of no length.
    unsigned percent_locked() const;
    void draw_locked();
    // What takes the cursor to the start of the bar's line and blanks the line.
    std::string clear_line_locked() const;
    void write_all(std::string_view bytes) const;
    std::size_t terminal_width() const;
    void stop_ticker();

    const std::uint64_t m_length;
    const int m_fd;
    const bool m_terminal;
    const bool m_dumb; // a terminal that takes no escape sequence

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Segment> m_segments;
    std::vector<std::string> m_chars;
    std::uint64_t m_position = 0;
    bool m_visible = false;          // the bar line is on the screen
    std::size_t m_drawn_columns = 0; // the columns of the bar line last drawn
    bool m_finished = false;
    bool m_stopping = false;
    std::optional<std::chrono::steady_clock::time_point> m_last_draw;
    std::thread m_ticker;
};

} // namespace velmora::ui
