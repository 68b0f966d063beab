// The interface language of a first run: with no "lang" key in settings.ini,
// the installed language file that matches the user's locale.
#pragma once

#include "core/config/settings.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnix {

// The "lang" value of settings.ini, or nothing when the key (or the file) is
// missing. A key that is there always wins, "default" included.
std::optional<std::string> StoredLanguageSetting(const SettingsFiles& files);

// The locale's language from LANGUAGE, LC_ALL, LC_MESSAGES and LANG (the
// first that is set and not empty; LANGUAGE may list several, the first
// counts): "en" for "en_GB.UTF-8". Empty for "C", "POSIX" or nothing.
std::string LocaleLanguage(const std::function<const char*(const char*)>& getEnvironment);

// The language file (as the "lang" key names it) for a locale language in
// `folders`: "English.ini" for "en"; "default" (the built-in texts) when no
// file matches.
std::string LanguageFileForLocale(const std::string& language,
                                  const std::vector<std::filesystem::path>& folders);

// What a front end starts with: the stored "lang", else the locale's file.
std::string StartLanguage(const SettingsFiles& files,
                          const std::vector<std::filesystem::path>& folders);

} // namespace tarnix
