/*
 * Works out where settings, templates, language files, work files and user data live. It picks
 * portable mode when the current folder holds the settings file, and the system folders otherwise.
 * LocateFiles only checks which paths exist, and CurrentLocations feeds it this process's inputs.
 * Folders are created only by the Ensure functions, through MakeFolder. Language folders form an
 * ordered list that FindLanguageFolder walks front to back, so whichever folder is pushed first
 * wins on equal file names.
 */
#include "core/config/paths.hpp"

#include "core/config/lang.hpp"
#include "core/config/settings.hpp"
#include "core/platform/locations.hpp"

#include <system_error>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

// The error_code overload swallows errors, so a path that cannot be checked (for example,
// permission denied) counts as missing.
bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool IsFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Makes a folder and its parents unless it stands already; an empty path is
// the current folder. On failure `error` (when given) says why.
bool MakeFolder(const fs::path& folder, std::string* error) {
    if (folder.empty() || IsFolder(folder))
        return true;
    std::error_code code;
    fs::create_directories(folder, code);
    // Success is judged by looking at the disk again rather than by the error code, so a folder
    // that stands after the call counts as made.
    if (IsFolder(folder))
        return true;
    if (error)
        *error = code.message();
    return false;
}

} // namespace

FileLocations LocateFiles(const PathInputs& inputs) {
    FileLocations locations;
    const fs::path here = inputs.currentFolder;
    locations.installedDataFolders = InstalledDataFolders(inputs);
    if (Exists(here / kSettingsFileName)) {
        locations.portable = true;
        locations.settingsFile = here / kSettingsFileName;
        locations.templatesFile = here / kTemplatesFileName;
        // Portable mode uses only the current folder's languages; the installed folders are not
        // searched.
        locations.languageFolders = {here / kLanguageFolder};
        locations.workFolder = here;
        locations.dataFolder = here;
        return locations;
    }
    locations.portable = false;
    const SystemFolders system = LocateSystemFolders(inputs);
    locations.settingsFile = system.settings / kSettingsFileName;
    locations.templatesFile = system.settings / kTemplatesFileName;
    // The user's templates file wins, then the first installed folder holding one; when none
    // exists the user's path stays and reading it gives the built-in template.
    if (!Exists(locations.templatesFile)) {
        for (const fs::path& installed : locations.installedDataFolders) {
            if (Exists(installed / kTemplatesFileName)) {
                locations.templatesFile = installed / kTemplatesFileName;
                break;
            }
        }
    }
    // The user's folder is pushed before the installed ones so that FindLanguageFolder prefers the
    // user's file of the same name.
    locations.languageFolders.push_back(system.userData / kLanguageFolder);
    for (const fs::path& installed : locations.installedDataFolders)
        locations.languageFolders.push_back(installed / kLanguageFolder);
    locations.workFolder = system.work;
    locations.dataFolder = system.userData;
    return locations;
}

FileLocations CurrentLocations() {
    return LocateFiles(ProcessPathInputs());
}

SettingsFiles SettingsFilesOf(const FileLocations& locations) {
    return {locations.settingsFile, locations.templatesFile};
}

bool PortableMode() {
    // The relative path resolves against the process's current folder at the time of the call.
    return Exists(fs::path(kSettingsFileName));
}

fs::path FindLanguageFolder(const std::vector<fs::path>& folders, std::string_view name) {
    for (const fs::path& folder : folders) {
        if (Exists(folder / name))
            return folder;
    }
    // Without a match the first folder is returned; outside portable mode that is the user's
    // languages folder.
    return folders.empty() ? fs::path() : folders.front();
}

bool EnsureWorkFolder(const FileLocations& locations, std::string* error) {
    return EnsureWorkFolder(locations.workFolder, error);
}

bool EnsureWorkFolder(const fs::path& folder, std::string* error) {
    return MakeFolder(folder, error);
}

bool EnsureSettingsFolder(const FileLocations& locations) {
    // A bare file name has an empty parent, which MakeFolder treats as the current folder and
    // accepts.
    return MakeFolder(locations.settingsFile.parent_path(), nullptr);
}

} // namespace tarnix
