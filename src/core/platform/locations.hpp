// Where the system keeps a program's files when it does not run portable.
#pragma once

#include "core/paths.hpp"

#include <filesystem>
#include <vector>

namespace tarnix {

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
