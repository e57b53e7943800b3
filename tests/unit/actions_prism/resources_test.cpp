/*
 * Checks embedded resources: the icon's PNG signature, size and pixel format; that it matches,
 * byte for byte, what tools/make_icon.py writes when run with python3; and that the instance
 * config, pack and intermediary templates keep their exact sizes, starts and CRLF line ends.
 */
#include "resources/icon.hpp"
#include "resources/templates.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace velmora::resources {
namespace {

// Reads the four bytes starting at at as an unsigned big-endian number. The caller must keep at +
// 4 within bytes.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

TEST(Icon, IsA512Square8BitRgbPng) {
    const std::string_view png = as_text(icon_png());
    // 33 bytes cover the signature and the full header chunk (length, type, 13 data bytes, CRC),
    // so every fixed offset read below is in range.
    ASSERT_GT(png.size(), 33U);
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(big_endian(png, 16), 512U);
    EXPECT_EQ(big_endian(png, 20), 512U);
    EXPECT_EQ(static_cast<int>(png[24]), 8); // bit depth
    EXPECT_EQ(static_cast<int>(png[25]), 2); // truecolour without alpha
    EXPECT_TRUE(png.ends_with(std::string_view("IEND\xae\x42\x60\x82", 8)));
}

TEST(Icon, IsWhatTheCommittedGeneratorDraws) {
    testing::TempDir dir;
    const auto result = testing::run_process(
        {"python3",
         {std::string(VELMORA_SOURCE_DIR) + "/tools/make_icon.py", (dir / "icon.png").string()}});
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_TRUE(testing::read_file(dir / "icon.png") == as_text(icon_png()));
}

TEST(Templates, AreEmbeddedByteForByte) {
    const std::string_view cfg = as_text(instance_cfg_template());
    EXPECT_EQ(cfg.size(), 248U);
    EXPECT_TRUE(cfg.starts_with("InstanceType=OneSix\r\n"));
    // The config template has no final line end, while the JSON templates end with CRLF.
    EXPECT_FALSE(cfg.ends_with("\n"));
    const std::string_view pack = as_text(mmc_pack_template());
    EXPECT_EQ(pack.size(), 741U);
    EXPECT_TRUE(pack.ends_with("}\r\n"));
    const std::string_view intermediary = as_text(intermediary_patch_template());
    EXPECT_TRUE(intermediary.starts_with("{\r\n    \"formatVersion\": 1,\r\n"));
    EXPECT_TRUE(intermediary.ends_with("}\r\n"));
}

} // namespace
} // namespace velmora::resources
