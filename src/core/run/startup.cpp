#include "core/run/startup.hpp"

#include "core/config/lang.hpp"
#include "core/config/locale_language.hpp"

namespace tarnix {

StartUp PrepareStartUp() {
    StartUp startUp;
    startUp.locations = CurrentLocations();
    startUp.files = SettingsFilesOf(startUp.locations);
    SetLanguageFolders(startUp.locations.languageFolders);
    // A first run (no "lang" yet) speaks the locale's language when its file is there.
    SetLanguageFile(StartLanguage(startUp.files, startUp.locations.languageFolders));
    return startUp;
}

SettingsFileView LoadStartUpSettings(Settings& settings, const StartUp& startUp) {
    SettingsFileView view = LoadSettings(settings, startUp.files);
    settings.languageFile = CurrentLanguageFile();
    return view;
}

DownloadEnvironment EnvironmentOf(const StartUp& startUp) {
    DownloadEnvironment environment;
    environment.workFolder = startUp.locations.workFolder;
    return environment;
}

} // namespace tarnix
