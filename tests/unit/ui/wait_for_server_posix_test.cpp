/*
 * Checks that wait_for_server returns a child's exit code, and that waiting again on the
 * already-reaped child prints the OS error to stderr and returns 1.
 */
#include "platform/process.hpp"
#include "ui/run_cli.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::ui {
namespace {

TEST(WaitForServerTest, AFailedWaitSaysSoAndGivesOne) {
    auto child = platform::ChildProcess::start("/bin/sh", {"-c", "exit 5"}, {});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(wait_for_server(*child), 5);
    ::testing::internal::CaptureStderr();
    const int status = wait_for_server(*child);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "Failed waiting for the server: No child processes (os error 10)\n");
}

} // namespace
} // namespace velmora::ui
