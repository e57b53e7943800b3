// Reading a manifest attribute from arbitrary jar bytes on disk: damaged archives, entries and
// text must all end in a failure message or a value, and a value is one trimmed line.

#include "fuzz_support.hpp"

#include "actions/server/jar_manifest.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velmora::fuzz::fuzz_check;
    const auto jar = velmora::fuzz::scratch_dir() / "input.jar";
    velmora::fuzz::write_bytes(jar, velmora::fuzz::as_text(data, size));
    for (const char* attribute : {"Main-Class", "Minecraft-Version"}) {
        const auto value = velmora::actions::server::read_manifest_attribute(jar, attribute);
        if (!value) {
            fuzz_check(!value.error().empty(), "a failure has a message");
            continue;
        }
        fuzz_check(value->find('\n') == std::string::npos, "a value never spans lines", *value);
        fuzz_check(velmora::fuzz::is_strict_utf8(*value), "a value is UTF-8 text", *value);
        const std::string_view white_space = " \t\n\f\r";
        fuzz_check(value->empty() || (white_space.find(value->front()) == std::string::npos &&
                                      white_space.find(value->back()) == std::string::npos),
                   "a value has no surrounding white space", *value);
    }
    return 0;
}
