/*
 * Tests the lookup path piece by piece: the order of locales that lookup_with_fallback asks,
 * try_translate over the built-in catalogue, fill_placeholders on its own, and translate_message,
 * which renders a key in the current locale with its arguments. RecordingBackend stands in for a
 * catalogue so the fallback tests can see every locale asked, in order, and choose the one that
 * answers. The TranslateMessage fixture sets the shared current locale to "en" before and after
 * each test.
 */
#include "translations/lookup.hpp"
#include "translations/translate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::translations {
namespace {

// Records every locale it is asked for and answers only in one chosen locale.
class RecordingBackend final : public TranslationBackend {
  public:
    // The default answering locale is a text no test case asks for, so a backend built with the
    // default never answers and every lookup walks the whole chain.
    explicit RecordingBackend(std::string answering_locale = "\x01none")
        : m_answering_locale(std::move(answering_locale)) {}

    // This backend only answers through translate, so locales and messages return nothing.
    std::vector<std::string_view> locales() const override { return {}; }

    std::optional<std::string_view> translate(std::string_view locale,
                                              std::string_view) const override {
        // Each locale is recorded before it is compared, so the locale that answers also appears
        // last in asked.
        asked.emplace_back(locale);
        if (locale == m_answering_locale) {
            return "found";
        }
        return std::nullopt;
    }

    std::vector<MessageEntry> messages(std::string_view) const override { return {}; }

    // This is mutable because translate is const but still has to record what it was asked.
    mutable std::vector<std::string> asked;

  private:
    std::string m_answering_locale;
};

struct ChainCase {
    std::string locale;
    std::vector<std::string> asked;
};

TEST(FallbackChain, AsksShorterLocalesThenEnglishInOrder) {
    // Each step drops the last hyphen part, and "en" is asked at the end, even when it was just
    // asked ("en-GB" ends "en", "en"). An "x" part cuts off everything from it in one step:
    // "de-CH-x-private" goes to "de-CH", "a-x-x-b" goes straight to "a", and "-x" goes to the
    // empty tag. The lower-case "zh-cn" and "zh-HK" simply shorten to "zh".
    const std::vector<ChainCase> cases{
        {"en-GB", {"en-GB", "en", "en"}},
        {"zh-Hant-TW", {"zh-Hant-TW", "zh-Hant", "zh", "en"}},
        {"de-CH-x-private", {"de-CH-x-private", "de-CH", "de", "en"}},
        {"zh-cn", {"zh-cn", "zh", "en"}},
        {"uk", {"uk", "en"}},
        {"zh-HK", {"zh-HK", "zh", "en"}},
        {"", {"", "en"}},
        {"en", {"en", "en"}},
        {"a-x-x-b", {"a-x-x-b", "a", "en"}},
        {"-x", {"-x", "", "en"}},
    };
    for (const auto& c : cases) {
        RecordingBackend backend;
        EXPECT_EQ(lookup_with_fallback(backend, c.locale, "some.key"), std::nullopt) << c.locale;
        EXPECT_EQ(backend.asked, c.asked) << c.locale;
    }
}

TEST(FallbackChain, StopsAtTheFirstLocaleThatHasTheKey) {
    struct Case {
        std::string answering;
        std::string locale;
        std::vector<std::string> asked;
    };
    // The case where "en" answers for "en" asks only once, so the closing English step is not
    // repeated once a lookup has found the key.
    const std::vector<Case> cases{
        {"zh-Hant", "zh-Hant-TW", {"zh-Hant-TW", "zh-Hant"}},
        {"en", "en-GB", {"en-GB", "en"}},
        {"de", "de-CH-x-private", {"de-CH-x-private", "de-CH", "de"}},
        {"en", "uk", {"uk", "en"}},
        {"en", "en", {"en"}},
    };
    for (const auto& c : cases) {
        RecordingBackend backend(c.answering);
        EXPECT_EQ(lookup_with_fallback(backend, c.locale, "some.key"), "found") << c.locale;
        EXPECT_EQ(backend.asked, c.asked) << c.locale;
    }
}

struct RenderCase {
    std::string locale;
    std::string key;
    std::optional<std::string> text;
};

TEST(TryTranslate, FindsTextsThroughTheCatalogueFallback) {
    // Matching is exact and case-sensitive. "zh-TW" and "zh-CN" have their own texts, while
    // "zh-cn", "zh-HK" and "zh-Hant-TW" only reach "zh" and then English, and "ua" has a text but
    // "UA" and "uk" do not. "fr-CA" and "de-CH-x-private" find their texts through the shorter
    // tag. Keys must match exactly too: the empty key, a changed case or a leading space all find
    // nothing.
    const std::vector<RenderCase> cases{
        {"en", "client.info.done", "Done!"},
        {"en-GB", "client.info.done", "Done!"},
        {"zh-Hant-TW", "server.info.launching", "Starting server..."},
        {"de-CH-x-private", "client.info.done", "Fertig!"},
        {"de-CH", "server.info.installing_libraries", "Bibliotheken werden installiert"},
        {"zh-cn", "server.info.launching", "Starting server..."},
        {"zh-TW", "server.info.launching", "正在啟動伺服器..."},
        {"zh-CN", "server.info.launching", "正在启动服务器..."},
        {"zh", "server.info.launching", "Starting server..."},
        {"zh-HK", "server.info.launching", "Starting server..."},
        {"uk", "client.info.done", "Done!"},
        {"ua", "client.info.done", "Готово!"},
        {"UA", "client.info.done", "Done!"},
        {"", "client.info.done", "Done!"},
        {"fr-CA", "mmc.info.done", "Terminé !"},
        {"ja", "gui.error.loading", "Loading failed"},
        {"cs", "gui.error.loading", "Načítání selhalo"},
        {"en", "no.such.key", std::nullopt},
        {"de", "no.such.key", std::nullopt},
        {"en", "", std::nullopt},
        {"en", "Client.Info.Done", std::nullopt},
        {"en", " client.info.done", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto text = try_translate(c.locale, c.key);
        // The returned view is copied into a string so it can be compared with the expected text
        // and printed on a failure.
        EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text)
            << c.locale << " " << c.key;
    }
}

struct FillCase {
    std::string text;
    MessageArgs args;
    std::string expected;
};

TEST(FillPlaceholders, ReplacesKnownNamesAndKeepsTheRest) {
    // "%{name}" is replaced only when name is an exact, case-sensitive key in the arguments, and
    // names given twice use the first value. Replacements are not scanned again, so a value of
    // "%{num}" stays as it is. A "%{" with no closing brace, a "{name}" with no percent sign, and
    // unknown names are all kept. In "%%{name}}" the first percent sign and the last brace are
    // plain text around "%{name}", which gives "%x}". "%{}" matches an argument with an empty
    // name.
    const std::vector<FillCase> cases{
        {"Downloaded %{name}, %{num}/%{lib_count}",
         {{"name", "zarn-1.2.jar"}, {"num", "3"}, {"lib_count", "12"}},
         "Downloaded zarn-1.2.jar, 3/12"},
        {"Downloaded %{name}, %{num}/%{lib_count}",
         {{"lib_count", "12"}},
         "Downloaded %{name}, %{num}/12"},
        {"%{a} and %{a} and %{a}", {{"a", "x"}}, "x and x and x"},
        {"Downloaded %{name}, %{num}/%{lib_count}",
         {{"name", "%{num}"}, {"num", "3"}, {"lib_count", "%{lib_count}"}},
         "Downloaded %{num}, 3/%{lib_count}"},
        {"%{name}", {{"name", "first"}, {"name", "second"}}, "first"},
        {"no placeholders", {{"name", "unused"}}, "no placeholders"},
        {"unterminated %{name", {{"name", "x"}}, "unterminated %{name"},
        {"plain {name} and % {name}", {{"name", "x"}}, "plain {name} and % {name}"},
        {"%{}", {{"", "empty"}}, "empty"},
        {"%{NAME} %{name}", {{"name", "x"}}, "%{NAME} x"},
        {"%%{name}}", {{"name", "x"}}, "%x}"},
        {"", {{"name", "x"}}, ""},
        {"%{name}", {}, "%{name}"},
        {"Ünïcødé %{dir}…", {{"dir", "C:\\Users\\Пётр"}}, "Ünïcødé C:\\Users\\Пётр…"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fill_placeholders(c.text, c.args), c.expected) << c.text;
    }
}

class TranslateMessage : public ::testing::Test {
  protected:
    void SetUp() override { set_current_locale("en"); }
    void TearDown() override { set_current_locale("en"); }
};

// Each locale picks its own table and fills the same three arguments; "it-CH" finds its text
// through "it".
TEST_F(TranslateMessage, RendersInTheCurrentLocaleWithArguments) {
    const MessageArgs args{{"name", "zarn-1.2.jar"}, {"num", "3"}, {"lib_count", "12"}};
    EXPECT_EQ(translate_message("server.info.downloaded_library", args),
              "Downloaded zarn-1.2.jar, 3/12");
    set_current_locale("fr");
    EXPECT_EQ(translate_message("server.info.downloaded_library", args),
              "zarn-1.2.jar téléchargé, 3/12");
    set_current_locale("zh-TW");
    EXPECT_EQ(translate_message("server.info.downloaded_library", args),
              "已下載 zarn-1.2.jar，3/12");
    set_current_locale("it-CH");
    EXPECT_EQ(translate_message("client.info.done"), "Fatto!");
}

// A key that no table has, in any locale, renders as the key itself, and any arguments are
// ignored.
TEST_F(TranslateMessage, KeyThatNoTableHasRendersAsTheKey) {
    EXPECT_EQ(translate_message("server.error.not_a_real_key"), "server.error.not_a_real_key");
    EXPECT_EQ(translate_message("server.error.not_a_real_key", {{"error", "boom"}}),
              "server.error.not_a_real_key");
    set_current_locale("ja");
    EXPECT_EQ(translate_message("nothing.here", {{"name", "x"}}), "nothing.here");
}

// With no arguments, the placeholder stays in the rendered English text.
TEST_F(TranslateMessage, MissingArgumentLeavesItsPlaceholder) {
    EXPECT_EQ(translate_message("client.error.directory_does_not_exist"),
              "The directory %{dir} does not exist. Make sure you selected the correct folder and "
              "that you have started the game at least once before.");
}

// translate_message also leaves a placeholder that comes from an argument value as it is, and does
// not scan it again.
TEST_F(TranslateMessage, ValueHoldingAPlaceholderIsNotExpandedAgain) {
    EXPECT_EQ(translate_message("server.info.downloaded_library",
                                {{"name", "%{num}"}, {"num", "1"}, {"lib_count", "2"}}),
              "Downloaded %{num}, 1/2");
}

} // namespace
} // namespace velmora::translations
