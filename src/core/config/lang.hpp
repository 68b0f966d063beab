// Interface texts. Every text that a language file can replace is asked for
// by its group and key; when the chosen language file, its group or the key
// is missing, the built-in Bulgarian text of the key table is used.
//
// Language files are INI files with the groups "Main" and "Settings", in the
// language folders that core/paths.hpp names (default: "languages" of the
// current directory). There is no cache: every
// lookup reads the file afresh, so a newly chosen language applies at once.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

inline constexpr std::string_view kLanguageFolder = "languages";

// The language file name that names no file and so gives the built-in texts.
inline constexpr std::string_view kDefaultLanguageFile = "default";

// One row of the key table. `relabelText`, when not empty, is the built-in
// text used when a control that already exists is labelled again (only the
// main Download button has one).
struct LangEntry {
    std::string_view group;
    std::string_view key;
    std::string_view text;
    std::string_view relabelText;
};

// Every key that the program looks up, with its built-in text.
std::span<const LangEntry> LangTable();

// Which of a key's built-in texts applies.
enum class LangMoment { Building, Relabelling };

// The built-in text of a key (names exactly as in the table); empty for a key
// the table does not hold.
std::string_view BuiltInText(std::string_view group, std::string_view key,
                             LangMoment moment = LangMoment::Building);

// Where the texts come from: a language file inside a folder.
struct LanguageSource {
    std::filesystem::path folder = std::filesystem::path(kLanguageFolder);
    std::string file = std::string(kDefaultLanguageFile);
};

// The language file that the two-argument LangString reads; set by the front
// end from Settings::languageFile at start and whenever the user chooses
// another language. Safe to call from any thread.
void SetLanguageFile(std::string_view file);
std::string CurrentLanguageFile();

// The folders the two-argument LangString looks in, in order: the first that
// holds the language file gives it. Set by the front end at start; default:
// "languages" of the current directory.
void SetLanguageFolders(std::vector<std::filesystem::path> folders);
std::vector<std::filesystem::path> LanguageFolders();

// The text of the key of the group from the language file, or its built-in
// text; without leading and trailing spaces. Group and key names match with
// their ASCII letters in any case. A key present with an empty value gives
// the empty text.
std::string LangString(std::string_view group, std::string_view key,
                       LangMoment moment = LangMoment::Building);
std::string LangString(std::string_view group, std::string_view key, const LanguageSource& source,
                       LangMoment moment = LangMoment::Building);

// The code of the language in use ("bg", "en"): what the language file names
// as "Main"/"Language", "bg" for the built-in texts (also when the chosen file
// is missing), empty for a file that names none.
std::string LanguageCode();

} // namespace tarnix
