// The settings window: a small tool window over the main window in which the
// user changes every value of settings.ini. Unlike the main window it uses
// the platform's standard controls and is not skinned.
//
// Language texts are shown as plain text: a translation that looks like
// markup is shown as it is written.
//
// It has three tabs (Download, Conversion, Other) and the buttons OK and
// Cancel. While it is open the main window is disabled, so only one settings
// window exists at a time. Its controls are gadgets of window 1; clicking a
// button, an option or the check box queues a gadget event (a LeftUp) that the
// main event loop hands to OnSettingsWindowEvent. A close request from the
// window manager is ignored: only OK and Cancel close the window.
//
// OK writes settings.ini anew (SaveSettings) and applies everything at once:
// the new skin, the new language and the chosen template. Cancel writes
// nothing.
//
// Everything here belongs to the GUI thread.
#pragma once

#include "core/config/lang.hpp"
#include "core/config/paths.hpp"
#include "core/config/settings.hpp"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace tarnix {

class MainWindow;

// The controls of the settings window (numbers unique across all windows).
enum SettingsGadgetNumber : int {
    GadgetPanel = 7,
    GadgetOk = 8,
    GadgetSubtitlesLabel = 9,
    GadgetSubtitlesWithClip = 10,
    GadgetSubtitlesAsk = 11,
    GadgetSubtitlesNo = 12,
    GadgetCancel = 13,
    GadgetBuffer = 14,
    GadgetBufferLabel = 15,
    GadgetConversion = 16,
    GadgetTemplate = 17,
    GadgetOutputLabel = 18,
    GadgetVideoLabel = 27,
    GadgetVideoFolder = 28,
    GadgetVideoAsk = 29,
    GadgetSaveFolder = 30,
    GadgetBrowse = 31,
    GadgetLangLabel = 33,
    GadgetLang = 34,
    GadgetSkinLabel = 39,
    GadgetSkin = 40,
    GadgetConnectionsLabel = 43,
    GadgetConnections = 44,
    GadgetSubtitleLanguages = 45,
};

inline constexpr int kSettingsWidth = 280;
inline constexpr int kSettingsHeight = 230;

// Entry 0 of the language list: the built-in texts (never translated).
inline constexpr std::string_view kBuiltInLanguageEntry = "Български (default)";

// One language file as the language list shows it: the file name without
// its extension, and the file name itself (what "lang" stores).
struct LanguageFile {
    QString display;
    std::string file;

    friend bool operator==(const LanguageFile&, const LanguageFile&) = default;
};

// The language files of `folder`: regular files whose names end in ".ini"
// (letters in any case), sorted by file name. Empty when the folder is
// missing or unreadable.
std::vector<LanguageFile>
ListLanguageFiles(const std::filesystem::path& folder = std::filesystem::path(kLanguageFolder));
// The language files of several folders: a name found in an earlier folder
// hides the same name in a later one.
std::vector<LanguageFile> ListLanguageFiles(const std::vector<std::filesystem::path>& folders);

// The entry of the template list that is selected for `templateName`: with
// fewer than two names entry 0, otherwise the last entry equal to the name
// (letter case included), and entry 0 when none is. -1 for an empty list.
int TemplateSelection(const std::vector<std::string>& names, std::string_view templateName);

// A folder as the folder browser hands it back: `chosen` with a "/" at its
// end (one is appended when missing); the empty text when nothing was chosen.
QString FolderWithSlash(const QString& chosen);

// The folder chooser that the Browse button shows: it gets the window that
// owns it and the instruction text, and returns the chosen folder or an empty
// text when the user cancelled. By default QFileDialog::getExistingDirectory
// with no initial folder; an empty function brings the default back.
using FolderChooser = std::function<QString(QWidget* owner, const QString& caption)>;
void SetFolderChooser(FolderChooser chooser);

// The window itself. Its controls are reached by number through Gadget().
class SettingsWindow : public QWidget {
    Q_OBJECT

  public:
    // Creates the window (hidden) over `main` with its controls, texts from
    // LangString, the fixed list entries, and registers it as window 1.
    explicit SettingsWindow(MainWindow& main);
    ~SettingsWindow() override;

    // Sets the controls from what was read from settings.ini and
    // templates.ini, and fills the language list from the languages folder.
    void Fill(const SettingsFileView& view);

    // The values that the controls stand for, as settings.ini stores them.
    // Text typed into the buffer field is taken as the field's value first.
    StoredSettings Values();

    // Enables the folder field and Browse exactly when the folder option is
    // set; enables the template list exactly when conversion is ticked.
    void UpdateSaveFolderState();
    void UpdateTemplateState();

    // Shows the folder chooser; a chosen folder replaces the folder field's
    // text, a cancelled one leaves it.
    void BrowseForFolder();

    // Keeps the window open and tells the user that settings.ini could not be
    // written (a message box over the window, with the "Save failed" text).
    void ReportSaveFailure();

    // Where this window reads and writes its files, decided when it opens:
    // OK saves where the values came from.
    const FileLocations& Locations() const { return locations_; }

  private:
    void CreateControls();

    std::string proxy_; // settings.ini's proxy, kept through a save
    std::vector<LanguageFile> languages_;
    FileLocations locations_ = CurrentLocations();

    QTabWidget* panel_ = nullptr;
    QButtonGroup* subtitles_ = nullptr;
    QButtonGroup* video_ = nullptr;
    QRadioButton* subtitlesWithClip_ = nullptr;
    QRadioButton* subtitlesAsk_ = nullptr;
    QRadioButton* subtitlesNo_ = nullptr;
    QRadioButton* videoAsk_ = nullptr;
    QRadioButton* videoFolder_ = nullptr;
    QLineEdit* saveFolder_ = nullptr;
    QLineEdit* subtitleLanguages_ = nullptr; // sublang: the preferred languages
    QPushButton* browse_ = nullptr;
    QCheckBox* conversion_ = nullptr;
    QComboBox* template_ = nullptr;
    QSpinBox* buffer_ = nullptr;
    QComboBox* lang_ = nullptr;
    QComboBox* skin_ = nullptr;
    QSpinBox* connections_ = nullptr;
};

// The open settings window, or nullptr.
SettingsWindow* OpenSettingsWindow();

// Opens the settings window over `main` (or brings the open one to the
// front): creates it, disables the main window, reloads Settings from
// settings.ini and templates.ini and fills the window with them.
void ShowSettingsWindow(MainWindow& main);

// Reads settings.ini and templates.ini of the current folder into `settings`
// (every field but languageFile); with `fillWindow` also sets the controls of
// the open settings window.
SettingsFileView LoadSettings(Settings& settings, bool fillWindow);

// Takes the values of the controls and applies them: writes settings.ini
// (atomically), updates the main window's Settings, makes the chosen skin
// and language current, re-labels and repaints the main window and loads the
// chosen template. Returns false when settings.ini could not be written;
// the new values apply all the same. Nothing when no window is open.
bool SaveSettings(MainWindow& main);

// What a click on control `gadget` of the settings window does: OK saves,
// closes the window and enables the main window (a failed save keeps the
// window open and says so); Cancel closes it and enables the main window;
// the options and the check box enable the controls that depend on them;
// Browse shows the folder chooser. Other controls do nothing.
void OnSettingsWindowEvent(MainWindow& main, int gadget);

// Wires the settings window to `main`: the Settings button and menu item open
// it, and the events of window 1 reach OnSettingsWindowEvent.
void InstallSettingsWindow(MainWindow& main);

} // namespace tarnix
