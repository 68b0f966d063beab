// Links that come into the link field from outside: a drop on the window,
// the command line, and the clipboard when the window starts or comes to the
// front.
#include "core/config/settings.hpp"
#include "core/run/download.hpp"
#include "gui/linksin.hpp"
#include "gui/mainwindow.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace tarnix {
namespace {

using namespace tarnix::test;

// Both links count as served sites for ClipboardLink, so the tables below can use them wherever a
// taken link is expected and compare the field with a known value.
const QString kVbox7Link = QStringLiteral("http://www.vbox7.com/play:a1b2c3d4");
const QString kTubeLink = QStringLiteral("https://www.youtube.com/watch?v=abc");

// Builds drop data the way a drag carries it. The URL list is set only when it is non-empty, and
// the text only when it is not null. An empty list with a null QString therefore gives data with
// neither format, which is the "empty drop" row. The caller owns the result.
std::unique_ptr<QMimeData> Mime(const QList<QUrl>& urls, const QString& text) {
    auto data = std::make_unique<QMimeData>();
    if (!urls.isEmpty())
        data->setUrls(urls);
    if (!text.isNull())
        data->setText(text);
    return data;
}

TEST(DroppedLinkTest, TakesTheFirstAddressOrTheFirstLineOfText) {
    struct Row {
        const char* what;
        QList<QUrl> urls;
        QString text;
        QString link;
    };
    // When both formats are present the first URL wins and the text is ignored. Text is trimmed
    // and read line by line, and the first non-blank line is taken. Blank-only or absent text
    // gives an empty result.
    const Row rows[] = {
        {"uri list", {QUrl(kVbox7Link)}, QString(), kVbox7Link},
        {"uri list wins over text",
         {QUrl(kTubeLink), QUrl(kVbox7Link)},
         QStringLiteral("http://other.example/"),
         kTubeLink},
        {"plain text with blanks",
         {},
         QStringLiteral("  ") + kVbox7Link + QStringLiteral(" \n"),
         kVbox7Link},
        {"first non-empty line",
         {},
         QStringLiteral("\n\n") + kTubeLink + QStringLiteral("\nx"),
         kTubeLink},
        {"nothing useful", {}, QStringLiteral(" \n \n"), QString()},
        {"empty drop", {}, QString(), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The unique_ptr from Mime is a temporary that lives until the end of the full expression,
        // so the reference DroppedLink receives stays valid for the whole call.
        EXPECT_EQ(DroppedLink(*Mime(row.urls, row.text)), row.link);
    }
}

TEST(CommandLineLinkTest, TakesTheFirstArgumentThatIsNoOption) {
    struct Row {
        QStringList arguments;
        QString link;
    };
    // The first argument, the program name, is never taken. Options are skipped, and so are empty
    // arguments. After "--" even a dash-led argument counts. Only the first link is returned when
    // two follow, and a lone option gives nothing.
    const Row rows[] = {
        {{"tarnix"}, QString()},
        {{"tarnix", kVbox7Link}, kVbox7Link},
        {{"tarnix", "--verbose", kVbox7Link, kTubeLink}, kVbox7Link},
        {{"tarnix", "--", "-odd-link"}, QStringLiteral("-odd-link")},
        {{"tarnix", "", kTubeLink}, kTubeLink},
        {{"tarnix", "-x"}, QString()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CommandLineLink(row.arguments), row.link)
            << row.arguments.join(' ').toStdString();
}

TEST(ClipboardLinkTest, TakesOnlyALinkOfAServedSite) {
    // A link is taken only when the trimmed text is a single link of a served site. A host that
    // merely starts with a served name is rejected. So are a bare host without a scheme, text
    // around the link, and two links on two lines.
    const std::pair<QString, QString> rows[] = {
        {kVbox7Link, kVbox7Link},
        {QStringLiteral("\t") + kTubeLink + QStringLiteral("\n"), kTubeLink},
        {QStringLiteral("http://zazz.bg/clip/1"), QStringLiteral("http://zazz.bg/clip/1")},
        {QStringLiteral("http://example.org/play:a1b2c3d4"), QString()}, // no served site
        {QStringLiteral("http://vbox7.com.example.org/x"), QString()},
        {QStringLiteral("look at ") + kVbox7Link, QString()}, // not a link alone
        {kVbox7Link + QStringLiteral("\n") + kTubeLink, QString()},
        {QStringLiteral("vbox7.com"), QString()},
        {QString(), QString()},
    };
    for (const auto& [text, link] : rows)
        EXPECT_EQ(ClipboardLink(text), link) << text.toStdString();
}

// state_ is declared first, so the fresh folders and environment exist before shared_ and
// settings_ are built. Because members are destroyed in reverse order, state_ is also torn down
// after them.
class LinksInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(state_.isValid());
        // The clipboard is cleared here and in TearDown so that a link left by one test cannot be
        // picked up when the next test's window starts or comes to the front.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        // Both windows are destroyed here, which runs before the fixture's destructor puts the old
        // folder and environment back.
        other_.reset();
        window_.reset();
        QGuiApplication::clipboard()->clear();
    }

    // Waiting for exposure and then processing events lets whatever the show queued be handled
    // before the test looks at the field.
    MainWindow& Open() {
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        window_->show();
        EXPECT_TRUE(WaitExposed(window_.get()));
        QCoreApplication::processEvents();
        return *window_;
    }

    // Looked up afresh on every call. qobject_cast yields null if the GadgetLink gadget is not a
    // QLineEdit.
    QLineEdit* Field() const { return qobject_cast<QLineEdit*>(Gadget(GadgetLink)); }

    // Another window of the desktop takes the front, then the main window
    // comes back to it.
    void BringToFront() {
        // The other window is made once and then reused by every later call. Activation has to
        // leave the main window and that must be waited for first. If the main window were still
        // active, activating it again would change nothing, and no coming-to-front would happen.
        if (!other_) {
            other_ = std::make_unique<QWidget>();
            other_->setGeometry(0, 0, 50, 50);
            other_->show();
            ASSERT_TRUE(WaitExposed(other_.get()));
        }
        other_->activateWindow();
        // An ASSERT inside this void helper returns only from the helper, not from the calling
        // test.
        ASSERT_TRUE(WaitFor([this] { return !window_->isActiveWindow(); }));
        window_->activateWindow();
        ASSERT_TRUE(WaitFor([this] { return window_->isActiveWindow(); }));
        QCoreApplication::processEvents();
    }

    // A drag that enters the window at `at` (window coordinates) and is
    // dropped there, as the window system delivers it. Whether the window
    // took the drop.
    bool DropAt(QPoint at, const QMimeData& data) {
        // Events are sent to the QWindow so that Qt's own routing picks the widget under `at`. The
        // drop goes to the widget that accepted the enter, so the enter has to come first.
        QWindow* handle = window_->windowHandle();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &drop);
        // The drop starts out accepted or not according to what the receiving widget did with it,
        // so this reports whether the window took it.
        return drop.isAccepted();
    }

    FreshWindowState state_;
    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QWidget> other_;
};

TEST_F(LinksInTest, DropAnywhereOnTheWindowPutsTheLinkInTheField) {
    Open();
    // Dropping on the status gadget as well as on the field shows that a drop anywhere on the
    // window reaches the field.
    const QPoint onField = Field()->geometry().center();
    const QPoint onStatus = Gadget(GadgetStatus)->geometry().center();
    struct Row {
        const char* what;
        QPoint at;
        QList<QUrl> urls;
        QString text;
    };
    const Row rows[] = {
        {"uri list on the field", onField, {QUrl(kVbox7Link)}, QString()},
        {"text on the status frame", onStatus, {}, kTubeLink},
        {"text on the field", onField, {}, kVbox7Link},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Text with the cursor in its middle means a drop inserted at the cursor, rather than
        // replacing the text, would leave "old" and " text" around the link and fail the check.
        Field()->setText(QStringLiteral("old text"));
        Field()->setCursorPosition(3);
        const auto data = Mime(row.urls, row.text);
        EXPECT_TRUE(DropAt(row.at, *data));
        // The expected value comes from DroppedLink on the same data, so the window and the free
        // function must agree.
        const QString link = DroppedLink(*data);
        // The link replaces the field's text (not inserted at the cursor),
        // selected so that one key replaces it.
        EXPECT_EQ(Field()->text(), link);
        EXPECT_EQ(Field()->selectedText(), link);
    }
}

// While a download runs the field takes the next link for the queue, by a
// drop as by the clipboard.
TEST_F(LinksInTest, DropIsTakenWhileADownloadRuns) {
    Open();
    Field()->setText(kTubeLink);
    // The field already holds a link, and being busy must not stop a single dropped link from
    // replacing it.
    window_->SetBusy(BusyState::Busy);
    const auto data = Mime({QUrl(kVbox7Link)}, QString());
    EXPECT_TRUE(DropAt(Field()->geometry().center(), *data));
    EXPECT_EQ(Field()->text(), kVbox7Link);
}

// Several links in one drop go to the queue at once, the field untouched;
// one link lands in the field.
TEST_F(LinksInTest, SeveralLinksDroppedGoToTheQueue) {
    Open();
    QStringList queued;
    // The hook only records what it is given, so the test can see whether the queue was called and
    // with which links.
    window_->Actions().enqueueLinks = [&](const QStringList& links) { queued = links; };
    Field()->setText(kTubeLink);
    // Two lines of text make several links. They go to the hook in their given order, and the
    // field keeps kTubeLink.
    const auto several = Mime({}, kVbox7Link + QStringLiteral("\n") + kTubeLink);
    EXPECT_TRUE(DropAt(Field()->geometry().center(), *several));
    EXPECT_EQ(queued, (QStringList{kVbox7Link, kTubeLink}));
    EXPECT_EQ(Field()->text(), kTubeLink);
    // Cleared so the next check shows that a single link does not call the hook at all.
    queued.clear();
    const auto one = Mime({QUrl(kVbox7Link)}, QString());
    EXPECT_TRUE(DropAt(Field()->geometry().center(), *one));
    EXPECT_EQ(queued, QStringList());
    EXPECT_EQ(Field()->text(), kVbox7Link);
}

struct TextLinks {
    const char* what;
    QString text;
    QStringList links;
};

TEST(LinksInText, OneWordIsItselfAndSeveralGiveTheirWebLinks) {
    const TextLinks cases[] = {
        {"one link", QStringLiteral("  http://a/1 \n"), {QStringLiteral("http://a/1")}},
        {"one word of no site", QStringLiteral("vbox7.com/x"), {QStringLiteral("vbox7.com/x")}},
        {"lines",
         QStringLiteral("http://a/1\r\nhttps://b/2\n\nhttp://c/3"),
         {QStringLiteral("http://a/1"), QStringLiteral("https://b/2"),
          QStringLiteral("http://c/3")}},
        {"a text with links",
         QStringLiteral("see HTTP://a/1 and\thttps://b/2, or ftp://c/3 www.d.com"),
         {QStringLiteral("HTTP://a/1"), QStringLiteral("https://b/2,")}},
        {"pasted on one line",
         QStringLiteral("http://a/1 http://a/2"),
         {QStringLiteral("http://a/1"), QStringLiteral("http://a/2")}},
        {"words without links", QStringLiteral("two words"), {}},
        {"empty", QStringLiteral(" \n "), {}},
    };
    for (const TextLinks& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(LinksInText(test.text), test.links);
    }
}

TEST(LinksInText, TheCommandLineNamesEveryLinkInOrder) {
    const QStringList arguments = {QStringLiteral("tarnix"),     QStringLiteral("-x"),
                                   QStringLiteral("http://a/1"), QStringLiteral("http://a/2"),
                                   QStringLiteral("--"),         QStringLiteral("-http://a/3")};
    // Unlike CommandLineLink, every link is returned. The program name and options are skipped,
    // and after "--" the dash-led argument counts too.
    EXPECT_EQ(CommandLineLinks(arguments),
              (QStringList{QStringLiteral("http://a/1"), QStringLiteral("http://a/2"),
                           QStringLiteral("-http://a/3")}));
    EXPECT_EQ(CommandLineLinks({QStringLiteral("tarnix")}), QStringList());
}

// Coming to the front with an empty field takes a served site's link from
// the clipboard; anything else leaves the field as it is.
TEST_F(LinksInTest, ComingToTheFrontTakesAServedLinkFromTheClipboard) {
    struct Row {
        const char* what;
        QString field;
        QString clipboard;
        QString after;
    };
    const Row rows[] = {
        {"served link", QString(), kVbox7Link, kVbox7Link},
        {"YouTube link with blanks", QString(), QStringLiteral(" ") + kTubeLink, kTubeLink},
        {"not a link", QString(), QStringLiteral("hello"), QString()},
        {"unserved site", QString(), QStringLiteral("http://example.org/v/1"), QString()},
        {"field holds text", QStringLiteral("typed"), kVbox7Link, QStringLiteral("typed")},
        {"field holds a link", kTubeLink, kVbox7Link, kTubeLink},
    };
    Open();
    // All rows share one window. Each row sets the field and the clipboard anew and then brings
    // the window to the front again, which triggers the clipboard check once per row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Field()->setText(row.field);
        QGuiApplication::clipboard()->setText(row.clipboard);
        BringToFront();
        EXPECT_EQ(Field()->text(), row.after);
        // Selection and focus are checked only where a link was put into an empty field.
        if (row.field.isEmpty() && !row.after.isEmpty()) {
            EXPECT_EQ(Field()->selectedText(), row.after);
            EXPECT_TRUE(Field()->hasFocus());
        }
    }
}

// At the start: a link from the command line is put in the field, and the
// clipboard does not replace it; without one the clipboard's link is taken.
TEST_F(LinksInTest, StartTakesTheCommandLineLinkBeforeTheClipboard) {
    // Set once, so the clipboard holds kTubeLink in both rows.
    QGuiApplication::clipboard()->setText(kTubeLink);
    struct Row {
        QStringList arguments;
        QString field;
        bool tookClipboard;
    };
    const Row rows[] = {
        {{"tarnix", kVbox7Link}, kVbox7Link, false},
        {{"tarnix"}, kTubeLink, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        // For the row without a link CommandLineLink gives an empty string, which leaves the field
        // empty. TakeClipboardLink then fills the field and returns true; with a link already in
        // the field it returns false.
        window_->PutLink(CommandLineLink(row.arguments));
        window_->show();
        EXPECT_EQ(window_->TakeClipboardLink(), row.tookClipboard);
        EXPECT_EQ(window_->LinkText(), row.field);
        EXPECT_EQ(Field()->selectedText(), row.field);
        // Reset after each row so that every row starts with a new window.
        window_.reset();
    }
}

TEST_F(LinksInTest, ClipboardIsTakenWhileADownloadRuns) {
    Open();
    // Being busy does not stop the clipboard's link from going into the empty field.
    window_->SetBusy(BusyState::Busy);
    QGuiApplication::clipboard()->setText(kVbox7Link);
    EXPECT_TRUE(window_->TakeClipboardLink());
    EXPECT_EQ(Field()->text(), kVbox7Link);
}

} // namespace
} // namespace tarnix
