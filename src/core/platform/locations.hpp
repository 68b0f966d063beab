// Where the system keeps a program's files when it does not run portable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnix {

// What the locations are worked out from.
struct PathInputs {
    // The folder the program runs in; empty: the current directory.
    std::filesystem::path currentFolder;
    // The running program; empty when unknown.
    std::filesystem::path executable;
    std::string home;
    // The XDG variables as set; empty (or not absolute): the default.
    std::string configHome;
    std::string dataHome;
    std::string cacheHome;
    std::string dataDirs;
    // Windows: %APPDATA% and %LOCALAPPDATA%; empty: under `home`.
    std::string appData;
    std::string localAppData;
};

// The inputs of this process: its environment and the running program (on
// POSIX systems /proc/self/exe, and the home folder of the user database when
// HOME is not set).
PathInputs ProcessPathInputs();

struct SystemFolders {
    std::filesystem::path settings; // settings.ini and the user's templates.ini
    std::filesystem::path userData; // the user's languages/ folder lies here
    std::filesystem::path work;     // downloads and conversions in progress
};

SystemFolders LocateSystemFolders(const PathInputs& inputs);

// The folders of the installed samples (templates.ini, languages/) that
// exist, in the order they are searched.
std::vector<std::filesystem::path> InstalledDataFolders(const PathInputs& inputs);

} // namespace tarnix
