// The settings window of a user without a portable settings.ini: it lists the
// installed templates and languages with the user's own, and its first OK
// makes ~/.config/tarnix/settings.ini, leaving the current folder alone.
#include "core/config/settings.hpp"
#include "core/run/download.hpp"
#include "gui/mainwindow.hpp"
#include "gui/settingswindow.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"

#include <QAbstractButton>
#include <QComboBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, so a file deep under the temporary root can be written
// in one call; the stream is a temporary, so the file is flushed and closed at the end of the
// statement.
void WriteAt(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes unchanged; a file that cannot be opened gives an empty string, because the
// failed stream yields no characters.
std::string ReadAt(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted, so a comparison does not depend on the order the directory lists its entries; a folder
// that does not exist makes directory_iterator throw.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The texts of the list's items, in the order the list shows them.
QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// Points HOME and XDG_DATA_DIRS into a temporary folder and unsets the other XDG variables, so the
// settings window reads its data from, and writes its files to, places inside that folder.
class XdgSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(state_.isValid() && places_.isValid());
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS"}) {
            const char* value = std::getenv(name);
            // An unset variable is recorded as nullopt rather than as an empty string, so TearDown
            // can unset it again instead of setting it empty.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        ::setenv("HOME", (Root() / "home").c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
        ::setenv("XDG_DATA_DIRS", (Root() / "share").c_str(), 1);
    }
    void TearDown() override {
        // The window goes first, while the environment still points at the temporary folders; only
        // then are the saved values put back.
        window_.reset();
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // The fake home is Root()/home and the system-wide data folder is Root()/share.
    fs::path Root() const { return places_.path().toStdString(); }

    // The click only queues UiEvents; processEvents lets them arrive, and each one is then handed
    // to the main window's HandleEvent.
    void Click(int gadget) {
        auto* button = qobject_cast<QAbstractButton*>(Gadget(gadget));
        ASSERT_NE(button, nullptr) << gadget;
        button->click();
        QCoreApplication::processEvents();
        while (std::optional<UiEvent> event = TakeEvent())
            window_->HandleEvent(*event);
    }

    void OpenSettings() {
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        InstallSettingsWindow(*window_);
        window_->show();
        ASSERT_TRUE(WaitExposed(window_.get()));
        ClearEvents();
        // A LeftUp on the Settings gadget of the main window opens the settings window, as the
        // button's release would.
        window_->HandleEvent({EventKind::Gadget, WindowMain, GadgetSettings, EventType::LeftUp});
        ASSERT_NE(OpenSettingsWindow(), nullptr);
        QCoreApplication::processEvents();
    }

    FreshWindowState state_;
    QTemporaryDir places_;
    std::map<std::string, std::optional<std::string>> saved_;
    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(XdgSettingsTest, ListsInstalledDataAndSavesInTheConfigFolder) {
    // Each template line is a name, its arguments, a tab and the extension; MP4's "mp4" is what
    // settings_.templateExt must hold after OK.
    WriteAt(Root() / "share/tarnix/templates.ini",
            "[Templates]\nXvid = -i $input x $output\tavi\nMP4 = -i $input y $output\tmp4\n");
    WriteAt(Root() / "share/tarnix/languages/English.ini", "[Main]\nStop = Stop\n");
    WriteAt(Root() / "share/tarnix/languages/Deutsch.ini", "[Main]\nStop = Halt\n");
    // English.ini exists both here and in the installed folder, and Mine.ini only here.
    WriteAt(Root() / "home/.local/share/tarnix/languages/English.ini", "[Main]\nStop = Mine\n");
    WriteAt(Root() / "home/.local/share/tarnix/languages/Mine.ini", "[Main]\nStop = Stopp\n");

    OpenSettings();
    auto* templates = qobject_cast<QComboBox*>(Gadget(GadgetTemplate));
    auto* languages = qobject_cast<QComboBox*>(Gadget(GadgetLang));
    ASSERT_TRUE(templates && languages);
    EXPECT_EQ(Items(templates), (QStringList{"Xvid", "MP4"}));
    // The first item is not checked; the three after it are sorted names, with English listed once
    // although two folders hold it.
    ASSERT_EQ(languages->count(), 4) << Items(languages).join(", ").toStdString();
    EXPECT_EQ(Items(languages).mid(1), (QStringList{"Deutsch", "English", "Mine"}));
    EXPECT_FALSE(fs::exists(Root() / "home/.config")) << "opening the window writes nothing";

    // Index 1 is MP4; in the language list, index 2 is English (index 1 is Deutsch).
    templates->setCurrentIndex(1);
    languages->setCurrentIndex(2);
    Click(GadgetOk);

    // XDG_CONFIG_HOME is unset, so the file lands under HOME/.config; every line ends in CRLF.
    const std::string saved = ReadAt(Root() / "home/.config/tarnix/settings.ini");
    EXPECT_NE(saved.find("output = MP4\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("lang = English.ini\r\n"), std::string::npos) << saved;
    EXPECT_EQ(settings_.templateExt, "mp4");
    EXPECT_TRUE(Entries(state_.path()).empty()) << "the current folder stays empty";
}

} // namespace
} // namespace tarnix::test
