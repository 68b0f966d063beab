// Where Tarnix keeps its files. Every front end asks here; nothing else
// builds these paths.
//
// Portable mode: when the current folder holds settings.ini, everything is in
// that folder (settings.ini, templates.ini, languages/, the work files).
//
// Otherwise the system's folders; on Windows settings.ini and the user's
// templates.ini and languages\ in %APPDATA%\Tarnix, the work files in
// %LOCALAPPDATA%\Tarnix and the installed samples beside the program.
// Elsewhere the XDG base directories:
//   settings.ini   $XDG_CONFIG_HOME/tarnix/ (~/.config/tarnix/), created by
//                  the first save of the settings window;
//   templates.ini  the user's one beside settings.ini when it exists, else the
//                  installed one;
//   languages/     $XDG_DATA_HOME/tarnix/languages/ (~/.local/share/...) and
//                  the installed ones, the user's file winning on equal names;
//   work files     $XDG_CACHE_HOME/tarnix/ (~/.cache/tarnix/), created when a
//                  download needs it;
//   queue/         $XDG_DATA_HOME/tarnix/queue/: the window's queue file, the
//                  lock of the running window and the links handed to it.
// Installed data is looked for in ../share/tarnix beside the running program
// (so an install under any prefix finds its own data) and in each folder of
// $XDG_DATA_DIRS/tarnix (/usr/local/share:/usr/share).
#pragma once

#include "core/config/settings.hpp"
#include "core/platform/locations.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

struct FileLocations {
    bool portable = true;
    // settings.ini, read and written here.
    std::filesystem::path settingsFile;
    // The templates.ini in use (it may not exist: the built-in template).
    std::filesystem::path templatesFile;
    // The language folders, searched in this order: the first one that holds
    // a file name gives that language.
    std::vector<std::filesystem::path> languageFolders;
    // Where downloads and conversions are made before the saved file is
    // moved into place; empty means the current folder.
    std::filesystem::path workFolder;
    // The user's own data: the window's queue lives in its "queue" folder.
    // The current folder in portable mode, else $XDG_DATA_HOME/tarnix
    // (%APPDATA%\Tarnix on Windows). Made when needed.
    std::filesystem::path dataFolder;
    // The installed data folders that exist, in the order they are searched.
    std::vector<std::filesystem::path> installedDataFolders;
};

// The locations for the given inputs; only reads the disk (which files and
// folders exist), never creates anything.
FileLocations LocateFiles(const PathInputs& inputs);

// The locations of this process, worked out afresh at each call (the current
// folder decides portable mode).
FileLocations CurrentLocations();

// The settings.ini and templates.ini of the locations.
SettingsFiles SettingsFilesOf(const FileLocations& locations);

// Whether settings.ini of the current folder puts the program in portable
// mode.
bool PortableMode();

// The first of `folders` that holds the language file `name`; the first
// folder when none does (empty when there are no folders).
std::filesystem::path FindLanguageFolder(const std::vector<std::filesystem::path>& folders,
                                         std::string_view name);

// Creates the work folder when it is missing. Returns false (with `error`
// set to the system's reason) when it cannot be created.
bool EnsureWorkFolder(const FileLocations& locations, std::string* error = nullptr);
bool EnsureWorkFolder(const std::filesystem::path& folder, std::string* error = nullptr);

// Creates the folder of settings.ini when it is missing, before the settings
// window writes the file.
bool EnsureSettingsFolder(const FileLocations& locations);

} // namespace tarnix
