/*
 * Checks the catalogue from build_translations against fixed expectations: nine locales in a set
 * order with exact entry counts, exact matching of locale names and keys, and the same key set in
 * every table except five keys missing from three shorter tables. It also checks exact English
 * texts for rendered messages, matching placeholders in every translation, and English fallback
 * for the missing keys. k_rendered_english, k_never_rendered and "_version" together make up the
 * 98 keys of a full table.
 */
#include "translations/translate.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora::translations {
namespace {

// The messages the program renders, with their English texts word for word.
const std::map<std::string, std::string> k_rendered_english{
    {"client.error.cannot_update_profile",
     "Cannot update profile of name %{name} because it is not an object!"},
    {"client.error.could_not_find_launcher_profiles_json",
     "Could not find a launcher_profiles json!"},
    {"client.error.directory_does_not_exist",
     "The directory %{dir} does not exist. Make sure you selected the correct folder and that you "
     "have started the game at least once before."},
    {"client.error.failed_to_parse_launcher_profiles_json",
     "Failed to parse launcher_profiles.json json"},
    {"client.error.failed_to_read_launcher_profiles_json", "Failed to read launcher_profiles.json"},
    {"client.error.invalid_launcher_profiles_json", "Invalid launcher_profiles.json file!"},
    {"client.error.profiles_not_an_object", "\"profiles\" field must be an object"},
    {"client.info.creating_files", "Creating Files..."},
    {"client.info.done", "Done!"},
    {"client.info.fetching_launch_jsons", "Fetching launch jsons..."},
    {"client.info.installation_start",
     "Installing client for %{version} using %{loader} Loader %{loader_version} to "
     "%{destination}"},
    {"client.info.setting_up_destination", "Setting up destination..."},
    {"manifest.error.fetching_launch_json", "Error while fetching launch json from manifest"},
    {"manifest.error.no_download_for_version", "Version does not have download for side %{side}"},
    {"manifest.error.no_lwjgl", "Unable to find lwjgl version for Minecraft %{mc_version}"},
    {"meta.error.launch_json_no_id", "Launch Json does not contain 'id' key!"},
    {"mmc.error.failed_to_copy_path", "Failed to copy profile path"},
    {"mmc.error.failed_to_retrieve_intermediary_coordinates",
     "Failed to retrieve intermediary maven coordinates"},
    {"mmc.error.instance_already_exists", "Instance already exists"},
    {"mmc.info.adding_library_components", "Adding library components..."},
    {"mmc.info.done", "Done!"},
    {"mmc.info.fetching_library_information", "Fetching library information..."},
    {"mmc.info.fetching_version_information", "Fetching version information..."},
    {"mmc.info.found_library_upgrades", "Found %{num_libraries} library upgrade patches"},
    {"mmc.info.generating_instance_zip", "Generating instance zip..."},
    {"mmc.info.generating_output_files", "Generating output files..."},
    {"mmc.info.starting_installation",
     "Generating MMC/Prism instance for %{version} using %{loader} Loader %{loader_version} to "
     "%{destination}"},
    {"mmc.info.transforming_templates", "Transforming templates..."},
    {"server.error.could_not_find_main_class_entry", "Could not find main class entry"},
    {"server.error.failed_to_find_manifest_attribute",
     "Couldn't find '%{attribute}' attribute in jar manifest!"},
    {"server.error.libraries_failed", "Failed to download libraries: %{error}"},
    {"server.error.library_failed", "Failed to download library: %{error}"},
    {"server.error.no_libraries", "No libraries were specified"},
    {"server.error.no_library_name", "Library had no name!"},
    {"server.error.no_library_url", "Library had no url!"},
    {"server.error.wrong_type_from_endpoint",
     "Cannot create server installation due to server endpoint returning wrong type."},
    {"server.info.downloaded_libraries", "Downloaded %{lib_count} libraries!"},
    {"server.info.downloaded_library", "Downloaded %{name}, %{num}/%{lib_count}"},
    {"server.info.downloading_server_jar", "Downloading server jar..."},
    {"server.info.installed",
     "Installed Velmora Server for Minecraft %{version} using %{loader} Loader %{loader_version} "
     "to %{destination}"},
    {"server.info.installing_libraries", "Installing libraries"},
    {"server.info.launching", "Starting server..."},
    {"server.info.starting_installation",
     "Installing Velmora Server for Minecraft %{version} using %{loader} Loader %{loader_version} "
     "to %{destination}"},
};

// Keys of a graphical front end and other messages that this program never renders.
const std::set<std::string> k_never_rendered{
    "client.info.installation_start_web",
    "gui.button.back",
    "gui.button.cancel",
    "gui.button.install",
    "gui.button.install_web",
    "gui.button.no",
    "gui.button.ok",
    "gui.button.yes",
    "gui.checkbox.copy_profile_path",
    "gui.checkbox.download_minecraft_server",
    "gui.checkbox.generate_instance_zip",
    "gui.checkbox.generate_profile",
    "gui.checkbox.include_zarn",
    "gui.dialog.installation_successful",
    "gui.dialog.installation_successful.message",
    "gui.dialog.installation_successful.server.message",
    "gui.error.failed_to_install",
    "gui.error.failed_to_open_modrinth",
    "gui.error.failed_to_open_modrinth.message",
    "gui.error.generic",
    "gui.error.installation_failed",
    "gui.error.loading",
    "gui.error.loading.intermediary_versions",
    "gui.error.loading.loader_versions",
    "gui.error.loading.minecraft_versions",
    "gui.error.no_available_minecraft_versions",
    "gui.error.no_matching_intermediary_version",
    "gui.error.no_supported_minecraft_version_selected",
    "gui.message.excluding_zarn",
    "gui.message.not_creating_profile",
    "gui.mode.client",
    "gui.mode.prism",
    "gui.mode.server",
    "gui.ui.button.pick_location",
    "gui.ui.checkbox.historical",
    "gui.ui.checkbox.snapshots",
    "gui.ui.environment",
    "gui.ui.install_location",
    "gui.ui.language",
    "gui.ui.loader",
    "gui.ui.loader_version",
    "gui.ui.minecraft_version",
    "gui.ui.output",
    "gui.ui.output_location",
    "gui.ui.search_available_versions",
    "gui.ui.selection.loader.name",
    "gui.ui.show_loader_betas",
    "gui.ui.title",
    "gui.zarn.description",
    "language_name",
    "manifest.error.failed_to_deserialize",
    "mmc.info.starting_installation_web",
    "server.info.installed_web",
    "server.info.starting_installation_web",
};

// The graphical front end's keys that the de, it and ja tables do not have.
const std::set<std::string> k_missing_in_short_tables{
    "gui.dialog.installation_successful.server.message",
    "gui.error.loading",
    "gui.error.loading.intermediary_versions",
    "gui.error.loading.loader_versions",
    "gui.error.loading.minecraft_versions",
};

// One locale's code, the text its language_name key must hold, and the number of entries its table
// must have, with "_version" counted.
struct LocaleCase {
    std::string locale;
    std::string language_name;
    std::size_t entries;
};

// The order matters because the first test compares locales() with it; six full tables of 98 and
// three tables of 93 (de, it, ja) give 6×98 + 3×93 = 867.
const std::vector<LocaleCase> k_locales{
    {"cs", "Čeština", 98},    {"de", "Deutsch", 93},     {"en", "English", 98},
    {"fr", "Français", 98},   {"it", "Italiano", 93},    {"ja", "日本語", 93},
    {"ua", "Українська", 98}, {"zh-CN", "简体中文", 98}, {"zh-TW", "繁體中文", 98},
};

using Table = std::map<std::string, std::string>;

// Copies a locale's messages into an ordered map; if a key appeared twice, emplace keeps the
// first, so the map would come out smaller than messages() and fail the size checks.
Table table_of(const TranslationBackend& backend, std::string_view locale) {
    Table table;
    for (const auto& [key, text] : backend.messages(locale)) {
        table.emplace(key, text);
    }
    return table;
}

// The placeholder names of a text, or a description of the first stray %, { or } outside one.
struct Placeholders {
    std::multiset<std::string> names;
    std::string stray;
};

// Scans left to right: "%{" opens a placeholder that must close with "}" and hold only lower-case
// letters and underscores, and any other %, { or } ends the scan with a message giving its byte
// offset. For example, "Downloaded %{name}, %{num}/%{lib_count}" yields name, num and lib_count,
// "50%" stops with stray '%' at byte 2, and "%{Name}" is malformed at byte 0.
Placeholders placeholders_of(std::string_view text) {
    Placeholders found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] == '{') {
            const auto close = text.find('}', i + 2);
            std::string name(text.substr(
                i + 2, close == std::string_view::npos ? std::string_view::npos : close - i - 2));
            const bool well_formed =
                close != std::string_view::npos && !name.empty() &&
                name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos;
            if (!well_formed) {
                found.stray = "malformed placeholder at byte " + std::to_string(i);
                return found;
            }
            found.names.insert(name);
            // Jumps to the closing brace, and the loop's ++i then resumes after it, so the brace
            // is not taken as stray.
            i = close;
        } else if (c == '%' || c == '{' || c == '}') {
            found.stray = std::string("stray '") + c + "' at byte " + std::to_string(i);
            return found;
        }
    }
    return found;
}

class Catalogue : public ::testing::Test {
  protected:
    // set_current_locale is a free function whose setting outlives a single test, so resetting to
    // "en" before and after keeps one test's change from reaching the next.
    void SetUp() override { set_current_locale("en"); }
    void TearDown() override { set_current_locale("en"); }

    // A fresh backend for each test, built when the fixture is constructed, before SetUp runs.
    std::unique_ptr<TranslationBackend> m_backend = build_translations();
};

TEST_F(Catalogue, HasTheNineLocalesInOrderWithTheirEntryCounts) {
    std::vector<std::string_view> expected_locales;
    std::size_t total = 0;
    for (const auto& c : k_locales) {
        expected_locales.push_back(c.locale);
        const Table table = table_of(*m_backend, c.locale);
        EXPECT_EQ(table.size(), c.entries) << c.locale;
        EXPECT_EQ(m_backend->messages(c.locale).size(), c.entries) << c.locale;
        // Every table carries "_version" with the text "1", and try_translate with an explicit
        // locale must agree with the backend.
        EXPECT_EQ(m_backend->translate(c.locale, "_version"), "1") << c.locale;
        EXPECT_EQ(m_backend->translate(c.locale, "language_name"), c.language_name) << c.locale;
        EXPECT_EQ(try_translate(c.locale, "_version"), "1") << c.locale;
        total += m_backend->messages(c.locale).size();
    }
    EXPECT_EQ(m_backend->locales(), expected_locales);
    EXPECT_EQ(total, 867U);
}

TEST_F(Catalogue, LocaleNamesAndKeysMatchExactly) {
    // "zh" and "uk" resemble "zh-CN" and "ua" but are not locales, so lookups must not match by
    // prefix or similarity.
    EXPECT_TRUE(m_backend->messages("zh").empty());
    EXPECT_TRUE(m_backend->messages("uk").empty());
    // Locale and key comparisons are exact: a case change, an underscore for a hyphen or a
    // trailing space each give no result.
    EXPECT_EQ(m_backend->translate("EN", "client.info.done"), std::nullopt);
    EXPECT_EQ(m_backend->translate("zh_CN", "client.info.done"), std::nullopt);
    EXPECT_EQ(m_backend->translate("en ", "client.info.done"), std::nullopt);
    EXPECT_EQ(m_backend->translate("en", "client.info.done "), std::nullopt);
    EXPECT_EQ(m_backend->translate("en", "client.info.done"), "Done!");
}

TEST_F(Catalogue, EveryTableHoldsTheSameKeysSaveTheFiveMissingOnes) {
    std::set<std::string> all_keys{"_version"};
    for (const auto& [key, text] : k_rendered_english) {
        all_keys.insert(key);
    }
    all_keys.insert(k_never_rendered.begin(), k_never_rendered.end());
    // 43 rendered keys, 54 never-rendered keys and "_version" give 98, so any overlap between the
    // lists would make this count smaller.
    ASSERT_EQ(all_keys.size(), 98U);

    for (const auto& c : k_locales) {
        std::set<std::string> expected = all_keys;
        // A count of 93 marks de, it and ja, the tables expected to lack the five keys.
        if (c.entries == 93) {
            for (const auto& key : k_missing_in_short_tables) {
                expected.erase(key);
            }
        }
        std::set<std::string> keys;
        for (const auto& [key, text] : table_of(*m_backend, c.locale)) {
            keys.insert(key);
        }
        EXPECT_EQ(keys, expected) << c.locale;
    }
}

TEST_F(Catalogue, EnglishTextsOfRenderedKeysAreExact) {
    for (const auto& [key, text] : k_rendered_english) {
        EXPECT_EQ(m_backend->translate("en", key), text) << key;
        EXPECT_EQ(translate_message(key), text) << key;
    }
}

TEST_F(Catalogue, TextsHaveTheEnglishPlaceholdersAndNoStrayBraces) {
    const Table english = table_of(*m_backend, "en");
    for (const auto& c : k_locales) {
        for (const auto& [key, text] : table_of(*m_backend, c.locale)) {
            const Placeholders found = placeholders_of(text);
            EXPECT_EQ(found.stray, "") << c.locale << " " << key << ": " << text;
            EXPECT_FALSE(text.empty()) << c.locale << " " << key;
            const auto english_text = english.find(key);
            // Every key of every locale must also exist in English, or there would be no
            // placeholders to compare against.
            ASSERT_NE(english_text, english.end()) << c.locale << " " << key;
            const auto english_names = placeholders_of(english_text->second).names;
            // The names are compared as sets, so a translation may reorder or repeat a placeholder
            // but may not add or drop one.
            EXPECT_EQ(std::set<std::string>(found.names.begin(), found.names.end()),
                      std::set<std::string>(english_names.begin(), english_names.end()))
                << c.locale << " " << key;
        }
    }
}

TEST_F(Catalogue, RenderedKeysAreTranslatedInEveryOtherLocale) {
    for (const auto& c : k_locales) {
        if (c.locale == "en") {
            continue;
        }
        for (const auto& [key, english] : k_rendered_english) {
            const auto text = m_backend->translate(c.locale, key);
            ASSERT_TRUE(text.has_value()) << c.locale << " " << key;
            // A text equal to the English one counts as untranslated, so every other locale needs
            // its own wording for each rendered key.
            EXPECT_NE(*text, english) << c.locale << " " << key;
        }
    }
}

TEST_F(Catalogue, ShortTablesFallBackToEnglishOnlyForTheirMissingKeys) {
    const Table english = table_of(*m_backend, "en");
    for (const auto& c : k_locales) {
        for (const auto& [key, english_text] : english) {
            const auto own = m_backend->translate(c.locale, key);
            // try_translate must find every English key in every locale; for a short table's
            // missing keys it gives the English text, and in every other case exactly the locale's
            // own text.
            const auto found = try_translate(c.locale, key);
            ASSERT_TRUE(found.has_value()) << c.locale << " " << key;
            if (c.entries == 93 && k_missing_in_short_tables.contains(key)) {
                EXPECT_EQ(own, std::nullopt) << c.locale << " " << key;
                EXPECT_EQ(*found, english_text) << c.locale << " " << key;
            } else {
                EXPECT_EQ(found, own) << c.locale << " " << key;
            }
        }
    }
}

TEST_F(Catalogue, MissingKeysRenderInEnglishUnderTheShortLocales) {
    for (const std::string locale : {"de", "it", "ja"}) {
        // With the current locale set, translate_message falls back to English for a missing key
        // but still translates keys the table has.
        set_current_locale(locale);
        EXPECT_EQ(translate_message("gui.error.loading.minecraft_versions"),
                  "Failed to load the Minecraft versions")
            << locale;
        EXPECT_NE(translate_message("client.info.done"), "Done!") << locale;
    }
}

} // namespace
} // namespace velmora::translations
