/*
 * Tests RecordSink, the spdlog sink that writes each record as one line to a file descriptor. It
 * colours the level only when asked to and escapes control characters inside the record. When a
 * drawn ProgressBar is attached, the sink hands its lines to that bar. Records go into
 * non-blocking pipes that each test drains after logging. A pseudo terminal gives the bar a
 * terminal to draw on.
 */
#include "ui/logging.hpp"

#include "support/pseudo_terminal.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

namespace velmora::ui {
namespace {

using testing::PseudoTerminal;

// What the bar writes before each redraw of its line.
const std::string k_clear = "\r\x1b[2K";

// A pipe whose read end the test drains without blocking.
class Pipe {
  public:
    // The read end is non-blocking, so drain's read returns -1 on an empty pipe instead of waiting
    // for more data.
    Pipe() {
        if (::pipe2(m_ends.data(), O_NONBLOCK) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
    }
    ~Pipe() {
        ::close(m_ends[0]);
        ::close(m_ends[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int write_end() const { return m_ends[1]; }

    // Everything written so far (writes to a pipe are complete when they return).
    std::string drain() {
        std::string read;
        char buffer[4096];
        ssize_t count = 0;
        // The loop stops at end of file or at the first read that fails, which includes an empty
        // non-blocking pipe.
        while ((count = ::read(m_ends[0], buffer, sizeof buffer)) > 0) {
            read.append(buffer, static_cast<std::size_t>(count));
        }
        return read;
    }

  private:
    std::array<int, 2> m_ends{-1, -1};
};

// A logger writing "{level} {text}" into a RecordSink, the level marked for colouring.
struct SinkAndLogger {
    // %^ and %$ mark the level as the coloured range. The trace level lets debug and trace records
    // through.
    SinkAndLogger(int fd, bool colour)
        : sink(std::make_shared<RecordSink>(fd, colour)), logger("test", sink) {
        sink->set_pattern("%^%l%$ %v");
        logger.set_level(spdlog::level::trace);
    }
    // sink is declared before logger because members are built in declaration order and logger is
    // built from sink.
    std::shared_ptr<RecordSink> sink;
    spdlog::logger logger;
};

// Without colour the pattern gives plain "level text". With colour the level is wrapped in a
// colour sequence and a reset, and debug and trace each get their own colour.
TEST(RecordSinkTest, WritesEachRecordAsALineColouringTheLevelOnlyWhenAsked) {
    Pipe plain_pipe;
    SinkAndLogger plain(plain_pipe.write_end(), false);
    plain.logger.debug("GET {} -> {}", "https://a/b", 200);
    plain.logger.warn("second");
    EXPECT_EQ(plain_pipe.drain(), "debug GET https://a/b -> 200\nwarning second\n");

    Pipe coloured_pipe;
    SinkAndLogger coloured(coloured_pipe.write_end(), true);
    coloured.logger.debug("one");
    coloured.logger.trace("two");
    EXPECT_EQ(coloured_pipe.drain(), "\x1b[36mdebug\x1b[m one\n\x1b[37mtrace\x1b[m two\n");
}

TEST(RecordSinkTest, EscapesTheControlCharactersOfARecordButKeepsItsOwnColours) {
    Pipe pipe;
    SinkAndLogger coloured(pipe.write_end(), true);
    coloured.logger.debug("GET {} -> failed: {}", "https://a/\x1b]0;t\x07\u009b2J\u00e9",
                          "body:\n\tx\r");
    EXPECT_EQ(pipe.drain(), "\x1b[36mdebug\x1b[m GET https://a/\\u{1b}]0;t\\u{7}\\u{9b}2J\u00e9 -> "
                            "failed: body:\n\tx\\u{d}\n");
}

TEST(RecordSinkTest, WhileABarIsDrawnRecordsArePrintedAboveIt) {
    const testing::ScopedEnv term("TERM", "xterm");
    PseudoTerminal terminal;
    ProgressBar bar(100, terminal.slave());
    bar.set_style(ProgressStyle{"[{wide_bar}] [{percent}%] ", "#>-"});
    bar.set_position(40);
    Pipe pipe;
    SinkAndLogger records(pipe.write_end(), false);

    // While the sink is attached to a drawn bar, a record clears the bar's line, is printed on the
    // terminal and is followed by a redraw. After attach(nullptr), records go to the pipe again.
    records.sink->attach(&bar);
    records.logger.debug("above the bar");
    records.sink->attach(nullptr);
    records.logger.debug("after it");

    const std::string line = bar.render(40);
    const std::string expected = k_clear + line + k_clear + "debug above the bar\n" + line;
    EXPECT_EQ(terminal.read_until(
                  [&](const std::string& read) { return read.size() >= expected.size(); }),
              expected);
    EXPECT_EQ(pipe.drain(), "debug after it\n");
}

// A bar writing to a pipe is never drawn, and a finished bar no longer takes lines, so in both
// cases records stay on the sink's own descriptor.
TEST(RecordSinkTest, ABarThatIsNotDrawnOrIsFinishedLeavesTheRecordsOnTheDescriptor) {
    Pipe not_a_terminal;
    ProgressBar hidden(100, not_a_terminal.write_end());
    PseudoTerminal terminal;
    ProgressBar finished(100, terminal.slave());
    finished.finish_and_clear();

    for (ProgressBar* bar : {&hidden, &finished}) {
        Pipe pipe;
        SinkAndLogger records(pipe.write_end(), false);
        records.sink->attach(bar);
        records.logger.info("kept");
        EXPECT_EQ(pipe.drain(), "info kept\n");
    }
    // The hidden bar printed nothing onto its own pipe.
    EXPECT_EQ(not_a_terminal.drain(), "");
}

} // namespace
} // namespace velmora::ui
