// Qt's own dialogs in the window's language: once the settings window has
// chosen a language, the save dialog and the folder browser speak the
// language that its file names, from Debian's Qt translations.
#include "core/config/lang.hpp"
#include "core/config/settings.hpp"
#include "core/run/download.hpp"
#include "gui/mainwindow.hpp"
#include "gui/settingswindow.hpp"
#include "gui/translations.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace tarnix {
namespace {

using namespace tarnix::test;
namespace fs = std::filesystem;

// What a Qt file dialog (Qt's own, as on a desktop without a dialog service)
// shows: its "Look in" label and its accept button.
struct DialogTexts {
    QString lookIn;
    QString accept;

    friend bool operator==(const DialogTexts&, const DialogTexts&) = default;
};

std::ostream& operator<<(std::ostream& out, const DialogTexts& texts) {
    return out << texts.lookIn.toStdString() << " | " << texts.accept.toStdString();
}

DialogTexts TextsOf(QFileDialog::AcceptMode mode) {
    QFileDialog dialog(nullptr, QStringLiteral("Tarnix"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    if (mode == QFileDialog::AcceptOpen)
        dialog.setFileMode(QFileDialog::Directory); // the folder browser
    DialogTexts texts;
    if (const auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel")))
        texts.lookIn = label->text();
    if (const auto* box = dialog.findChild<QDialogButtonBox*>())
        if (const QAbstractButton* button = box->buttons().value(0))
            texts.accept = button->text();
    return texts;
}

struct LanguageRow {
    const char* choice; // the settings window's entry; "" for the built-in texts
    DialogTexts save;
    DialogTexts folder;
};

TEST(QtTranslations, DialogsFollowTheLanguageChosenInTheSettings) {
    if (!fs::exists(fs::path(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()) /
                    "qtbase_bg.qm"))
        GTEST_SKIP() << "Qt's translations are not installed (Debian qt6-translations-l10n)";
    FreshWindowState state;
    ASSERT_TRUE(state.isValid());
    // Portable: the settings and the language files in the current folder.
    std::ofstream("settings.ini") << "";
    fs::create_directories(kLanguageFolder);
    std::ofstream(fs::path(kLanguageFolder) / "English.ini")
        << std::ifstream(fs::path(TARNIX_SOURCE_DIR) / "data/languages/English.ini").rdbuf();
    std::ofstream(fs::path(kLanguageFolder) / "Deutsch.ini") << "[Main]\nLanguage = de\n";
    std::ofstream(fs::path(kLanguageFolder) / "Klingon.ini") << "[Main]\nLanguage = tlh\n";
    // Its own texts, but no code: not the built-in texts' Bulgarian.
    std::ofstream(fs::path(kLanguageFolder) / "Nameless.ini") << "[Main]\nDownload = Get\n";

    SharedState shared;
    Settings settings;
    auto window = std::make_unique<MainWindow>(shared, settings);
    InstallSettingsWindow(*window);
    window->show();
    ASSERT_TRUE(WaitExposed(window.get()));

    const LanguageRow rows[] = {
        {"",
         {QStringLiteral("Преглед на:"), QStringLiteral("&Запазване")},
         {QStringLiteral("Преглед на:"), QStringLiteral("Из&биране")}},
        {"English",
         {QStringLiteral("Look in:"), QStringLiteral("&Save")},
         {QStringLiteral("Look in:"), QStringLiteral("&Choose")}},
        {"Deutsch",
         {QStringLiteral("Suchen in:"), QStringLiteral("S&peichern")},
         {QStringLiteral("Suchen in:"), QStringLiteral("&Auswählen")}},
        // A language Qt has no catalogue of: Qt's own English. (Last, so
        // that the tests after this one meet no translation.)
        {"Nameless",
         {QStringLiteral("Look in:"), QStringLiteral("&Save")},
         {QStringLiteral("Look in:"), QStringLiteral("&Choose")}},
        {"Klingon",
         {QStringLiteral("Look in:"), QStringLiteral("&Save")},
         {QStringLiteral("Look in:"), QStringLiteral("&Choose")}},
    };
    for (const LanguageRow& row : rows) {
        SCOPED_TRACE(row.choice);
        window->HandleEvent({EventKind::Gadget, WindowMain, GadgetSettings, EventType::LeftUp});
        auto* languages = qobject_cast<QComboBox*>(Gadget(GadgetLang));
        ASSERT_NE(languages, nullptr);
        const int index =
            *row.choice == '\0' ? 0 : languages->findText(QString::fromUtf8(row.choice));
        ASSERT_GE(index, 0);
        languages->setCurrentIndex(index);
        qobject_cast<QAbstractButton*>(Gadget(GadgetOk))->click();
        QCoreApplication::processEvents();
        while (std::optional<UiEvent> event = TakeEvent())
            window->HandleEvent(*event);
        ASSERT_EQ(Window(WindowSettings), nullptr);

        EXPECT_EQ(TextsOf(QFileDialog::AcceptSave), row.save);
        EXPECT_EQ(TextsOf(QFileDialog::AcceptOpen), row.folder);
    }
}

} // namespace
} // namespace tarnix
