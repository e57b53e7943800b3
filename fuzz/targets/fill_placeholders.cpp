// Filling %{name} placeholders on arbitrary text and arguments. The input is split at NUL bytes:
// the text, then names and values in turn. Besides surviving any input, the filling must leave a
// text alone when no argument is given, and must give the text back unchanged when every value
// is its own placeholder (values are not scanned again, unknown placeholders stay).

#include "fuzz_support.hpp"

#include "translations/translate.hpp"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velmora::fuzz::fuzz_check;
    using velmora::translations::fill_placeholders;
    using velmora::translations::MessageArgs;

    std::vector<std::string_view> parts;
    std::string_view rest = velmora::fuzz::as_text(data, size);
    for (;;) {
        const auto end = rest.find('\0');
        parts.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    const std::string_view text = parts.front();

    MessageArgs args;
    MessageArgs self_args;
    for (std::size_t i = 1; i < parts.size(); i += 2) {
        const std::string_view name = parts[i];
        const std::string_view value = i + 1 < parts.size() ? parts[i + 1] : std::string_view{};
        args.emplace_back(name, std::string(value));
        self_args.emplace_back(name, "%{" + std::string(name) + "}");
    }

    const std::string filled = fill_placeholders(text, args);
    if (text.find("%{") == std::string_view::npos) {
        fuzz_check(filled == text, "a text without placeholders is copied unchanged", filled);
    }
    fuzz_check(fill_placeholders(text, {}) == text, "without arguments the text is unchanged");
    fuzz_check(fill_placeholders(text, self_args) == text,
               "values that are their own placeholders give the text back");
    return 0;
}
