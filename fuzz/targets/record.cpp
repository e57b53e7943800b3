// One record reader of the services (its document type, of velmora::net, chosen at build time
// by VELMORA_FUZZ_DOCUMENT) on arbitrary bytes. Both readers follow the same rules of well-formed
// JSON, so a body that a record reader accepts must also be accepted by the whole-document reader.

#include "fuzz_support.hpp"

#include "net/records/records.hpp"
#include "json/parse_value.hpp"

#include <cstdint>

#ifndef VELMORA_FUZZ_DOCUMENT
#error "VELMORA_FUZZ_DOCUMENT names the document type under test"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velmora::fuzz::fuzz_check;
    const std::string_view body = velmora::fuzz::as_text(data, size);
    using namespace velmora::net;
    const auto parsed = parse_document<VELMORA_FUZZ_DOCUMENT>(body);
    if (!parsed) {
        const auto& error = parsed.error();
        fuzz_check(!error.message.empty(), "a reading failure has a message");
        fuzz_check(error.line == 0 || error.column >= 1, "a failure position has a column");
        fuzz_check(error.line <= size + 1, "a failure position lies within the body");
        return 0;
    }
    fuzz_check(velmora::json::parse_value(body).has_value(),
               "a body read as a record is well-formed JSON");
    return 0;
}
