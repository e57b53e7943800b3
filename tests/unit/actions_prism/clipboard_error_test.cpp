/*
 * Checks that clipboard_copy_error passes success through and turns every failure reason, even an
 * empty one, into the one translated message, whose English text is pinned here.
 */
#include "actions/prism_pack/clipboard_error.hpp"

#include "translations/translate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::actions::prism_pack {
namespace {

TEST(ClipboardCopyErrorTest, AnyFailureBecomesTheTranslatedMessage) {
    // An empty argument means the copy succeeded.
    EXPECT_TRUE(clipboard_copy_error({}));
    const std::string expected = translations::translate_message("mmc.error.failed_to_copy_path");
    EXPECT_EQ(expected, "Failed to copy profile path");
    for (const std::string reason :
         {"No display is available to hold the clipboard", "xclip ended with exit status 1", ""}) {
        const auto result = clipboard_copy_error(fail(reason));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), expected) << reason;
    }
}

} // namespace
} // namespace velmora::actions::prism_pack
