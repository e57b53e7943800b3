/*
 * Tests the process-wide current locale: it starts as English, set_current_locale keeps the whole
 * tag it is given, a value taken from current_locale() stays the same after later sets, a
 * rendering already under way keeps the locale it began with, and readers racing one writer see
 * only whole tags. The CurrentLocale fixture sets "en" before and after each test so the shared
 * setting never leaks between tests. Two tests run their checks in EXPECT_EXIT child processes so
 * that they see a process nobody has touched yet. PausingCatalogue uses two Gates to hold a lookup
 * halfway while the main thread changes the locale.
 */
#include "translations/translate.hpp"

#include "locale_gate.hpp"
#include "translations/lookup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::translations {
namespace {

using test::Gate;

class CurrentLocale : public ::testing::Test {
  protected:
    // Setting "en" in both SetUp and TearDown means each test starts in English whatever ran
    // before it, and leaves English behind for the tests without a fixture.
    void SetUp() override { set_current_locale("en"); }
    void TearDown() override { set_current_locale("en"); }
};

TEST(CurrentLocaleAtStart, IsEnglishBeforeAnyoneSetsIt) {
    // A fresh process, so no earlier test has touched the locale.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole check runs inside the child and turns into its exit code, so 0 proves both that
    // the tag starts as "en" and that the catalogue answers in English.
    EXPECT_EXIT(std::exit(*current_locale() == "en" &&
                                  try_translate(*current_locale(), "client.info.done") == "Done!"
                              ? 0
                              : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(CurrentLocale, SetReplacesTheWholeTextAndKeepsUnknownLocales) {
    std::string tag = "de";
    set_current_locale(tag);
    // The test expects the stored tag to stay "de" after the caller's string changes, so the
    // setting must not depend on the argument outliving the call.
    tag = "fr";
    EXPECT_EQ(*current_locale(), "de");
    // An unknown tag is stored as given, and rendering under it still falls back to the English
    // text.
    set_current_locale("tlh-Latn");
    EXPECT_EQ(*current_locale(), "tlh-Latn");
    EXPECT_EQ(translate_message("client.info.done"), "Done!");
    // The empty tag is accepted too and reads back unchanged.
    set_current_locale("");
    EXPECT_EQ(*current_locale(), "");
}

TEST_F(CurrentLocale, SnapshotOutlivesAReplacement) {
    // The test expects this earlier result to still read "en" after the set below, so a
    // replacement must not change what an earlier reader holds.
    const auto before = current_locale();
    set_current_locale("ja");
    EXPECT_EQ(*before, "en");
    EXPECT_EQ(*current_locale(), "ja");
    // Building a catalogue and throwing it away must leave the current locale alone.
    build_translations();
    EXPECT_EQ(*current_locale(), "ja");
}

// The compiled-in catalogue, whose first lookup tells that it has begun and then waits until it
// is let go on.
class PausingCatalogue final : public TranslationBackend {
  public:
    std::vector<std::string_view> locales() const override { return m_tables->locales(); }

    std::optional<std::string_view> translate(std::string_view locale,
                                              std::string_view key) const override {
        // exchange(true) returns false only to the first caller, so only one lookup pauses and
        // every later lookup goes straight through.
        if (!m_paused.exchange(true)) {
            lookup_begun.open();
            // released records whether go_on really opened, as opposed to the Gate's time-out
            // passing.
            released = go_on.wait();
        }
        return m_tables->translate(locale, key);
    }

    std::vector<MessageEntry> messages(std::string_view locale) const override {
        return m_tables->messages(locale);
    }

    // These are mutable because translate is const, while the test thread opens and waits on them
    // from outside.
    mutable Gate lookup_begun;
    mutable Gate go_on;
    mutable bool released = false;

  private:
    // Each instance wraps its own freshly built catalogue and forwards all three calls to it.
    std::unique_ptr<TranslationBackend> m_tables = build_translations();
    mutable std::atomic<bool> m_paused{false};
};

TEST_F(CurrentLocale, RenderingThatTookItsSnapshotFinishesInThatLocale) {
    const MessageArgs args{{"lib_count", "4"}};
    PausingCatalogue catalogue;
    std::string rendered;

    std::thread renderer(
        [&] { rendered = translate_message(catalogue, "server.info.downloaded_libraries", args); });
    // This waits until the renderer is parked inside its first lookup, so the locale change below
    // surely happens in the middle of the rendering.
    EXPECT_TRUE(catalogue.lookup_begun.wait());
    set_current_locale("de");
    catalogue.go_on.open();
    renderer.join();

    // This makes sure the renderer went on because it was released, not because its wait timed
    // out.
    EXPECT_TRUE(catalogue.released);
    // The paused rendering still ends in English with 4 filled in, while a fresh call after the
    // change renders in German.
    EXPECT_EQ(rendered, "Downloaded 4 libraries!");
    EXPECT_EQ(translate_message("server.info.downloaded_libraries", args),
              "4 Bibliotheken heruntergeladen!");
}

TEST_F(CurrentLocale, ReadersNeverSeeAPartlyReplacedLocale) {
    // "en" is counted as whole because readers may run before the writer's first set and after its
    // last one.
    const std::set<std::string> whole_locales{"en", "fr-FR-x-private-long-tag", "zh-TW"};
    const std::set<std::string> whole_texts{"Done!", "Terminé !", "完成！"};
    Gate start;
    std::atomic<bool> writer_done{false};
    std::atomic<int> bad_reads{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            // A reader whose start wait timed out counts as a bad read, so a stuck start makes the
            // test fail instead of passing with no reads.
            if (!start.wait()) {
                ++bad_reads;
                return;
            }
            int rounds = 0;
            // Readers go on until the writer is done and they have done at least 100 rounds, so
            // each reader checks even when the writer finishes first.
            while (!writer_done.load() || rounds < 100) {
                const auto locale = current_locale();
                if (!whole_locales.contains(*locale)) {
                    ++bad_reads;
                }
                if (!whole_texts.contains(translate_message("client.info.done"))) {
                    ++bad_reads;
                }
                ++rounds;
            }
        });
    }
    std::thread writer([&] {
        start.wait();
        // The writer alternates a long tag with a short one 3000 times, so a torn read would show
        // up as a tag or text outside the sets above.
        for (int i = 0; i < 3000; ++i) {
            set_current_locale(i % 2 == 0 ? "fr-FR-x-private-long-tag" : "zh-TW");
        }
        set_current_locale("en");
        writer_done = true;
    });
    start.open();
    writer.join();
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(*current_locale(), "en");
}

TEST(CatalogueStart, FirstLookupsFromManyThreadsShareOneBuild) {
    // A fresh process, so these really are the first lookups.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto race = [] {
        Gate start;
        std::vector<std::string> results(6);
        std::vector<std::thread> threads;
        std::vector<const char*> addresses(results.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            threads.emplace_back([&, i] {
                start.wait();
                // These are the first lookups in the child process, so the catalogue is first
                // built while six threads want it at once.
                const auto text = try_translate("ua", "server.info.launching");
                results[i] = std::string(text.value_or(""));
                // Keeping where each returned text points lets the check below show that all
                // threads read one shared catalogue rather than separate builds.
                addresses[i] = text ? text->data() : nullptr;
            });
        }
        start.open();
        for (auto& thread : threads) {
            thread.join();
        }
        for (std::size_t i = 0; i < results.size(); ++i) {
            // Any thread with a different text, or a text stored at a different address, makes the
            // child exit with 1.
            if (results[i] != "Запуск сервера..." || addresses[i] != addresses[0]) {
                return 1;
            }
        }
        return 0;
    };
    EXPECT_EXIT(std::exit(race()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace velmora::translations
