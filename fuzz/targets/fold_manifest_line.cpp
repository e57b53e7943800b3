// Folding manifest lines on arbitrary text. For well-formed UTF-8 without carriage returns the
// folds can be found again: every physical line but the last holds exactly 72 characters
// (counting the leading space of a continuation), the last fewer, and taking the folds out gives
// the input back.

#include "fuzz_support.hpp"

#include "actions/server/jar_manifest.hpp"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velmora::fuzz::fuzz_check;
    const std::string_view line = velmora::fuzz::as_text(data, size);
    const std::string folded = velmora::actions::server::fold_manifest_line(line);
    fuzz_check(folded.size() >= line.size(), "folding only adds");
    if (!velmora::fuzz::is_strict_utf8(line) || line.find('\r') != std::string_view::npos) {
        return 0;
    }
    std::vector<std::string_view> physical;
    std::string_view rest = folded;
    for (;;) {
        const auto end = rest.find("\r\n");
        physical.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 2);
    }
    std::string unfolded;
    for (std::size_t i = 0; i < physical.size(); ++i) {
        std::string_view content = physical[i];
        const std::size_t characters = velmora::fuzz::count_scalars(content);
        if (i + 1 < physical.size()) {
            fuzz_check(characters == 72, "a folded physical line holds 72 characters",
                       std::string(content));
        } else {
            fuzz_check(characters < 72, "the last physical line holds fewer than 72 characters",
                       std::string(content));
        }
        if (i > 0) {
            fuzz_check(content.starts_with(' '), "a continuation line begins with a space");
            content.remove_prefix(1);
            // A fold right after a space carries one more space.
            if (physical[i - 1].ends_with(' ')) {
                fuzz_check(content.starts_with(' '), "a fold after a space carries a second space");
                content.remove_prefix(1);
            }
        }
        unfolded += content;
    }
    fuzz_check(unfolded == line, "taking the folds out gives the line back", folded);
    return 0;
}
