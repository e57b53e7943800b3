#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::translations {

// Named values for a message's %{name} placeholders: the placeholder name and the value's display
// text. The caller makes the value texts; when two arguments share a name the first one counts.
using MessageArgs = std::vector<std::pair<std::string_view, std::string>>;

// One entry of a locale table: a message key and its text, both constant texts of the program.
using MessageEntry = std::pair<std::string_view, std::string_view>;

// Locales asked, in this order, after the shorter forms of the requested locale.
inline constexpr std::array<std::string_view, 1> k_fallback_locales{"en"};

// A message catalogue: locale tables keyed by locale name, each mapping message keys to texts.
// Locale names and keys match exactly, byte for byte and with case.
class TranslationBackend {
  public:
    virtual ~TranslationBackend() = default;

    // The locale names that have a table, in the order the tables were registered.
    virtual std::vector<std::string_view> locales() const = 0;

    // The text of `key` in the table of `locale`; nothing when there is no such table or the table
    // lacks the key. The view stays valid for the life of the program.
    virtual std::optional<std::string_view> translate(std::string_view locale,
                                                      std::string_view key) const = 0;

    // Every entry of the table of `locale`, in no particular order; empty when there is no such
    // table.
    virtual std::vector<MessageEntry> messages(std::string_view locale) const = 0;
};

// Builds the compiled-in catalogue with its nine locale tables. The tables refer to constant texts
// and are created at their final size. The lookup below builds it once on first use.
std::unique_ptr<TranslationBackend> build_translations();

// A snapshot of the process-wide current locale ("en" until someone sets another). The snapshot
// stays valid and unchanged while it is held, whatever is set meanwhile.
std::shared_ptr<const std::string> current_locale();

// Replaces the current locale by a copy of `locale` in one atomic exchange. Any text is accepted,
// also one that names no table; lookups already under way keep the locale they read.
void set_current_locale(std::string_view locale);

// The text of `key` in the first locale that has it: `locale` itself, then its shorter forms (cut
// at the last "-", dropping trailing "-x" private-use markers), then k_fallback_locales. Nothing
// when none has it. Thread-safe; the first call builds the catalogue.
std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key);

// A copy of `text` with every %{name} placeholder whose name an argument has replaced by that
// argument's value. Unknown placeholders stay as written; values are inserted without being
// scanned again.
std::string fill_placeholders(std::string_view text, const MessageArgs& args);

// Renders `key` in a snapshot of the current locale: its text, or the key itself when no locale has
// it, with the placeholders filled from `args`. Never fails; safe to call from any thread.
std::string translate_message(std::string_view key, const MessageArgs& args = {});

} // namespace velmora::translations
