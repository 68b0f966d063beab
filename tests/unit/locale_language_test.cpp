// The language of a first run: the locale's, when its file is installed.
#include "core/config/locale_language.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace tarnix {
namespace {

// The cases show LC_ALL and LC_MESSAGES winning over LANG, and a nonempty LANGUAGE winning with
// its first entry. The language is the lower-cased part before any _, . or @, and C or POSIX give
// an empty result.
TEST(LocaleLanguage, FirstSetVariableCounts) {
    const struct {
        std::map<std::string, std::string> environment;
        const char* language;
    } cases[] = {
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "bg_BG.UTF-8"}, {"LC_MESSAGES", "en_GB"}}, "en"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "de_DE@euro"}}, "de"},
        {{{"LANGUAGE", ""}, {"LANG", "EN"}}, "en"},
        {{{"LANGUAGE", "fr:en"}, {"LANG", "en_US"}}, "fr"},
        {{{"LANG", "C.UTF-8"}}, ""},
        {{{"LC_ALL", "POSIX"}, {"LANG", "en_US"}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // Variables come from the case's map instead of the real environment, and an unset name
        // gives nullptr.
        const std::string language = LocaleLanguage([&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(language, c.language) << c.language;
    }
}

TEST(LocaleLanguage, OnlyAnInstalledFileIsChosenAndAStoredKeyWins) {
    test::TempFolder folder("locale-language");
    const std::filesystem::path languages = folder.path() + "/languages";
    std::filesystem::create_directories(languages);
    EXPECT_EQ(LanguageFileForLocale("en", {languages}), "default") << "no file yet";
    std::ofstream(languages / "English.ini") << "[Main]\n";
    // Folders are searched in the order given, and one without the file is passed over.
    EXPECT_EQ(LanguageFileForLocale("en", {folder.path(), languages}), "English.ini");
    EXPECT_EQ(LanguageFileForLocale("de", {languages}), "default");

    // StoredLanguageSetting gives the Lang value only when the settings file exists and holds that
    // key.
    const SettingsFiles files = SettingsFilesIn(folder.path());
    EXPECT_EQ(StoredLanguageSetting(files), std::nullopt) << "no settings.ini";
    std::ofstream(files.settings) << "[tarnix]\nskin = 2\n";
    EXPECT_EQ(StoredLanguageSetting(files), std::nullopt) << "no lang key";
    // Opening the stream again truncates the file, so it now holds only the Lang line.
    std::ofstream(files.settings) << "[tarnix]\nLang = default\n";
    EXPECT_EQ(StoredLanguageSetting(files), "default");
}

} // namespace
} // namespace tarnix
