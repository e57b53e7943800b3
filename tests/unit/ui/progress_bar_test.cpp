/*
 * Tests ProgressBar. render builds one line of a given width from a template with {wide_bar},
 * {percent} and {len} placeholders and a three-character set of fill, head and empty. The render
 * tests use descriptor -1, and the width test checks every width from 0 to 60 for exact fill and
 * for no colour left on at the end. The terminal tests read what the bar writes to a pseudo
 * terminal. With TERM=dumb the bar uses spaces instead of escape sequences, and on a pipe it is
 * not drawn and writes nothing.
 */
#include "ui/progress_bar.hpp"

#include "support/pseudo_terminal.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::ui {
namespace {

using testing::PseudoTerminal;
using testing::ScopedEnv;

// The wide bar's filled part is coloured green and the rest cyan. The characters are fill, head
// and empty, in that order.
const ProgressStyle k_style{"[{wide_bar:.green/cyan}] [{percent}%] ", "#>-"};
const std::string k_green = "\x1b[32m";
const std::string k_cyan = "\x1b[36m";
const std::string k_reset = "\x1b[0m";
const std::string k_clear = "\r\x1b[2K";

struct RenderCase {
    std::uint64_t position;
    std::size_t width;
    std::string expected;
};

class ProgressBarRenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(ProgressBarRenderTest, FillsTheWidthWithTheTemplate) {
    ProgressBar bar(100, -1);
    bar.set_style(k_style);
    bar.set_position(GetParam().position);
    EXPECT_EQ(bar.render(GetParam().width), GetParam().expected);
}

// At width 40 and 0%, "[" and "] [0%] " take 8 columns, leaving 32 for the bar. At 50% the text
// takes 9, leaving 31: 15 fill, the head and 15 empty. At 100% it takes 10, leaving 30. Positions
// past the length show as 100%. When the fixed text does not fit, the bar is empty and the line is
// cut at the width, so width 5 gives "[] [0".
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressBarRenderTest,
    ::testing::Values(RenderCase{0, 40, "[" + k_cyan + std::string(32, '-') + k_reset + "] [0%] "},
                      RenderCase{1, 20,
                                 "[" + k_green + ">" + k_reset + k_cyan + std::string(11, '-') +
                                     k_reset + "] [1%] "},
                      RenderCase{50, 40,
                                 "[" + k_green + std::string(15, '#') + ">" + k_reset + k_cyan +
                                     std::string(15, '-') + k_reset + "] [50%] "},
                      RenderCase{100, 40,
                                 "[" + k_green + std::string(30, '#') + k_reset + "] [100%] "},
                      RenderCase{std::numeric_limits<std::uint64_t>::max(), 40,
                                 "[" + k_green + std::string(30, '#') + k_reset + "] [100%] "},
                      RenderCase{0, 8, "[] [0%] "}, RenderCase{0, 5, "[] [0"},
                      RenderCase{100, 9, "[] [100%]"}, RenderCase{0, 1, "["},
                      RenderCase{0, 0, ""}));

struct PercentCase {
    std::uint64_t length;
    std::vector<std::uint64_t> positions; // empty: every position from 0 to the length
};

// gtest uses this to name the parameter in failure messages.
void PrintTo(const PercentCase& value, std::ostream* out) {
    *out << "length " << value.length;
}

// position * 100 / length in whole numbers; a bar of no length is complete.
std::string whole_percent(std::uint64_t position, std::uint64_t length) {
    // A bar of length 0 is treated as complete at any position.
    if (length == 0) {
        return "100";
    }
    // The product is computed in 128 bits so position × 100 cannot wrap, as it would at length max
    // with position max - 1. __extension__ keeps pedantic builds from flagging the nonstandard
    // type.
    __extension__ typedef unsigned __int128 Wide;
    return std::to_string(static_cast<std::uint64_t>(Wide{position} * 100 / length));
}

class ProgressBarPercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(ProgressBarPercentTest, ShowsTheWholePercentOfEachPosition) {
    const std::uint64_t length = GetParam().length;
    std::vector<std::uint64_t> positions = GetParam().positions;
    // The condition checks the parameter's list, not the local copy, which becomes non-empty after
    // the first push and would stop the loop.
    for (std::uint64_t position = 0; GetParam().positions.empty() && position <= length;
         ++position) {
        positions.push_back(position);
    }
    ProgressBar bar(length, -1);
    bar.set_style({"{percent}", "#>-"});
    for (const std::uint64_t position : positions) {
        bar.set_position(position);
        EXPECT_EQ(bar.render(80), whole_percent(position, length)) << "position " << position;
    }
}

constexpr std::uint64_t k_longest = std::numeric_limits<std::uint64_t>::max();

// Lengths 3, 7 and 1000 give fractional percents that must truncate. Length 0 shows 100 even at
// position 5. The longest length checks for overflow.
INSTANTIATE_TEST_SUITE_P(Table, ProgressBarPercentTest,
                         ::testing::Values(PercentCase{100, {}}, PercentCase{3, {}},
                                           PercentCase{7, {}}, PercentCase{1000, {}},
                                           PercentCase{0, {0, 5}},
                                           PercentCase{k_longest, {1, k_longest - 1}}));

std::size_t columns(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a multi-byte
        // character counts once. This treats every character as one column wide.
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// The colour in force at the end of `line`: the last colour switched on and not reset since.
std::string colour_left_on(const std::string& line) {
    // Each escape sequence runs from ESC [ to the next 'm', and a reset clears the tracked colour.
    std::string colour;
    for (std::size_t at = line.find("\x1b["); at != std::string::npos;
         at = line.find("\x1b[", at + 1)) {
        const std::string sequence = line.substr(at, line.find('m', at) + 1 - at);
        colour = sequence == k_reset ? "" : sequence;
    }
    return colour;
}

struct WidthCase {
    std::string name;
    std::uint64_t position;
    ProgressStyle style = k_style;
};

void PrintTo(const WidthCase& value, std::ostream* out) {
    *out << value.name << " at " << value.position;
}

class ProgressBarWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ProgressBarWidthTest, TheLineFillsEveryWidthAndNeverGoesBeyondIt) {
    ProgressBar bar(100, -1);
    bar.set_style(GetParam().style);
    bar.set_position(GetParam().position);
    for (std::size_t width = 0; width <= 60; ++width) {
        const std::string line = bar.render(width);
        const std::string shown = testing::without_escapes(line);
        EXPECT_LE(columns(shown), width) << "width " << width << ": \"" << shown << "\"";
        // Both checks run at every width: the line is never wider and is always exactly full. The
        // colour check catches a cut line whose colour would leak into later output.
        EXPECT_EQ(columns(shown), width) << "width " << width << ": \"" << shown << "\"";
        EXPECT_EQ(colour_left_on(line), "") << "width " << width << ": \"" << line << "\"";
    }
}

// The coloured-text style cuts inside a coloured span and uses multi-byte characters, so the cut
// must count characters rather than bytes and still end with a reset.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressBarWidthTest,
    ::testing::Values(WidthCase{"install bar", 0}, WidthCase{"install bar", 1},
                      WidthCase{"install bar", 50}, WidthCase{"install bar", 99},
                      WidthCase{"install bar", 100},
                      // A colour on the text that is cut, and characters of several bytes.
                      WidthCase{"coloured text",
                                40,
                                {"\x1b[31m{percent}% done\x1b[0m {wide_bar:.green/cyan}"
                                 " of {len} ✓",
                                 "█▉ "}},
                      WidthCase{"bar alone", 100, {"{wide_bar:.green/cyan}", "█▉ "}}));

// Overlapping matches count too, because each search starts one byte after the last match.
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ProgressBarTerminalTest, PrintsLinesAboveTheBarAndClearsItAtTheEnd) {
    const ScopedEnv term("TERM", "xterm");
    PseudoTerminal pty;
    ProgressBar bar(100, pty.slave());
    ASSERT_TRUE(bar.is_drawn());
    bar.set_style(k_style);
    bar.set_position(0);
    // The trailing newline of the text is not doubled.
    bar.println("first\nsecond\n");
    bar.finish_and_clear();
    bar.println("after the end");

    const std::string line = bar.render(40);
    // First comes a draw; println then clears, prints and redraws; finish_and_clear clears once
    // more. The println after finishing adds nothing.
    const std::string expected = k_clear + line + k_clear + "first\nsecond\n" + line + k_clear;
    EXPECT_EQ(
        pty.read_until([&](const std::string& read) { return read.size() >= expected.size(); }),
        expected);
}

TEST(ProgressBarTerminalTest, RedrawsSteadilyUntilFinished) {
    const ScopedEnv term("TERM", "xterm");
    PseudoTerminal pty;
    ProgressBar bar(100, pty.slave());
    bar.set_style(k_style);
    ASSERT_TRUE(bar.enable_steady_tick(std::chrono::milliseconds(100)));
    bar.set_position(30);
    const std::string drawn = k_clear + bar.render(40);
    // Only the steady tick redraws here, so the test waits until the same draw has appeared at
    // least three times.
    const std::string read =
        pty.read_until([&](const std::string& text) { return count_of(text, drawn) >= 3; });
    EXPECT_GE(count_of(read, drawn), 3U) << "the bar was not redrawn";
    bar.finish_and_clear();
}

// A dumb terminal prints escape sequences as they are: the bar draws none, and blanks its line
// with spaces.
TEST(ProgressBarTerminalTest, OnADumbTerminalTheBarUsesNoEscapeSequence) {
    // Under a dumb terminal, render leaves out the colours, and clearing overwrites the 40-column
    // line with spaces between carriage returns.
    const ScopedEnv term("TERM", "dumb");
    PseudoTerminal pty;
    ProgressBar bar(100, pty.slave());
    ASSERT_TRUE(bar.is_drawn());
    bar.set_style(k_style);
    bar.set_position(0);
    bar.println("first");
    bar.finish_and_clear();

    const std::string line = bar.render(40);
    EXPECT_EQ(line, "[" + std::string(32, '-') + "] [0%] ");
    const std::string blank = "\r" + std::string(40, ' ') + "\r";
    const std::string expected = "\r" + line + blank + "first\n" + line + blank;
    EXPECT_EQ(
        pty.read_until([&](const std::string& read) { return read.size() >= expected.size(); }),
        expected);
}

// On a pipe the bar is not drawn, yet it still tracks its position and accepts a steady tick.
TEST(ProgressBarTerminalTest, DrawsAndPrintsNothingWhenTheTargetIsNoTerminal) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    {
        ProgressBar bar(100, pipe_fds[1]);
        EXPECT_FALSE(bar.is_drawn());
        bar.set_style(k_style);
        EXPECT_TRUE(bar.enable_steady_tick(std::chrono::milliseconds(1)));
        bar.set_position(0);
        bar.println("a text");
        bar.set_position(60);
        EXPECT_EQ(bar.position(), 60U);
        bar.finish_and_clear();
    }
    ::close(pipe_fds[1]);
    // The write end is closed before reading, so the blocking read ends at end of file and proves
    // nothing was written.
    std::string written;
    char buffer[256];
    for (ssize_t count; (count = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        written.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe_fds[0]);
    EXPECT_EQ(written, "");
}

} // namespace
} // namespace velmora::ui
