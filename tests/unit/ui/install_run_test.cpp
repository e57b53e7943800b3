/*
 * Tests the install progress path. position_for maps a progress fraction to a bar position.
 * run_install_with runs a task on a runtime::Runtime and shows each ProgressMessage the task sends
 * on a ProgressDisplay. RecordingDisplay logs every display call as text, so each test compares
 * the exact sequence: position 0, then a print when the message has text and a position for every
 * message, then a clear before the outcome is returned. The loop tests run with one worker and
 * with four, so the order has to hold regardless of threading.
 */
#include "ui/install_run.hpp"

#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora::ui {
namespace {

struct PositionCase {
    float fraction;
    std::uint64_t position;
};

class PositionForTest : public ::testing::TestWithParam<PositionCase> {};

// Expected positions are the fraction times 100, truncated. 0.999 gives 99 and 0.004 gives 0.
// Negative values, -0 and NaN give 0, and products beyond 64 bits give the maximum. 0.65F lies
// just below 0.65, but its float product with 100 rounds to exactly 65; a double product would
// truncate to 64.
TEST_P(PositionForTest, TruncatesTheFloatProductAndSaturates) {
    EXPECT_EQ(position_for(GetParam().fraction), GetParam().position)
        << "fraction " << GetParam().fraction;
}

// Expected position for fractions whose product exceeds the 64-bit range.
constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();

// 1.0e18 times 100 is about 1e20, beyond the 64-bit maximum of about 1.8e19. 2^56 times 100 is
// exact in float and fits, so it gives 7205759403792793600.
INSTANTIATE_TEST_SUITE_P(
    Table, PositionForTest,
    ::testing::Values(PositionCase{0.1F, 10}, PositionCase{0.2F, 20}, PositionCase{0.4F, 40},
                      PositionCase{0.6F, 60}, PositionCase{0.65F, 65}, PositionCase{0.8F, 80},
                      PositionCase{0.95F, 95}, PositionCase{1.0F, 100}, PositionCase{0.0F, 0},
                      PositionCase{-0.0F, 0}, PositionCase{0.999F, 99}, PositionCase{0.004F, 0},
                      PositionCase{-0.5F, 0}, PositionCase{std::nanf(""), 0},
                      PositionCase{std::numeric_limits<float>::infinity(), k_max},
                      PositionCase{-std::numeric_limits<float>::infinity(), 0},
                      PositionCase{1.0e18F, k_max}, PositionCase{0x1p56F, 7205759403792793600ULL}));

// Records what the loop does to the display, in order.
class RecordingDisplay final : public ProgressDisplay {
  public:
    // Stores the text unchanged, so any escaping seen in the events was done by the loop.
    void println(std::string_view text) override { events.push_back("print " + std::string(text)); }
    void set_position(std::uint64_t position) override {
        events.push_back("position " + std::to_string(position));
    }
    void finish_and_clear() override { events.emplace_back("clear"); }

    std::vector<std::string> events;
};

struct LoopCase {
    std::string name;
    std::vector<actions::ProgressMessage> messages;
    CommandOutcome outcome;
    std::vector<std::string> events;
};

class MessageLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(MessageLoopTest, ShowsEveryMessageInOrderThenClearsAndReturnsTheOutcome) {
    const LoopCase& c = GetParam();
    // Each worker count gets a fresh runtime and a fresh display, so the events of one run never
    // mix with the other.
    for (std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
        runtime::Runtime runtime(workers);
        RecordingDisplay display;
        install::ClientArgs arguments;
        arguments.common.minecraft_version = "1.20.1";
        std::string seen_version;
        // The task receives the request by value and a sender, and whatever it returns is the
        // outcome the loop must hand back.
        const CommandOutcome outcome = run_install_with(
            std::move(arguments),
            [&](install::InstallRequest received, actions::ProgressSender sender) {
                seen_version =
                    std::get<install::ClientArgs>(received).common.minecraft_version.value_or("");
                for (const auto& message : c.messages) {
                    sender.send(message);
                }
                return c.outcome;
            },
            display);
        EXPECT_EQ(outcome, c.outcome) << workers << " workers";
        EXPECT_EQ(display.events, c.events) << workers << " workers";
        EXPECT_EQ(seen_version, "1.20.1");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageLoopTest,
    ::testing::Values(
        LoopCase{"NoMessage",
                 {},
                 CommandOutcome::success(Report::Installation),
                 {"position 0", "clear"}},
        LoopCase{"EmptyTextOnlyMoves",
                 {{0.5F, ""}},
                 CommandOutcome::success(Report::Nothing),
                 {"position 0", "position 50", "clear"}},
        LoopCase{"TwoLinesPrintedThenMoved",
                 {{0.1F, "first\nsecond"}},
                 CommandOutcome::success(Report::Installation),
                 {"position 0", "print first\nsecond", "position 10", "clear"}},
        LoopCase{"ControlCharactersEscapedLinesKept",
                 {{0.1F, "a\x1b]0;t\x07\u009b2J\tb\r\nc"}},
                 CommandOutcome::success(Report::Installation),
                 {"position 0", "print a\\u{1b}]0;t\\u{7}\\u{9b}2J\tb\\u{d}\nc", "position 10",
                  "clear"}},
        LoopCase{"ClientFractionsAndBackToZero",
                 {{0.2F, "a"}, {0.4F, "b"}, {0.6F, "c"}, {0.8F, "d"}, {1.0F, "e"}, {0.0F, "again"}},
                 CommandOutcome::success(Report::Installation),
                 {"position 0", "print a", "position 20", "print b", "position 40", "print c",
                  "position 60", "print d", "position 80", "print e", "position 100", "print again",
                  "position 0", "clear"}},
        LoopCase{"FailureReturnedUnchanged",
                 {{0.0F, "Not installing Zarn."}},
                 CommandOutcome::failure("first\nsecond"),
                 {"position 0", "print Not installing Zarn.", "position 0", "clear"}}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

// 2000 messages are queued faster than the loop shows them. Each must still be printed in order
// before the clear.
TEST(MessageLoopTest, ManyQueuedMessagesAreAllShownBeforeTheClear) {
    runtime::Runtime runtime(2);
    RecordingDisplay display;
    constexpr int k_count = 2000;
    const CommandOutcome outcome = run_install_with(
        install::ClientArgs{},
        [](install::InstallRequest, actions::ProgressSender sender) {
            for (int i = 0; i < k_count; ++i) {
                sender.send(actions::ProgressMessage{static_cast<float>(i % 101) / 100.0F,
                                                     "line " + std::to_string(i)});
            }
            return CommandOutcome::success(Report::Installation);
        },
        display);
    EXPECT_EQ(outcome, CommandOutcome::success(Report::Installation));
    // The count is 2 + 2 × 2000: the leading position 0, a print and a position per message, and
    // the clear.
    ASSERT_EQ(display.events.size(), 2U + 2U * k_count);
    for (int i = 0; i < k_count; ++i) {
        ASSERT_EQ(display.events[1 + 2 * i], "print line " + std::to_string(i));
    }
    EXPECT_EQ(display.events.back(), "clear");
}

// The task throws instead of returning. The loop still shows what was sent, clears, and then
// builds a failure that includes the exception message.
TEST(MessageLoopTest, ATaskThatEndsWithoutAnOutcomeGivesAFailureAfterTheClear) {
    runtime::Runtime runtime(1);
    RecordingDisplay display;
    const CommandOutcome outcome = run_install_with(
        install::ClientArgs{},
        [](install::InstallRequest, actions::ProgressSender sender) -> CommandOutcome {
            sender.send(actions::ProgressMessage{0.3F, "working"});
            throw std::runtime_error("boom");
        },
        display);
    // The text after the fixed prefix is the exception's message.
    EXPECT_EQ(outcome, CommandOutcome::failure(
                           "The installation task ended abnormally: task panicked: boom"));
    EXPECT_EQ(display.events,
              (std::vector<std::string>{"position 0", "print working", "position 30", "clear"}));
}

} // namespace
} // namespace velmora::ui
