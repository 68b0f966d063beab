#include "core/config/paths.hpp"

#include "core/config/lang.hpp"
#include "core/config/settings.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppFolder = "tarnix";

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool IsFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An XDG variable's folder, or home/fallback when the variable is empty or
// relative (the base directory rules ignore relative values).
fs::path BaseFolder(const std::string& value, const PathInputs& inputs, std::string_view fallback) {
    if (!value.empty() && value.front() == '/')
        return fs::path(value);
    return fs::path(inputs.home) / fallback;
}

std::vector<fs::path> InstalledDataFolders(const PathInputs& inputs) {
    std::vector<fs::path> candidates;
    // The running program's own data first: it belongs to this version.
    if (!inputs.executable.empty())
        candidates.push_back(
            (inputs.executable.parent_path() / ".." / "share" / kAppFolder).lexically_normal());
    std::string dirs = inputs.dataDirs;
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/')
            candidates.push_back((fs::path(dir) / kAppFolder).lexically_normal());
        start = end + 1;
    }
    std::vector<fs::path> folders;
    for (const fs::path& candidate : candidates) {
        bool seen = false;
        for (const fs::path& folder : folders)
            seen = seen || folder == candidate;
        if (!seen && IsFolder(candidate))
            folders.push_back(candidate);
    }
    return folders;
}

// Makes a folder and its parents unless it stands already; an empty path is
// the current folder. On failure `error` (when given) says why.
bool MakeFolder(const fs::path& folder, std::string* error) {
    if (folder.empty() || IsFolder(folder))
        return true;
    std::error_code code;
    fs::create_directories(folder, code);
    if (IsFolder(folder))
        return true;
    if (error)
        *error = code.message();
    return false;
}

} // namespace

PathInputs ProcessPathInputs() {
    PathInputs inputs;
    std::error_code error;
    inputs.executable = fs::read_symlink("/proc/self/exe", error);
    inputs.home = Variable("HOME");
    if (inputs.home.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
            inputs.home = user->pw_dir;
    }
    inputs.configHome = Variable("XDG_CONFIG_HOME");
    inputs.dataHome = Variable("XDG_DATA_HOME");
    inputs.cacheHome = Variable("XDG_CACHE_HOME");
    inputs.dataDirs = Variable("XDG_DATA_DIRS");
    return inputs;
}

FileLocations LocateFiles(const PathInputs& inputs) {
    FileLocations locations;
    const fs::path here = inputs.currentFolder;
    locations.installedDataFolders = InstalledDataFolders(inputs);
    if (Exists(here / kSettingsFileName)) {
        locations.portable = true;
        locations.settingsFile = here / kSettingsFileName;
        locations.templatesFile = here / kTemplatesFileName;
        locations.languageFolders = {here / kLanguageFolder};
        locations.workFolder = here;
        return locations;
    }
    locations.portable = false;
    const fs::path config = BaseFolder(inputs.configHome, inputs, ".config") / kAppFolder;
    const fs::path data = BaseFolder(inputs.dataHome, inputs, ".local/share") / kAppFolder;
    const fs::path cache = BaseFolder(inputs.cacheHome, inputs, ".cache") / kAppFolder;
    locations.settingsFile = config / kSettingsFileName;
    locations.templatesFile = config / kTemplatesFileName;
    if (!Exists(locations.templatesFile)) {
        for (const fs::path& installed : locations.installedDataFolders) {
            if (Exists(installed / kTemplatesFileName)) {
                locations.templatesFile = installed / kTemplatesFileName;
                break;
            }
        }
    }
    locations.languageFolders.push_back(data / kLanguageFolder);
    for (const fs::path& installed : locations.installedDataFolders)
        locations.languageFolders.push_back(installed / kLanguageFolder);
    locations.workFolder = cache;
    return locations;
}

FileLocations CurrentLocations() {
    return LocateFiles(ProcessPathInputs());
}

SettingsFiles SettingsFilesOf(const FileLocations& locations) {
    return {locations.settingsFile, locations.templatesFile};
}

bool PortableMode() {
    return Exists(fs::path(kSettingsFileName));
}

fs::path FindLanguageFolder(const std::vector<fs::path>& folders, std::string_view name) {
    for (const fs::path& folder : folders) {
        if (Exists(folder / name))
            return folder;
    }
    return folders.empty() ? fs::path() : folders.front();
}

bool EnsureWorkFolder(const FileLocations& locations, std::string* error) {
    return EnsureWorkFolder(locations.workFolder, error);
}

bool EnsureWorkFolder(const fs::path& folder, std::string* error) {
    return MakeFolder(folder, error);
}

bool EnsureSettingsFolder(const FileLocations& locations) {
    return MakeFolder(locations.settingsFile.parent_path(), nullptr);
}

} // namespace tarnix
