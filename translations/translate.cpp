/*
 * Runs message lookup against the shared catalogue and holds the process-wide current locale. A
 * lookup tries the requested locale, then each shorter form from shorter_locale, then
 * k_fallback_locales. translate_message reads a snapshot of the current locale, falls back to the
 * key itself, and fills the %{name} placeholders. The catalogue and the locale slot are
 * function-local statics, built on first use.
 */
#include "translations/translate.hpp"

#include "translations/lookup.hpp"

#include <atomic>

namespace velmora::translations {

namespace {

const TranslationBackend& catalogue() {
    // Built by the first caller; concurrent first callers wait for it. Never torn down.
    static const std::unique_ptr<TranslationBackend> s_catalogue = build_translations();
    return *s_catalogue;
}

// The locale is swapped as a whole shared string, so a reader holding an old snapshot keeps it
// alive while a writer installs a new one.
std::atomic<std::shared_ptr<const std::string>>& locale_slot() {
    static std::atomic<std::shared_ptr<const std::string>> s_locale{
        std::make_shared<const std::string>("en")};
    return s_locale;
}

std::string_view shorter_locale(std::string_view locale) {
    // "de-CH-x" is cut to "de-CH"; "en-x-a" is cut to "en-x", and the loop then strips that to
    // "en".
    locale = locale.substr(0, locale.rfind('-'));
    // A private-use marker left at the end ("de-CH-x") is no locale of its own.
    while (locale.ends_with("-x")) {
        locale.remove_suffix(2);
    }
    return locale;
}

} // namespace

std::optional<std::string_view> lookup_with_fallback(const TranslationBackend& backend,
                                                     std::string_view locale,
                                                     std::string_view key) {
    if (auto text = backend.translate(locale, key)) {
        return text;
    }
    // Each pass drops one part, so "zh-Hant-TW" asks "zh-Hant" and then "zh" before the fallbacks.
    while (locale.find('-') != std::string_view::npos) {
        locale = shorter_locale(locale);
        if (auto text = backend.translate(locale, key)) {
            return text;
        }
    }
    for (std::string_view fallback : k_fallback_locales) {
        if (auto text = backend.translate(fallback, key)) {
            return text;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const std::string> current_locale() {
    return locale_slot().load(std::memory_order_acquire);
}

void set_current_locale(std::string_view locale) {
    locale_slot().store(std::make_shared<const std::string>(locale), std::memory_order_release);
}

std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key) {
    return lookup_with_fallback(catalogue(), locale, key);
}

std::string fill_placeholders(std::string_view text, const MessageArgs& args) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto open = text.find("%{");
        // When no closing brace follows "%{", the rest of the text is copied as written and the
        // scan ends.
        const auto close = open == std::string_view::npos ? open : text.find('}', open + 2);
        if (close == std::string_view::npos) {
            out.append(text);
            break;
        }
        out.append(text.substr(0, open));
        const std::string_view name = text.substr(open + 2, close - open - 2);
        const std::pair<std::string_view, std::string>* match = nullptr;
        for (const auto& arg : args) {
            if (arg.first == name) {
                match = &arg;
                break;
            }
        }
        if (match != nullptr) {
            out.append(match->second);
        } else {
            out.append(text.substr(open, close - open + 1));
        }
        // Scanning resumes after the brace, so an inserted value is never rescanned, and a value
        // holding "%{n}" stays literal.
        text.remove_prefix(close + 1);
    }
    return out;
}

std::string translate_message(const TranslationBackend& backend, std::string_view key,
                              const MessageArgs& args) {
    // The held pointer keeps the locale string alive while its view is in use, even if another
    // thread sets a new locale meanwhile.
    const std::shared_ptr<const std::string> locale = current_locale();
    const std::string_view text = lookup_with_fallback(backend, *locale, key).value_or(key);
    if (args.empty()) {
        return std::string(text);
    }
    return fill_placeholders(text, args);
}

std::string translate_message(std::string_view key, const MessageArgs& args) {
    return translate_message(catalogue(), key, args);
}

} // namespace velmora::translations
