/*
 * Draws a one-line text progress bar on a file descriptor. set_style parses a template into
 * literal, wide-bar, percent, position and length segments, and render_locked lays them out to the
 * terminal width. The wide bar is filled by the position-to-length fraction. m_mutex guards all
 * state. Position changes redraw at most every 50 ms, an optional ticker thread redraws on its
 * interval, and print_above writes text above the bar and then redraws it. Off a terminal nothing
 * is drawn; with TERM=dumb, colours are left out and lines are cleared with spaces.
 */
#include "ui/progress_bar.hpp"

#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/os_error.hpp"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

namespace velmora::ui {

namespace {

constexpr std::size_t k_default_width = 80;
// Redraws caused by position changes come at most this often; the steady tick adds its own.
constexpr std::chrono::milliseconds k_min_draw_interval{50};
constexpr std::string_view k_clear_line = "\r\x1b[2K";
constexpr std::string_view k_reset = "\x1b[0m";

// An unknown or empty name gives the empty string, which render_locked treats as no colour.
std::string colour_code(std::string_view name) {
    static const std::map<std::string_view, std::string_view> codes{
        {"black", "30"}, {"red", "31"},     {"green", "32"}, {"yellow", "33"},
        {"blue", "34"},  {"magenta", "35"}, {"cyan", "36"},  {"white", "37"}};
    auto found = codes.find(name);
    return found == codes.end() ? std::string() : "\x1b[" + std::string(found->second) + "m";
}

// The length of the escape sequence (CSI) that starts at `at` in `text`, 0 when none does.
std::size_t escape_length(std::string_view text, std::size_t at) {
    // Only ESC followed by '[' counts; a lone ESC at the end, or one followed by anything else, is
    // an ordinary character.
    if (at + 1 >= text.size() || text[at] != '\x1b' || text[at + 1] != '[') {
        return 0;
    }
    std::size_t end = at + 2;
    // Skips bytes up to the first final byte in 0x40..0x7E, so "\x1b[32m" has length 5. An
    // unterminated sequence runs to the end of the text.
    while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) {
        ++end;
    }
    return std::min(end + 1, text.size()) - at;
}

// The length of the UTF-8 character that starts at `at` in `text`.
std::size_t character_length(std::string_view text, std::size_t at) {
    // Takes the byte at `at` plus every continuation byte (10xxxxxx) after it, without checking
    // the first byte; "é" (0xC3 0xA9) gives 2.
    std::size_t length = 1;
    while (at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

// Used for progress_chars, so a multi-byte character fills one bar cell.
std::vector<std::string> split_chars(std::string_view text) {
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = character_length(text, i);
        chars.emplace_back(text.substr(i, length));
        i += length;
    }
    return chars;
}

// The columns `text` takes on the terminal: one per character, none for escape sequences.
std::size_t columns(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t escape = escape_length(text, i); escape > 0) {
            i += escape;
            continue;
        }
        i += character_length(text, i);
        ++count;
    }
    return count;
}

// The first `width` columns of `line`; escape sequences are kept but not counted. A colour still
// switched on where the line is cut is reset, so nothing after the bar takes it on.
std::string cut_to_width(std::string_view line, std::size_t width) {
    std::string out;
    std::size_t used = 0;
    bool coloured = false;
    for (std::size_t i = 0; i < line.size();) {
        if (const std::size_t escape = escape_length(line, i); escape > 0) {
            const std::string_view sequence = line.substr(i, escape);
            // Only SGR sequences (ending in 'm') change the colour state: either reset form turns
            // it off, and any other SGR turns it on.
            if (sequence.ends_with('m')) {
                coloured = sequence != k_reset && sequence != "\x1b[m";
            }
            out += sequence;
            i += escape;
            continue;
        }
        const std::size_t length = character_length(line, i);
        // The cut happens only when one more character would exceed the width, so escape sequences
        // right after the last kept character are still copied.
        if (used == width) {
            if (coloured) {
                out += k_reset;
            }
            return out;
        }
        out += line.substr(i, length);
        ++used;
        i += length;
    }
    return out;
}

std::string repeat(const std::string& piece, std::size_t count) {
    std::string out;
    // Reserves the final size once, since `count` copies of `piece` are appended.
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

} // namespace

ProgressBar::ProgressBar(std::uint64_t length, int fd)
    : m_length(length), m_fd(fd), m_terminal(platform::is_terminal(fd)),
      m_dumb(m_terminal && platform::environment_variable("TERM") == "dumb") {
    // Installs the default style, so segments and chars exist before any other set_style call.
    set_style(ProgressStyle{});
}

ProgressBar::~ProgressBar() {
    stop_ticker();
}

void ProgressBar::set_style(const ProgressStyle& style) {
    std::vector<Segment> segments;
    std::string_view rest = style.template_text;
    while (!rest.empty()) {
        const std::size_t open = rest.find('{');
        // '}' is searched for only after the '{'; without a complete pair, the rest of the
        // template becomes one literal.
        const std::size_t close = open == std::string_view::npos ? open : rest.find('}', open);
        if (open == std::string_view::npos || close == std::string_view::npos) {
            segments.push_back(Segment{Segment::Kind::Literal, std::string(rest), {}, {}});
            break;
        }
        if (open > 0) {
            segments.push_back(
                Segment{Segment::Kind::Literal, std::string(rest.substr(0, open)), {}, {}});
        }
        const std::string_view field = rest.substr(open + 1, close - open - 1);
        // The key is the part before ':', for example "wide_bar" in "wide_bar:.green/cyan".
        const std::string_view key = field.substr(0, field.find(':'));
        Segment segment;
        if (key == "wide_bar") {
            segment.kind = Segment::Kind::WideBar;
            if (const std::size_t colon = field.find(':'); colon != std::string_view::npos) {
                std::string_view colours = field.substr(colon + 1);
                // The leading '.' is optional. "green/cyan" sets the done colour to green and the
                // rest colour to cyan; a single name sets only the done colour.
                if (colours.starts_with('.')) {
                    colours.remove_prefix(1);
                }
                const std::size_t slash = colours.find('/');
                segment.done_colour = colour_code(colours.substr(0, slash));
                if (slash != std::string_view::npos) {
                    segment.rest_colour = colour_code(colours.substr(slash + 1));
                }
            }
        } else if (key == "percent") {
            segment.kind = Segment::Kind::Percent;
        } else if (key == "pos") {
            segment.kind = Segment::Kind::Position;
        } else if (key == "len") {
            segment.kind = Segment::Kind::Length;
        } else {
            // An unknown field keeps its text with the braces, so "{eta}" comes out as written.
            segment.text = std::string(rest.substr(open, close - open + 1));
        }
        segments.push_back(std::move(segment));
        rest.remove_prefix(close + 1);
    }
    auto chars = split_chars(style.progress_chars);
    // Fewer than two characters cannot give both a done cell and a rest cell, so the default pair
    // is used instead.
    if (chars.size() < 2) {
        chars = {"#", "-"};
    }
    // Parsing happens outside the lock and only the swap is guarded, so a concurrent draw sees
    // either the whole old style or the whole new one.
    std::lock_guard lock(m_mutex);
    m_segments = std::move(segments);
    m_chars = std::move(chars);
}

Result<void> ProgressBar::enable_steady_tick(std::chrono::milliseconds interval) {
    // Off a terminal no thread is started, and a call while the ticker already exists does
    // nothing; both count as success.
    if (!m_terminal || m_ticker.joinable()) {
        return {};
    }
    try {
        m_ticker = std::thread([this, interval] {
            std::unique_lock lock(m_mutex);
            while (!m_stopping && !m_finished) {
                // The wait is the tick's interval, woken early only to stop.
                if (m_wake.wait_for(lock, interval, [this] { return m_stopping || m_finished; })) {
                    break;
                }
                draw_locked();
            }
        });
    } catch (const std::system_error& error) {
        // std::thread reports a failure to start as std::system_error, whose code is turned into
        // the message.
        return fail("Could not start the progress bar's thread: " +
                    platform::os_error_message(error.code()));
    }
    return {};
}

void ProgressBar::set_position(std::uint64_t position) {
    std::lock_guard lock(m_mutex);
    m_position = position;
    const auto now = std::chrono::steady_clock::now();
    // The first position always draws; later ones draw only once 50 ms have passed since any draw,
    // including a tick or print_above. A skipped position shows at the next draw.
    if (!m_last_draw || now - *m_last_draw >= k_min_draw_interval) {
        draw_locked();
    }
}

void ProgressBar::println(std::string_view text) {
    print_above(text);
}

bool ProgressBar::print_above(std::string_view text) {
    // Returns false off a terminal and after finishing, so callers such as the record sink can
    // write the text themselves.
    if (!m_terminal) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_finished) {
        return false;
    }
    // The bar's line is cleared first, so the text starts at column 0 over it.
    std::string out = clear_line_locked();
    // Lines as text readers count them: a final line feed ends the last line, "\r\n" counts
    // as one break.
    while (!text.empty()) {
        // For example "a\r\nb\n" writes "a\n" then "b\n", while "a\n\nb" keeps its empty middle
        // line and ends "b\n".
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        out += line;
        out += '\n';
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    // The bar is redrawn below the text, and this counts as a draw for the 50 ms throttle.
    const std::string line = render_locked(terminal_width());
    out += line;
    write_all(out);
    m_visible = true;
    m_drawn_columns = columns(line);
    m_last_draw = std::chrono::steady_clock::now();
    return true;
}

void ProgressBar::finish_and_clear() {
    {
        std::lock_guard lock(m_mutex);
        // A second call, or one after abandon, returns here without reaching stop_ticker; the
        // destructor stops the ticker then.
        if (m_finished) {
            return;
        }
        m_finished = true;
        if (m_terminal && m_visible) {
            write_all(clear_line_locked());
            m_visible = false;
        }
    }
    // Joined outside the lock, because the ticker needs m_mutex to notice the stop.
    stop_ticker();
}

std::uint64_t ProgressBar::position() const {
    std::lock_guard lock(m_mutex);
    return m_position;
}

std::string ProgressBar::render(std::size_t width) const {
    std::lock_guard lock(m_mutex);
    return render_locked(width);
}

std::string ProgressBar::render_locked(std::size_t width) const {
    // A zero length counts as complete, and positions past the length are capped at a full bar.
    const double fraction =
        m_length == 0
            ? 1.0
            : std::min(1.0, static_cast<double>(m_position) / static_cast<double>(m_length));
    std::vector<std::string> texts(m_segments.size());
    std::size_t fixed = 0;
    std::size_t bars = 0;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const Segment& segment = m_segments[i];
        switch (segment.kind) {
        case Segment::Kind::Literal:
            texts[i] = segment.text;
            break;
        case Segment::Kind::Percent:
            texts[i] = std::to_string(percent_locked());
            break;
        case Segment::Kind::Position:
            texts[i] = std::to_string(m_position);
            break;
        case Segment::Kind::Length:
            texts[i] = std::to_string(m_length);
            break;
        case Segment::Kind::WideBar:
            // Bars take no fixed columns; they share whatever the other segments leave.
            ++bars;
            continue;
        }
        fixed += columns(texts[i]);
    }
    // With width 80, 10 fixed columns and one bar, the bar gets 70 cells, and two bars would get
    // 35 each. Fixed text at or above the width leaves 0.
    const std::size_t bar_width = bars == 0 || fixed >= width ? 0 : (width - fixed) / bars;
    // Truncated: position 57 of 100 over 70 cells gives 39.9, so done is 39.
    const std::size_t done = static_cast<std::size_t>(fraction * static_cast<double>(bar_width));
    // The head is drawn only when there is some progress, the bar is not full and at least three
    // chars exist. done plus head never exceeds bar_width, so `remaining` cannot underflow.
    const std::size_t head = fraction > 0.0 && done < bar_width && m_chars.size() > 2 ? 1 : 0;
    const std::size_t remaining = bar_width - done - head;

    std::string line;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const Segment& segment = m_segments[i];
        if (segment.kind != Segment::Kind::WideBar) {
            line += texts[i];
            continue;
        }
        // The first char fills the done cells and the last char the rest; with exactly two chars
        // m_chars[1] is the rest char, which is why the head needs three.
        std::string done_part = repeat(m_chars.front(), done) + (head == 1 ? m_chars[1] : "");
        std::string rest_part = repeat(m_chars.back(), remaining);
        // Colours are dropped on a dumb terminal, and each coloured part is closed by its own
        // reset.
        const bool coloured = !m_dumb;
        if (!done_part.empty()) {
            line += !coloured || segment.done_colour.empty()
                        ? done_part
                        : segment.done_colour + done_part + std::string(k_reset);
        }
        if (!rest_part.empty()) {
            line += !coloured || segment.rest_colour.empty()
                        ? rest_part
                        : segment.rest_colour + rest_part + std::string(k_reset);
        }
    }
    // When the fixed text alone is wider than the terminal the bar has no cells left; a line
    // still too wide would wrap, and every redraw would then leave a line behind.
    return cut_to_width(line, width);
}

unsigned ProgressBar::percent_locked() const {
    // Zero length, or a position at or past the length, reads as 100.
    if (m_length == 0 || m_position >= m_length) {
        return 100;
    }
    // In whole numbers: as a double, 57 / 100 * 100 is 56.99...
    __extension__ typedef unsigned __int128 Wide;
    // The 128-bit product cannot overflow for any 64-bit position, and integer division truncates,
    // so 57 of 100 gives exactly 57.
    return static_cast<unsigned>(Wide{m_position} * 100 / m_length);
}

// Used by run_install's interrupt cleanup. Unlike finish_and_clear, it neither notifies nor joins
// the ticker, which leaves at its next timeout because its predicate then holds.
void ProgressBar::abandon() {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    if (m_terminal && m_visible) {
        write_all(clear_line_locked());
        m_visible = false;
    }
}

void ProgressBar::draw_locked() {
    // Runs with m_mutex already held, from set_position and from the ticker.
    if (!m_terminal || m_finished) {
        return;
    }
    const std::string line = render_locked(terminal_width());
    // The clear and the redraw go out in one write, so the line is replaced in one piece.
    write_all(clear_line_locked() + line);
    m_visible = true;
    m_drawn_columns = columns(line);
    m_last_draw = std::chrono::steady_clock::now();
}

std::string ProgressBar::clear_line_locked() const {
    // On other terminals the clear-line sequence erases whatever was drawn.
    if (!m_dumb) {
        return std::string(k_clear_line);
    }
    // Spaces over what was drawn, and back to the line's start.
    std::string out = "\r";
    // m_drawn_columns is the column count of the last drawn line, escapes excluded, so exactly
    // that many spaces cover it.
    if (m_visible && m_drawn_columns > 0) {
        out += std::string(m_drawn_columns, ' ');
        out += '\r';
    }
    return out;
}

void ProgressBar::write_all(std::string_view bytes) const {
    // A display that cannot be written is not worth failing the run for.
    platform::write_all(m_fd, bytes);
}

std::size_t ProgressBar::terminal_width() const {
    // Falls back to 80 columns when the width of the descriptor cannot be read.
    return platform::terminal_columns(m_fd).value_or(k_default_width);
}

void ProgressBar::stop_ticker() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so the ticker cannot miss it between checking its predicate and
        // going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Never joins from the ticker thread itself, which std::thread::join does not allow; a ticker
    // that never started is not joinable.
    if (m_ticker.joinable() && m_ticker.get_id() != std::this_thread::get_id()) {
        m_ticker.join();
    }
}

} // namespace velmora::ui
