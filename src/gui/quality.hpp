// The "Select Quality" window (window 2): the qualities a YouTube page
// offers in five fixed slots, or the choices any other reader found as a
// list; the user confirms one for the download.
#pragma once

#include "core/extract/sites.hpp"
#include "core/media/media.hpp"
#include "gui/ui.hpp"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnix {

class MainWindow;

enum QualityGadget : int {
    GadgetQuality240 = 19,
    GadgetQuality360 = 20,
    GadgetQuality480 = 21,
    GadgetQuality720 = 22,
    GadgetQuality1080 = 23,
    GadgetQualityOk = 24,
    GadgetQualityCancel = 25,
};

inline constexpr int kQualityWidth = 190;
inline constexpr int kQualityHeight = 135;
inline constexpr const char* kQualityTitle = "Select Quality";

// The option gadget of a slot of QualityUrls (0 = 240p ... 4 = 1080p).
constexpr int QualityOption(std::size_t slot) {
    return GadgetQuality240 + static_cast<int>(slot);
}

// The options of a list of choices: gadget ChoiceOption(i) for choice i.
inline constexpr int kGadgetChoiceFirst = 100;
constexpr int ChoiceOption(std::size_t index) {
    return kGadgetChoiceFirst + static_cast<int>(index);
}

// The subtitle languages under a list of choices.
inline constexpr int kGadgetChoiceSubtitles = 98;

// The list of choices shows this many rows of two options at most; a longer
// list scrolls.
inline constexpr int kChoiceRowsShown = 6;

class QualityWindow {
  public:
    // Serves window 2 of `main`'s event loop from now on.
    explicit QualityWindow(MainWindow& main);
    ~QualityWindow();
    QualityWindow(const QualityWindow&) = delete;
    QualityWindow& operator=(const QualityWindow&) = delete;

    // Opens the window over the main window with the options of `list`
    // (enabled where the list has the format, the list's last known format
    // selected), and disables the main window. From the first opening on,
    // the frame procedure serves every sub-window. OK is disabled while no
    // option is enabled. `onConfirmed` runs once the user has confirmed: the
    // shared chosen.address, mediaExtension and directMode are set, the main
    // window is enabled again and this window is closed. False when the
    // window could not be opened (then nothing has changed).
    bool Open(const QualityList& list, std::function<void()> onConfirmed);

    // Opens the same window with one option per choice (ChoiceNamesApart), in
    // two columns, best (first) selected, its title and buttons in the
    // window's language ("Choice title", "Choice OK", "Choice Cancel"); more
    // rows than kChoiceRowsShown scroll. `onChosen` runs with the index of the confirmed choice
    // once the main window is enabled again and this window is closed. False when the window could
    // not be opened or `choices` is empty.
    bool OpenChoices(const std::vector<MediaChoice>& choices,
                     std::function<void(std::size_t)> onChosen);

    // Opens the same list form with one option per clip of a page of
    // several (their titles), the first selected, titled "Clip title";
    // `onChosen` runs with the index of the confirmed clip as above.
    bool OpenClips(const std::vector<std::string>& titles,
                   std::function<void(std::size_t)> onChosen);

    // The subtitle languages the next OpenChoices lists under the choices
    // (as a drop-down list, `selected` first chosen) when there are more
    // than one; fewer list none. OpenChoices takes them once.
    void OfferSubtitles(std::vector<std::string> names, int selected) {
        subtitleNames_ = std::move(names);
        subtitleSelected_ = selected;
    }
    // The language confirmed with the last choice: an index into the names
    // offered, -1 when none were listed.
    int ChosenSubtitle() const { return chosenSubtitle_; }

    // Runs when the user closes the window without a choice (Cancel, the
    // close box, Escape), after the main window is enabled again.
    void OnDismissed(std::function<void()> dismissed) { onDismissed_ = std::move(dismissed); }

    bool IsOpen() const { return window_ != nullptr; }
    QWidget* Widget() const { return window_.get(); }

    // Closes the window without a choice, as Cancel does.
    void Dismiss();

    // An event of window 2: the buttons' painting, OK, Cancel, the close box.
    void HandleEvent(const UiEvent& event);

  private:
    bool Create(const QString& title);
    // The list form with these option texts and window title.
    bool OpenList(const std::vector<std::string>& labels, const QString& title,
                  std::function<void(std::size_t)> onChosen);
    // OK and Cancel; Escape cancels, Enter presses OK.
    void AddButtons(const QString& okText, const QString& cancelText);
    void Confirm();
    void ConfirmChoice();
    void FitOptions();
    void LayOutChoices();
    void AddSubtitleList(QWidget* parent);
    void Close();

    MainWindow& main_;
    std::unique_ptr<QWidget> window_;
    QualityUrls urls_;
    std::function<void()> onConfirmed_;
    // The list form: how many choices it offers (0 in the five-slot form).
    std::size_t choiceCount_ = 0;
    std::function<void(std::size_t)> onChosen_;
    std::function<void()> onDismissed_;
    std::vector<std::string> subtitleNames_;
    int subtitleSelected_ = 0;
    int chosenSubtitle_ = -1;
    bool subtitlesListed_ = false;
};

} // namespace tarnix
