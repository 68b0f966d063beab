// The user's settings (settings.ini) and the ffmpeg conversion templates
// (templates.ini). Where they are is for core/paths.hpp to say; the functions
// that take a folder read both files in it (default: the current folder).
//
// settings.ini holds one group, "tarnix", with the keys "subs", "save",
// "saveto", "buffer", "output", "conversion", "lang", "skin" and
// "connections".
// templates.ini holds one group, "Templates": each key names a template, and
// its value is the ffmpeg arguments, a TAB and the extension of the output.
//
// The file logic lives here; a settings window only fills its controls from
// what LoadSettings returns and hands the new values to SaveSettingsFile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

inline constexpr std::string_view kSettingsFileName = "settings.ini";
inline constexpr std::string_view kTemplatesFileName = "templates.ini";
inline constexpr std::string_view kSettingsGroup = "tarnix";
inline constexpr std::string_view kTemplatesGroup = "Templates";

// The template used whenever the chosen one is not found, and the name under
// which it is chosen by default.
inline constexpr std::string_view kBuiltInTemplateName = "Xvid";
inline constexpr std::string_view kBuiltInTemplateArgs =
    "-i $input -y -vcodec libxvid -f avi -acodec libmp3lame $output";
inline constexpr std::string_view kBuiltInTemplateExt = "avi";

// The range of "buffer" (kilobytes) that a download uses; the settings window
// offers the same range.
inline constexpr std::int32_t kMinBufferKilobytes = 16;
inline constexpr std::int32_t kMaxBufferKilobytes = 1024;

// The range of "connections" (parallel connections for one file).
inline constexpr std::int32_t kMinConnections = 1;
inline constexpr std::int32_t kMaxConnections = 16;
inline constexpr std::int32_t kDefaultConnections = 4;

// Where a clip's subtitles go; the numbers are those of "subs".
enum class SubtitleMode : std::int32_t {
    Beside = 0, // beside the clip, under its name
    Ask = 1,    // a save dialog asks
    None = 2,   // no subtitles are fetched
};

// Where the clip goes; the numbers are those of "save".
enum class SaveMode : std::int32_t {
    Ask = 0,        // a save dialog asks
    IntoFolder = 1, // into saveFolder under the clip's name
};

// The mode of a stored "subs" number; nothing for one outside 0-2.
std::optional<SubtitleMode> SubtitleModeOf(std::int32_t subs);
// The mode of a stored "save" number: 1 saves into the folder, any other
// asks (a hand-edited number never sends a clip where the user did not say).
SaveMode SaveModeOf(std::int32_t save);

struct Settings {
    SubtitleMode subtitleMode = SubtitleMode::Beside;
    SaveMode saveMode = SaveMode::Ask;
    // Folder for SaveMode::IntoFolder; the file name is appended to it directly.
    std::string saveFolder;
    // Size of each read while downloading.
    std::int32_t bufferBytes = 64 * 1024;
    // Nonzero: convert each download with the chosen template.
    std::int32_t conversionEnabled = 1;
    std::string templateName = std::string(kBuiltInTemplateName);
    // ffmpeg arguments with the placeholders "$input" and "$output".
    std::string templateArgs = std::string(kBuiltInTemplateArgs);
    // Extension of the converted file, without dot.
    std::string templateExt = std::string(kBuiltInTemplateExt);
    // File name of the interface language in the languages folder, or
    // "default" for the built-in texts.
    std::string languageFile = "default";
    // Connections one transfer may open to a server that serves ranges.
    std::int32_t connections = kDefaultConnections;
    // The proxy for every request; empty: the environment's proxy variables.
    std::string proxy;
    // The preferred subtitle languages, a comma list ("bg,en", or "all");
    // empty: the window's language, then English.
    std::string subtitleLanguages;
};

// The keys of settings.ini as they stand in the file, with the defaults
// of missing keys. Nothing here is corrected: a window shows these values and
// writes them back.
struct StoredSettings {
    std::int32_t subs = 0;
    std::int32_t save = 0;
    std::string saveto;
    std::int32_t buffer = 64;
    std::string output = std::string(kBuiltInTemplateName);
    std::int32_t conversion = 1;
    std::string lang = "default";
    std::int32_t skin = 0;
    std::int32_t connections = kDefaultConnections;
    std::string proxy;   // written only when set
    std::string sublang; // written only when set
};

// What a settings window needs besides Settings: the stored keys and the
// template names of templates.ini in file order.
struct SettingsFileView {
    StoredSettings stored;
    std::vector<std::string> templateNames;
};

// The ffmpeg arguments and the output extension of a template value: the text
// before the first TAB, and the text between the first and the second TAB
// (empty when the value holds no TAB).
struct ConversionTemplate {
    std::string args;
    std::string ext;
};
ConversionTemplate SplitTemplate(std::string_view value);

// The two files the functions below read and write.
struct SettingsFiles {
    std::filesystem::path settings = std::filesystem::path(kSettingsFileName);
    std::filesystem::path templates = std::filesystem::path(kTemplatesFileName);
};
// settings.ini and templates.ini of one folder.
SettingsFiles SettingsFilesIn(const std::filesystem::path& folder);

// The read size for a "buffer" value in kilobytes. A hand-edited value outside
// 16-1024 is brought into that range (0 would read nothing at all).
std::int32_t BufferBytesFromKilobytes(std::int32_t kilobytes);

// The number of connections for a "connections" value: a hand-edited value
// outside 1-16 is brought into that range.
std::int32_t ConnectionsFromSetting(std::int32_t value);

// The "lang" value of settings.ini in `folder` (default: the current
// directory), "default" when it is missing.
std::string ReadLanguageSetting(const std::filesystem::path& folder = {});
std::string ReadLanguageSetting(const SettingsFiles& files);

// Reads settings.ini and templates.ini in `folder` into `settings` (every
// field but languageFile). A "subs" value other than 0, 1 and 2 leaves
// subtitleMode as it was. Missing files, groups or keys give the defaults.
SettingsFileView LoadSettings(Settings& settings, const std::filesystem::path& folder = {});
SettingsFileView LoadSettings(Settings& settings, const SettingsFiles& files);

// Sets templateArgs and templateExt for settings.templateName from
// templates.ini in `folder` (the name's ASCII letters in any case); the
// built-in template when the file, its group or the name is missing.
void LoadTemplate(Settings& settings, const std::filesystem::path& folder = {});
void LoadTemplate(Settings& settings, const SettingsFiles& files);

// Writes settings.ini in `folder` anew with the keys of group "tarnix" in the
// order subs, save, saveto, buffer, output, conversion, lang, skin,
// connections.
// The old file is replaced only once the new one is complete. Returns false
// when it could not be written.
bool SaveSettingsFile(const StoredSettings& values, const std::filesystem::path& folder = {});
bool SaveSettingsFile(const StoredSettings& values, const SettingsFiles& files);

} // namespace tarnix
