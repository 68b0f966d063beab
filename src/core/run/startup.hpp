// What both front ends do first: find where their files live, point the
// language texts at their folders and file, read the settings and templates,
// and give the worker its work folder.
#pragma once

#include "core/config/paths.hpp"
#include "core/config/settings.hpp"
#include "core/run/download.hpp"

namespace tarnix {

struct StartUp {
    FileLocations locations;
    SettingsFiles files;
};

// The locations of this process (portable or XDG), with the language folders
// and the language file of settings.ini in use from now on.
StartUp PrepareStartUp();

// settings.ini and templates.ini into `settings`, with the language file in
// use as its languageFile; what the files hold besides (the template names).
SettingsFileView LoadStartUpSettings(Settings& settings, const StartUp& startUp);

// The worker's environment for these locations: the real sites, the
// program's limits and the work folder of the locations.
DownloadEnvironment EnvironmentOf(const StartUp& startUp);

} // namespace tarnix
