/*
 * POSIX side of the path lookup. ProcessPathInputs reads the environment and /proc/self/exe into a
 * PathInputs. The other two functions turn those inputs into folders under the XDG base directory
 * rules, without reading the environment again.
 */
#include "core/platform/locations.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppFolder = "tarnix";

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
    // With XDG_CONFIG_HOME unset and home /home/u, this gives /home/u/.config; a relative value
    // such as config/ gives the same.
    if (!value.empty() && value.front() == '/')
        return fs::path(value);
    return fs::path(inputs.home) / fallback;
}

} // namespace

std::vector<fs::path> InstalledDataFolders(const PathInputs& inputs) {
    std::vector<fs::path> candidates;
    // The running program's own data first: it belongs to this version.
    if (!inputs.executable.empty())
        candidates.push_back(
            (inputs.executable.parent_path() / ".." / "share" / kAppFolder).lexically_normal());
    // An unset or empty XDG_DATA_DIRS falls back to the standard default list.
    std::string dirs = inputs.dataDirs;
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // The <= makes the loop take the text after the last colon too. Empty pieces (from :: or a
    // trailing colon) and relative pieces are skipped, so /opt/share::/usr/share yields
    // /opt/share/tarnix and /usr/share/tarnix.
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
    // A duplicate keeps its first, earlier-searched place, and only folders that exist right now
    // are returned.
    for (const fs::path& candidate : candidates) {
        bool seen = false;
        for (const fs::path& folder : folders)
            seen = seen || folder == candidate;
        if (!seen && IsFolder(candidate))
            folders.push_back(candidate);
    }
    return folders;
}

PathInputs ProcessPathInputs() {
    PathInputs inputs;
    std::error_code error;
    // On error, such as a system without /proc, executable stays empty and the program's own share
    // folder is not searched.
    inputs.executable = fs::read_symlink("/proc/self/exe", error);
    inputs.home = Variable("HOME");
    if (inputs.home.empty()) {
        // The user database supplies the home folder only when HOME is unset or empty.
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
            inputs.home = user->pw_dir;
    }
    inputs.configHome = Variable("XDG_CONFIG_HOME");
    inputs.dataHome = Variable("XDG_DATA_HOME");
    inputs.cacheHome = Variable("XDG_CACHE_HOME");
    inputs.dataDirs = Variable("XDG_DATA_DIRS");
    return inputs;
}

// The XDG base directories.
SystemFolders LocateSystemFolders(const PathInputs& inputs) {
    return {BaseFolder(inputs.configHome, inputs, ".config") / kAppFolder,
            BaseFolder(inputs.dataHome, inputs, ".local/share") / kAppFolder,
            BaseFolder(inputs.cacheHome, inputs, ".cache") / kAppFolder};
}

} // namespace tarnix
