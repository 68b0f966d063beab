// The settings window's OK on Windows: with a settings.ini in the current
// folder (the portable set-up) it is written there; without one it goes to
// %APPDATA%\Tarnix\settings.ini and the current folder stays as it was.
#include "core/config/settings.hpp"
#include "core/run/download.hpp"
#include "gui/mainwindow.hpp"
#include "gui/settingswindow.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"

#include <QAbstractButton>
#include <QComboBox>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so CR LF line ends stay as written; a file that cannot be opened
// gives an empty string.
std::string ReadAt(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `what` names the test instance; `portable` says whether a settings.ini is put in the current
// folder before the window is built.
struct SaveCase {
    const char* what;
    bool portable;
};

class AppDataSettingsTest : public ::testing::TestWithParam<SaveCase> {
  protected:
    // After the click, processEvents lets Qt deliver it, then every queued UiEvent is handed to
    // the window until none is left, so the window's reaction has run before the test looks at the
    // files.
    void Click(int gadget) {
        auto* button = qobject_cast<QAbstractButton*>(Gadget(gadget));
        ASSERT_NE(button, nullptr) << gadget;
        button->click();
        QCoreApplication::processEvents();
        while (std::optional<UiEvent> event = TakeEvent())
            window_->HandleEvent(*event);
    }

    FreshWindowState state_;
    SharedState shared_;
    Settings settings_;
    // Declared last, so it is destroyed before shared_ and settings_, which its constructor was
    // given.
    std::unique_ptr<MainWindow> window_;
};

TEST_P(AppDataSettingsTest, OkWritesWhereTheSetUpKeepsSettings) {
    ASSERT_TRUE(state_.isValid());
    const fs::path local = state_.path() / "settings.ini";
    // The portable case: a settings.ini with CR LF lines in the current folder.
    if (GetParam().portable)
        std::ofstream(local, std::ios::binary) << "[tarnix]\r\nbuffer = 64\r\n";

    window_ = std::make_unique<MainWindow>(shared_, settings_);
    InstallSettingsWindow(*window_);
    window_->show();
    ASSERT_TRUE(WaitExposed(window_.get()));
    ClearEvents();
    window_->HandleEvent({EventKind::Gadget, WindowMain, GadgetSettings, EventType::LeftUp});
    ASSERT_NE(OpenSettingsWindow(), nullptr);
    auto* subtitles = qobject_cast<QAbstractButton*>(Gadget(GadgetSubtitlesNo));
    ASSERT_NE(subtitles, nullptr);
    // The check below looks for the line this choice writes.
    subtitles->click();
    Click(GadgetOk);

    // The two cases swap which file must hold the saved settings and which must not exist.
    const fs::path written = GetParam().portable ? local : state_.userSettingsFile();
    const fs::path untouched = GetParam().portable ? state_.userSettingsFile() : local;
    const std::string saved = ReadAt(written);
    EXPECT_NE(saved.find("subs = 2\r\n"), std::string::npos) << written << ": " << saved;
    EXPECT_FALSE(fs::exists(untouched)) << untouched;
}

INSTANTIATE_TEST_SUITE_P(SetUps, AppDataSettingsTest,
                         ::testing::Values(SaveCase{"Portable", true}, SaveCase{"AppData", false}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace tarnix::test
