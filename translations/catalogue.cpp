/*
 * Builds the compiled-in message catalogue. build_translations asks each locale's table function
 * for its entries and passes them to CatalogueBackend::add_locale, which indexes them in one hash
 * map per locale. A lookup goes from locale name to table, then from key to text, and returns
 * views into constant program data rather than copies. The order of k_sources is the order that
 * locales() reports.
 */
#include "translations/locale_tables.hpp"
#include "translations/translate.hpp"

#include <unordered_map>

namespace velmora::translations {

namespace {

// Locale name to table, table key to text. Everything is a view of constant program data, so
// building copies no text.
class CatalogueBackend final : public TranslationBackend {
  public:
    // Reserving for the known locale count keeps both containers from growing while the tables are
    // added.
    explicit CatalogueBackend(std::size_t locale_count) {
        m_order.reserve(locale_count);
        m_tables.reserve(locale_count);
    }

    void add_locale(std::string_view locale, std::span<const MessageEntry> entries) {
        Table table;
        table.reserve(entries.size());
        // emplace keeps the first text of a repeated key and ignores any later one.
        for (const auto& [key, text] : entries) {
            table.emplace(key, text);
        }
        m_tables.emplace(locale, std::move(table));
        m_order.push_back(locale);
    }

    std::vector<std::string_view> locales() const override { return m_order; }

    std::optional<std::string_view> translate(std::string_view locale,
                                              std::string_view key) const override {
        const auto table = m_tables.find(locale);
        if (table == m_tables.end()) {
            return std::nullopt;
        }
        const auto entry = table->second.find(key);
        if (entry == table->second.end()) {
            return std::nullopt;
        }
        return entry->second;
    }

    std::vector<MessageEntry> messages(std::string_view locale) const override {
        const auto table = m_tables.find(locale);
        if (table == m_tables.end()) {
            return {};
        }
        // Each map pair becomes a MessageEntry, and the result follows hash order, not the sorted
        // order of the source table.
        return {table->second.begin(), table->second.end()};
    }

  private:
    using Table = std::unordered_map<std::string_view, std::string_view>;

    std::vector<std::string_view> m_order;
    std::unordered_map<std::string_view, Table> m_tables;
};

struct LocaleSource {
    std::string_view locale;
    std::span<const MessageEntry> (*entries)();
};

} // namespace

std::unique_ptr<TranslationBackend> build_translations() {
    // Each entries function is called once, in this array order, so locales() starts with cs, de,
    // en and ends with zh-TW.
    static constexpr std::array<LocaleSource, 9> k_sources{{
        {"cs", &locale_cs_entries},
        {"de", &locale_de_entries},
        {"en", &locale_en_entries},
        {"fr", &locale_fr_entries},
        {"it", &locale_it_entries},
        {"ja", &locale_ja_entries},
        {"ua", &locale_ua_entries},
        {"zh-CN", &locale_zh_cn_entries},
        {"zh-TW", &locale_zh_tw_entries},
    }};
    auto backend = std::make_unique<CatalogueBackend>(k_sources.size());
    for (const auto& source : k_sources) {
        backend->add_locale(source.locale, source.entries());
    }
    return backend;
}

} // namespace velmora::translations
