/*
 * Chooses the interface language that a front end starts with. StartLanguage takes the "lang"
 * value stored in settings.ini when the key exists. Otherwise it reads the locale's language from
 * the environment and maps it, through a small table, to a language file that is present in one of
 * the given folders. Failing both, it uses the default name, which stands for the built-in texts.
 */
#include "core/config/locale_language.hpp"

#include "core/config/ini.hpp"
#include "core/config/lang.hpp"
#include "core/text/text.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tarnix {
namespace {

// The language files a locale language picks, by its two-letter code.
struct LocaleFile {
    std::string_view language;
    std::string_view file;
};
// Only "en" has a file. Any other language, including the built-in texts' own "bg", falls through
// to the default name.
constexpr LocaleFile kLocaleFiles[] = {{"en", "English.ini"}};

} // namespace

// The key list is scanned because GetString cannot tell a missing key from one whose value equals
// the default. Here a stored "default" must still count as a choice.
std::optional<std::string> StoredLanguageSetting(const SettingsFiles& files) {
    IniFile ini;
    ini.Open(files.settings);
    if (!ini.SelectGroup(kSettingsGroup))
        return std::nullopt;
    for (const std::string& key : ini.KeysOfGroup())
        if (EqualsIgnoreAsciiCase(key, "lang"))
            return ini.GetString("lang", kDefaultLanguageFile);
    return std::nullopt;
}

// "EN_us.UTF-8" gives "en" because the part before "_", "." or "@" is kept and its ASCII capitals
// are lowered. The first variable that is set and not empty decides, even when it is "C".
std::string LocaleLanguage(const std::function<const char*(const char*)>& getEnvironment) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getEnvironment(name);
        if (value == nullptr || *value == '\0')
            continue;
        std::string_view locale(value);
        // LANGUAGE "fr:en" keeps only "fr", which has no file, so the result is the default name
        // and not English.
        locale = locale.substr(0, locale.find(':')); // LANGUAGE lists several
        const std::size_t end = locale.find_first_of("_.@");
        std::string language(locale.substr(0, end));
        if (language == "C" || language == "POSIX")
            return {};
        for (char& c : language)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return language;
    }
    return {};
}

std::string LanguageFileForLocale(const std::string& language,
                                  const std::vector<std::filesystem::path>& folders) {
    for (const LocaleFile& candidate : kLocaleFiles) {
        if (candidate.language != language)
            continue;
        for (const auto& folder : folders) {
            std::error_code error;
            if (std::filesystem::is_regular_file(folder / candidate.file, error))
                return std::string(candidate.file);
        }
    }
    return std::string(kDefaultLanguageFile);
}

std::string StartLanguage(const SettingsFiles& files,
                          const std::vector<std::filesystem::path>& folders) {
    if (std::optional<std::string> stored = StoredLanguageSetting(files))
        return *stored;
    // getenv is passed in as a lambda so tests can pass their own environment to LocaleLanguage.
    return LanguageFileForLocale(LocaleLanguage([](const char* name) { return std::getenv(name); }),
                                 folders);
}

} // namespace tarnix
