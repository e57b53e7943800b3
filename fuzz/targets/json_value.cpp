// The whole-document JSON reader on arbitrary bytes. A value it accepts must survive the writer
// and a second reading unchanged: the writer refuses what the reader should have refused (bad
// UTF-8 in strings), and a lossy reading shows up as a different value.

#include "fuzz_support.hpp"

#include "json/parse_value.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velmora::fuzz::fuzz_check;
    const auto parsed = velmora::json::parse_value(velmora::fuzz::as_text(data, size));
    if (!parsed) {
        fuzz_check(!parsed.error().message.empty(), "a reading failure has a message");
        return 0;
    }
    std::string written;
    try {
        written = parsed->dump();
    } catch (const nlohmann::json::exception& error) {
        fuzz_check(false, "an accepted value can be written", error.what());
    }
    const auto again = velmora::json::parse_value(written);
    fuzz_check(again.has_value(), "the written form of an accepted value reads again", written);
    fuzz_check(*again == *parsed, "the written form reads back as the same value", written);
    return 0;
}
