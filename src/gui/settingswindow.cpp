#include "gui/settingswindow.hpp"

#include "gui/subwindow.hpp"

#include "core/config/lang.hpp"
#include "core/config/locale_language.hpp"
#include "gui/mainwindow.hpp"
#include "gui/painters.hpp"
#include "gui/skins.hpp"
#include "gui/translations.hpp"
#include "gui/ui.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <system_error>
#include <utility>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

QString Text(std::string_view key) {
    return QString::fromStdString(LangString("Settings", key));
}

QPointer<SettingsWindow>& Current() {
    static QPointer<SettingsWindow> window;
    return window;
}

QString ChooseFolderWithDialog(QWidget* owner, const QString& caption) {
    return QFileDialog::getExistingDirectory(owner, caption, QString(), QFileDialog::ShowDirsOnly);
}

FolderChooser& Chooser() {
    static FolderChooser chooser = ChooseFolderWithDialog;
    return chooser;
}

bool EndsWithIni(std::string_view name) {
    constexpr std::string_view ini = ".ini";
    if (name.size() < ini.size())
        return false;
    const std::string_view end = name.substr(name.size() - ini.size());
    return std::equal(end.begin(), end.end(), ini.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// A click on a standard control is reported like the release of a canvas
// button: a LeftUp of the control, for the one event loop.
void ReportClicks(QAbstractButton* button, int number) {
    QObject::connect(button, &QAbstractButton::clicked, button, [number] {
        PostEvent({EventKind::Gadget, WindowSettings, number, EventType::LeftUp});
    });
}

// A number field (the buffer in kilobytes, the connections). A typed number
// outside the range is taken as the nearest end of the range once the field
// is left (or OK is pressed), instead of being refused digit by digit; text
// that is no number gives the field's previous value back.
class ClampingSpinBox : public QSpinBox {
  public:
    using QSpinBox::QSpinBox;

  protected:
    QValidator::State validate(QString& input, int& /*pos*/) const override {
        const QString text = input.trimmed();
        if (text.isEmpty())
            return QValidator::Intermediate;
        if (text.size() > 9) // beyond any buffer, and beyond an int
            return QValidator::Invalid;
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return QValidator::Invalid;
        }
        const int value = text.toInt();
        return value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                        : QValidator::Intermediate;
    }

    void fixup(QString& input) const override { input = QString::number(Interpret(input)); }

    int valueFromText(const QString& text) const override { return Interpret(text); }

  private:
    int Interpret(const QString& text) const {
        bool number = false;
        const int value = text.trimmed().toInt(&number);
        return number ? std::clamp(value, minimum(), maximum()) : this->value();
    }
};

template <typename Control> Control* Place(Control* control, int number, const QRect& geometry) {
    control->setGeometry(geometry);
    RegisterGadget(number, WindowSettings, control);
    return control;
}

QLabel* Label(QWidget* page, int number, const QString& text, const QRect& geometry,
              Qt::Alignment alignment) {
    auto* label = Place(new QLabel(text, page), number, geometry);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment);
    return label;
}

// A text that does not fit the control's fixed place (a wide font, a long
// translation) is set a little smaller, down to 8 pixels.
void FitText(QWidget* control) {
    QFont font = control->font();
    while (control->sizeHint().width() > control->width() && font.pixelSize() > 8) {
        font.setPixelSize(font.pixelSize() - 1);
        control->setFont(font);
    }
}

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

void CloseSettingsWindow() {
    delete Current().data();
}

} // namespace

// ---------------------------------------------------------------------------

std::vector<LanguageFile> ListLanguageFiles(const fs::path& folder) {
    std::vector<LanguageFile> files;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        std::error_code kind;
        if (!entries->is_regular_file(kind))
            continue;
        // UTF-8 on every system: Windows' narrow names would be its code page.
        const std::u8string utf8 = entries->path().filename().u8string();
        const std::string name(utf8.begin(), utf8.end());
        if (name.size() <= 4 || !EndsWithIni(name))
            continue;
        const std::string stem = name.substr(0, name.size() - 4);
        files.push_back({QString::fromStdString(stem), name});
    }
    // The directory's own order means nothing on Linux; by name the list
    // stays the same from one opening to the next.
    std::sort(files.begin(), files.end(),
              [](const LanguageFile& a, const LanguageFile& b) { return a.file < b.file; });
    return files;
}

std::vector<LanguageFile> ListLanguageFiles(const std::vector<fs::path>& folders) {
    std::vector<LanguageFile> files;
    for (const fs::path& folder : folders) {
        for (LanguageFile& file : ListLanguageFiles(folder)) {
            if (std::none_of(files.begin(), files.end(),
                             [&file](const LanguageFile& seen) { return seen.file == file.file; }))
                files.push_back(std::move(file));
        }
    }
    std::sort(files.begin(), files.end(),
              [](const LanguageFile& a, const LanguageFile& b) { return a.file < b.file; });
    return files;
}

int TemplateSelection(const std::vector<std::string>& names, std::string_view templateName) {
    if (names.empty())
        return -1;
    if (names.size() < 2)
        return 0;
    for (std::size_t i = names.size(); i-- > 0;) {
        if (names[i] == templateName)
            return static_cast<int>(i);
    }
    return 0;
}

QString FolderWithSlash(const QString& chosen) {
    if (chosen.isEmpty() || chosen.endsWith(QLatin1Char('/')))
        return chosen;
    return chosen + QLatin1Char('/');
}

void SetFolderChooser(FolderChooser chooser) {
    Chooser() = chooser ? std::move(chooser) : FolderChooser(ChooseFolderWithDialog);
}

// ---------------------------------------------------------------------------
// The window.

SettingsWindow::SettingsWindow(MainWindow& main)
    : QWidget(&main, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(Text("Title"));
    setFixedSize(kSettingsWidth, kSettingsHeight);
    // The controls have fixed pixel places sized for a small dialog font;
    // the desktop's usual font is larger and would cut their texts.
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    // Centred over the main window, but never beyond the top or left edge.
    const QRect over = main.geometry();
    move(std::max(0, over.x() + (over.width() - kSettingsWidth) / 2),
         std::max(0, over.y() + (over.height() - kSettingsHeight) / 2));
    RegisterWindow(WindowSettings, this);
    CreateControls();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::CreateControls() {
    auto* ok = Place(new QPushButton(QStringLiteral("OK"), this), GadgetOk, {80, 190, 90, 30});
    auto* cancel = Place(new QPushButton(Text("Cancel"), this), GadgetCancel, {180, 190, 90, 30});
    ok->setDefault(true);
    ReportClicks(ok, GadgetOk);
    ReportClicks(cancel, GadgetCancel);
    // Escape is Cancel, as in every dialog.
    OnEscape(this, {EventKind::Gadget, WindowSettings, GadgetCancel, EventType::LeftUp});

    panel_ = Place(new QTabWidget(this), GadgetPanel, {10, 10, 260, 170});
    auto* download = new QWidget;
    auto* conversion = new QWidget;
    auto* other = new QWidget;
    panel_->addTab(download, Text("Download"));
    panel_->addTab(conversion, Text("Conversion"));
    panel_->addTab(other, Text("Other"));

    // Download: subtitles, and where clips are saved.
    Label(download, GadgetSubtitlesLabel, Text("Subtitles"), {8, 8, 150, 15}, kLeft);
    // The preferred languages stand beside the group's title, a short list.
    subtitleLanguages_ = Place(new QLineEdit(download), GadgetSubtitleLanguages, {160, 5, 86, 18});
    subtitleLanguages_->setPlaceholderText(Text("Subtitle languages hint"));
    subtitleLanguages_->setToolTip(Text("Subtitle languages"));
    subtitlesWithClip_ = Place(new QRadioButton(Text("Subtitles vid"), download),
                               GadgetSubtitlesWithClip, {8, 23, 90, 20});
    subtitlesAsk_ = Place(new QRadioButton(Text("Subtitles ask"), download), GadgetSubtitlesAsk,
                          {98, 23, 90, 20});
    subtitlesNo_ = Place(new QRadioButton(Text("Subtitles no"), download), GadgetSubtitlesNo,
                         {188, 23, 60, 20});
    subtitles_ = new QButtonGroup(this);
    for (QRadioButton* option : {subtitlesWithClip_, subtitlesAsk_, subtitlesNo_})
        subtitles_->addButton(option);

    Label(download, GadgetVideoLabel, Text("Video"), {8, 50, 240, 15}, kLeft);
    videoAsk_ =
        Place(new QRadioButton(Text("Video ask"), download), GadgetVideoAsk, {8, 65, 90, 20});
    videoFolder_ = Place(new QRadioButton(Text("Video browse"), download), GadgetVideoFolder,
                         {98, 65, 100, 20});
    video_ = new QButtonGroup(this);
    video_->addButton(videoAsk_);
    video_->addButton(videoFolder_);
    saveFolder_ = Place(new QLineEdit(download), GadgetSaveFolder, {8, 90, 200, 20});
    browse_ =
        Place(new QPushButton(QStringLiteral("..."), download), GadgetBrowse, {210, 88, 36, 23});
    for (const auto& [option, number] :
         {std::pair{subtitlesWithClip_, int(GadgetSubtitlesWithClip)},
          std::pair{subtitlesAsk_, int(GadgetSubtitlesAsk)},
          std::pair{subtitlesNo_, int(GadgetSubtitlesNo)},
          std::pair{videoAsk_, int(GadgetVideoAsk)},
          std::pair{videoFolder_, int(GadgetVideoFolder)}})
        ReportClicks(option, number);
    ReportClicks(browse_, GadgetBrowse);

    // Conversion.
    conversion_ = Place(new QCheckBox(Text("Conversion check"), conversion), GadgetConversion,
                        {8, 8, 240, 20});
    ReportClicks(conversion_, GadgetConversion);
    Label(conversion, GadgetOutputLabel, Text("Output"), {8, 38, 90, 20}, kRight);
    template_ = Place(new QComboBox(conversion), GadgetTemplate, {100, 38, 145, 20});

    // Other: buffer, language, skin (the skin's label comes after its list).
    Label(other, GadgetBufferLabel, Text("Buffer"), {8, 8, 150, 20}, kRight);
    buffer_ = Place(new ClampingSpinBox(other), GadgetBuffer, {160, 8, 70, 20});
    buffer_->setRange(kMinBufferKilobytes, kMaxBufferKilobytes);
    buffer_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    buffer_->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    Label(other, GadgetLangLabel, Text("Lang"), {8, 33, 120, 20}, kRight);
    lang_ = Place(new QComboBox(other), GadgetLang, {130, 33, 100, 20});
    skin_ = Place(new QComboBox(other), GadgetSkin, {130, 58, 100, 20});
    Label(other, GadgetSkinLabel, Text("Skin"), {8, 58, 120, 20}, kRight);
    Label(other, GadgetConnectionsLabel, Text("Connections"), {8, 83, 150, 20}, kRight);
    connections_ = Place(new ClampingSpinBox(other), GadgetConnections, {160, 83, 70, 20});
    connections_->setRange(kMinConnections, kMaxConnections);
    connections_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connections_->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);

    for (QWidget* control : findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(control) != nullptr ||
            qobject_cast<QAbstractButton*>(control) != nullptr)
            FitText(control);
    }

    lang_->addItem(QString::fromUtf8(kBuiltInLanguageEntry.data(),
                                     static_cast<qsizetype>(kBuiltInLanguageEntry.size())));
    lang_->setCurrentIndex(0);
    for (const std::string_view name : kSkinNames)
        skin_->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

void SettingsWindow::Fill(const SettingsFileView& view) {
    const StoredSettings& stored = view.stored;
    proxy_ = stored.proxy; // no control of its own; written back as it was

    // A "subs" value that is none of the three options sets none of them.
    QRadioButton* const subtitleOptions[] = {subtitlesWithClip_, subtitlesAsk_, subtitlesNo_};
    if (stored.subs >= 0 && stored.subs <= 2)
        subtitleOptions[stored.subs]->setChecked(true);

    // The folder stays in its field with the "ask" option too (disabled), so
    // that OK writes back what the file held.
    (stored.save != 0 ? videoFolder_ : videoAsk_)->setChecked(true);
    saveFolder_->setText(QString::fromStdString(stored.saveto));
    subtitleLanguages_->setText(QString::fromStdString(stored.sublang));
    UpdateSaveFolderState();

    // The field holds what a download uses: a hand-edited value outside the
    // range shows as the nearest end of it.
    buffer_->setValue(std::clamp(stored.buffer, kMinBufferKilobytes, kMaxBufferKilobytes));
    connections_->setValue(ConnectionsFromSetting(stored.connections));

    conversion_->setChecked(stored.conversion != 0);
    UpdateTemplateState();

    languages_ = ListLanguageFiles(locations_.languageFolders);
    for (std::size_t i = 0; i < languages_.size(); ++i) {
        lang_->addItem(languages_[i].display);
        if (languages_[i].file == stored.lang)
            lang_->setCurrentIndex(static_cast<int>(i) + 1);
    }

    // A skin number that names no skin is shown as the one in use: Original.
    skin_->setCurrentIndex(stored.skin >= 0 && stored.skin < kSkinCount ? stored.skin : 0);

    for (const std::string& name : view.templateNames)
        template_->addItem(QString::fromStdString(name));
    template_->setCurrentIndex(TemplateSelection(view.templateNames, stored.output));
}

StoredSettings SettingsWindow::Values() {
    buffer_->interpretText();
    connections_->interpretText();
    StoredSettings values;
    values.proxy = proxy_;
    values.subs = subtitlesAsk_->isChecked() ? 1 : subtitlesNo_->isChecked() ? 2 : 0;
    values.save = videoFolder_->isChecked() ? 1 : 0;
    values.saveto = saveFolder_->text().toStdString();
    values.sublang = subtitleLanguages_->text().trimmed().toStdString();
    values.buffer = buffer_->value();
    values.output = template_->currentIndex() >= 0 ? template_->currentText().toStdString() : "";
    values.conversion = conversion_->isChecked() ? 1 : 0;
    const int language = lang_->currentIndex();
    values.lang = language >= 1 && language <= static_cast<int>(languages_.size())
                      ? languages_[static_cast<std::size_t>(language - 1)].file
                      : std::string(kDefaultLanguageFile);
    values.skin = std::max(0, skin_->currentIndex());
    values.connections = connections_->value();
    return values;
}

void SettingsWindow::UpdateSaveFolderState() {
    const bool folder = videoFolder_->isChecked();
    saveFolder_->setEnabled(folder);
    browse_->setEnabled(folder);
}

void SettingsWindow::UpdateTemplateState() {
    template_->setEnabled(conversion_->isChecked());
}

void SettingsWindow::BrowseForFolder() {
    const QString folder = FolderWithSlash(Chooser()(this, Text("Path")));
    if (!folder.isEmpty())
        saveFolder_->setText(folder);
}

void SettingsWindow::ReportSaveFailure() {
    // The file the save was meant for: in the current folder in portable
    // mode, else in the user's configuration folder.
    const QString file =
        QDir::current().absoluteFilePath(QString::fromStdString(locations_.settingsFile.string()));
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                Text("Save failed").replace(QStringLiteral("%F"), file),
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// ---------------------------------------------------------------------------

SettingsWindow* OpenSettingsWindow() {
    return Current().data();
}

SettingsFileView LoadSettings(Settings& settings, bool fillWindow) {
    SettingsWindow* window = OpenSettingsWindow();
    const SettingsFiles files = SettingsFilesOf(window ? window->Locations() : CurrentLocations());
    SettingsFileView view = LoadSettings(settings, files);
    // Without a "lang" key the language in use is the locale's: the window
    // offers that one.
    if (!StoredLanguageSetting(files))
        view.stored.lang = CurrentLanguageFile();
    if (fillWindow && window != nullptr)
        window->Fill(view);
    return view;
}

void ShowSettingsWindow(MainWindow& main) {
    if (SettingsWindow* open = OpenSettingsWindow()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* window = new SettingsWindow(main);
    Current() = window;
    // The window is the main window's child, so it must be enabled again
    // after the main window is disabled.
    main.setEnabled(false);
    window->setEnabled(true);
    LoadSettings(main.CurrentSettings(), true);
    window->show();
    window->activateWindow();
}

bool SaveSettings(MainWindow& main) {
    SettingsWindow* window = OpenSettingsWindow();
    if (window == nullptr)
        return false;
    const StoredSettings values = window->Values();
    // The first save makes the settings folder (~/.config/tarnix).
    const FileLocations& locations = window->Locations();
    const bool saved =
        EnsureSettingsFolder(locations) && SaveSettingsFile(values, SettingsFilesOf(locations));

    Settings& settings = main.CurrentSettings();
    settings.subtitleMode = SubtitleModeOf(values.subs).value_or(settings.subtitleMode);
    settings.saveMode = SaveModeOf(values.save);
    settings.saveFolder = values.saveto;
    settings.bufferBytes = BufferBytesFromKilobytes(values.buffer);
    settings.connections = ConnectionsFromSetting(values.connections);
    settings.conversionEnabled = values.conversion;
    settings.templateName = values.output;
    settings.languageFile = values.lang;
    settings.proxy = values.proxy;
    settings.subtitleLanguages = values.sublang;
    SetLanguageFile(settings.languageFile);
    ApplyQtTranslations();

    SelectSkin(values.skin);
    main.ApplyLanguage();
    RefreshSkin();
    // The repaint gives every button its idle look; while a download runs
    // (Stop enabled) the busy look is put back.
    if (const QWidget* stop = Gadget(GadgetStop); stop != nullptr && stop->isEnabledTo(&main))
        main.SetBusy(BusyState::Busy);

    LoadTemplate(settings, SettingsFilesOf(locations));
    return saved;
}

void OnSettingsWindowEvent(MainWindow& main, int gadget) {
    SettingsWindow* window = OpenSettingsWindow();
    if (window == nullptr)
        return;
    switch (gadget) {
    case GadgetCancel:
        CloseSettingsWindow();
        main.setEnabled(true);
        break;
    case GadgetOk:
        if (!SaveSettings(main)) {
            window->ReportSaveFailure();
            break;
        }
        CloseSettingsWindow();
        main.ApplyLanguage();
        main.setEnabled(true);
        break;
    case GadgetConversion:
        window->UpdateTemplateState();
        break;
    case GadgetVideoAsk:
    case GadgetVideoFolder:
        window->UpdateSaveFolderState();
        break;
    case GadgetBrowse:
        window->BrowseForFolder();
        break;
    default:
        break;
    }
}

void InstallSettingsWindow(MainWindow& main) {
    main.Actions().showSettings = [&main] { ShowSettingsWindow(main); };
    main.SetWindowHandler(WindowSettings, [&main](const UiEvent& event) {
        if (event.kind == EventKind::Gadget)
            OnSettingsWindowEvent(main, event.number);
    });
}

} // namespace tarnix
