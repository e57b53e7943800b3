/*
 * The first wait returns the child's exit code 5, while a second wait on the same child fails,
 * printing a message and returning 1. Only the message's prefix and its trailing error-code part
 * are compared.
 */
#include "platform/process.hpp"
#include "ui/run_cli.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::ui {
namespace {

TEST(WaitForServerTest, AFailedWaitSaysSoAndGivesOne) {
    auto child = platform::ChildProcess::start("cmd", {"/c", "exit 5"}, {});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(wait_for_server(*child), 5);
    ::testing::internal::CaptureStderr();
    const int status = wait_for_server(*child);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(err.starts_with("Failed waiting for the server: ")) << err;
    EXPECT_TRUE(err.ends_with(" (os error 6)\n")) << err;
}

} // namespace
} // namespace velmora::ui
