#include "core/run/startup.hpp"

#include "core/config/lang.hpp"

namespace tarnix {

StartUp PrepareStartUp() {
    StartUp startUp;
    startUp.locations = CurrentLocations();
    startUp.files = SettingsFilesOf(startUp.locations);
    SetLanguageFolders(startUp.locations.languageFolders);
    SetLanguageFile(ReadLanguageSetting(startUp.files));
    return startUp;
}

void LoadStartUpSettings(Settings& settings, const StartUp& startUp) {
    LoadSettings(settings, startUp.files);
    settings.languageFile = CurrentLanguageFile();
}

DownloadEnvironment EnvironmentOf(const StartUp& startUp) {
    DownloadEnvironment environment;
    environment.workFolder = startUp.locations.workFolder;
    return environment;
}

} // namespace tarnix
