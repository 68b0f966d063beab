/*
 * Reads and writes settings.ini and templates.ini through IniFile and turns the stored keys into
 * Settings. LoadSettings first copies each key into StoredSettings, missing keys keeping their
 * defaults. It then derives Settings with clamping and mode mapping, and finally opens
 * templates.ini to fill the chosen template and list the template names. Each overload taking a
 * folder resolves both files in that folder via SettingsFilesIn and forwards to the SettingsFiles
 * overload. SaveSettingsFile writes only the raw StoredSettings values.
 */
#include "core/config/settings.hpp"

#include "core/config/ini.hpp"

#include <algorithm>

namespace tarnix {
namespace {

// Takes the template named by settings.templateName from an opened
// templates.ini.
void TakeTemplate(IniFile& templates, Settings& settings) {
    templates.SelectGroup(kTemplatesGroup);
    // The fallback has the same args-TAB-ext shape as a stored value, so SplitTemplate yields the
    // built-in args and extension when the name is missing.
    const std::string builtIn =
        std::string(kBuiltInTemplateArgs) + '\t' + std::string(kBuiltInTemplateExt);
    // Depends on settings.templateName already being set; LoadSettings fills it from "output"
    // before calling here.
    ConversionTemplate chosen = SplitTemplate(templates.GetString(settings.templateName, builtIn));
    settings.templateArgs = std::move(chosen.args);
    settings.templateExt = std::move(chosen.ext);
}

} // namespace

// For example "-i $input x\tmkv\tmore" gives args "-i $input x" and ext "mkv", dropping text after
// the second TAB; a value without a TAB is all args with an empty ext.
ConversionTemplate SplitTemplate(std::string_view value) {
    const std::size_t tab = value.find('\t');
    if (tab == std::string_view::npos)
        return {std::string(value), {}};
    const std::string_view rest = value.substr(tab + 1);
    return {std::string(value.substr(0, tab)), std::string(rest.substr(0, rest.find('\t')))};
}

std::int32_t BufferBytesFromKilobytes(std::int32_t kilobytes) {
    // Clamping happens before multiplying, so the product stays within int32: 0 gives 16384, 64
    // gives 65536, and 5000 gives 1048576.
    return std::clamp(kilobytes, kMinBufferKilobytes, kMaxBufferKilobytes) * 1024;
}

std::int32_t ConnectionsFromSetting(std::int32_t value) {
    return std::clamp(value, kMinConnections, kMaxConnections);
}

std::optional<SubtitleMode> SubtitleModeOf(std::int32_t subs) {
    // Out-of-range numbers give nothing so that the caller keeps its current mode.
    if (subs < 0 || subs > 2)
        return std::nullopt;
    return static_cast<SubtitleMode>(subs);
}

SaveMode SaveModeOf(std::int32_t save) {
    // Every value except 1 maps to Ask; for example 2 or -1 both ask.
    return save == 1 ? SaveMode::IntoFolder : SaveMode::Ask;
}

SettingsFiles SettingsFilesIn(const std::filesystem::path& folder) {
    return {folder / kSettingsFileName, folder / kTemplatesFileName};
}

std::string ReadLanguageSetting(const std::filesystem::path& folder) {
    return ReadLanguageSetting(SettingsFilesIn(folder));
}

std::string ReadLanguageSetting(const SettingsFiles& files) {
    IniFile ini;
    ini.Open(files.settings);
    ini.SelectGroup(kSettingsGroup);
    // The fallback "default" matches the value Settings::languageFile uses for the built-in texts.
    return ini.GetString("lang", "default");
}

void LoadTemplate(Settings& settings, const std::filesystem::path& folder) {
    LoadTemplate(settings, SettingsFilesIn(folder));
}

void LoadTemplate(Settings& settings, const SettingsFiles& files) {
    IniFile ini;
    ini.Open(files.templates);
    TakeTemplate(ini, settings);
}

SettingsFileView LoadSettings(Settings& settings, const std::filesystem::path& folder) {
    return LoadSettings(settings, SettingsFilesIn(folder));
}

SettingsFileView LoadSettings(Settings& settings, const SettingsFiles& files) {
    SettingsFileView view;
    StoredSettings& stored = view.stored;
    {
        IniFile ini;
        ini.Open(files.settings);
        ini.SelectGroup(kSettingsGroup);
        stored.subs = ini.GetInt("subs", stored.subs);
        stored.save = ini.GetInt("save", stored.save);
        stored.saveto = ini.GetString("saveto", stored.saveto);
        stored.buffer = ini.GetInt("buffer", stored.buffer);
        stored.conversion = ini.GetInt("conversion", stored.conversion);
        stored.output = ini.GetString("output", stored.output);
        stored.lang = ini.GetString("lang", stored.lang);
        stored.skin = ini.GetInt("skin", stored.skin);
        stored.connections = ini.GetInt("connections", stored.connections);
        stored.proxy = ini.GetString("proxy", stored.proxy);
        stored.sublang = ini.GetString("sublang", stored.sublang);
    }
    // value_or leaves the caller's subtitleMode untouched for a number outside 0-2.
    settings.subtitleMode = SubtitleModeOf(stored.subs).value_or(settings.subtitleMode);
    settings.saveMode = SaveModeOf(stored.save);
    settings.saveFolder = stored.saveto;
    settings.bufferBytes = BufferBytesFromKilobytes(stored.buffer);
    // Copied unclamped: any nonzero value enables conversion.
    settings.conversionEnabled = stored.conversion;
    settings.templateName = stored.output;
    settings.connections = ConnectionsFromSetting(stored.connections);
    settings.proxy = stored.proxy;
    settings.subtitleLanguages = stored.sublang;

    IniFile ini;
    ini.Open(files.templates);
    TakeTemplate(ini, settings);
    // Relies on TakeTemplate having selected the Templates group, so these are the template names.
    view.templateNames = ini.KeysOfGroup();
    return view;
}

bool SaveSettingsFile(const StoredSettings& values, const std::filesystem::path& folder) {
    return SaveSettingsFile(values, SettingsFilesIn(folder));
}

bool SaveSettingsFile(const StoredSettings& values, const SettingsFiles& files) {
    IniFile ini;
    ini.Create(files.settings);
    ini.SelectGroup(kSettingsGroup);
    ini.SetInt("subs", values.subs);
    ini.SetInt("save", values.save);
    ini.SetString("saveto", values.saveto);
    ini.SetInt("buffer", values.buffer);
    ini.SetString("output", values.output);
    ini.SetInt("conversion", values.conversion);
    ini.SetString("lang", values.lang);
    ini.SetInt("skin", values.skin);
    ini.SetInt("connections", values.connections);
    // Empty proxy and sublang are left out; loading a missing key gives the same empty default, so
    // a round trip keeps them empty.
    if (!values.proxy.empty())
        ini.SetString("proxy", values.proxy);
    if (!values.sublang.empty())
        ini.SetString("sublang", values.sublang);
    return ini.Close();
}

} // namespace tarnix
