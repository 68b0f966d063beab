// The desktop notice of a finished run: its texts in the current language,
// and its way to the freedesktop notification service, tried against a fake
// service on a private session bus of its own.
#include "core/config/lang.hpp"
#include "core/run/download.hpp"
#include "gui/notice_linux.hpp"
#include "gui_support.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace tarnix {
namespace {

using namespace tarnix::test;

// Builds an outcome with no reason; the path and HTTP status default to empty and 0.
DownloadOutcome Outcome(DownloadFailure failure, std::string savedPath = {}, long status = 0) {
    DownloadOutcome outcome;
    outcome.failure = failure;
    outcome.savedPath = std::move(savedPath);
    outcome.httpStatus = status;
    return outcome;
}

// Adds a reason to an outcome that has no path.
DownloadOutcome Because(DownloadFailure failure, Reason reason) {
    DownloadOutcome outcome = Outcome(failure);
    outcome.reason = std::move(reason);
    return outcome;
}

Reason FragmentBusy() {
    Reason reason = FetchReason(ReasonCode::FragmentFailed, FetchError::Busy, 503);
    // Puts the failure at fragment 3 of the muxed track. The expected texts below name fragment 3
    // together with the 503 status.
    reason.place = {TrackKind::Muxed, 3};
    return reason;
}

struct NoticeRow {
    const char* what;
    DownloadOutcome outcome;
    // nullopt means no notice is expected for that outcome.
    std::optional<DesktopNotice> builtIn;
    std::optional<DesktopNotice> english;
};

TEST(NoticeForTest, SaysWhatHappenedInTheCurrentLanguage) {
    FreshWindowState state;
    ASSERT_TRUE(state.isValid());
    // The English file is copied from the source tree into the test's empty folder, so the English
    // rows read the shipped texts.
    std::filesystem::create_directories(kLanguageFolder);
    std::ofstream(std::filesystem::path(kLanguageFolder) / "English.ini")
        << std::ifstream(std::filesystem::path(TARNIX_SOURCE_DIR) / "data/languages/English.ini")
               .rdbuf();
    const QString saved = QStringLiteral("Клипът е записан");
    const QString failed = QStringLiteral("Клипът не беше свален");
    const QString savedEn = QStringLiteral("Clip saved");
    const QString failedEn = QStringLiteral("Clip not downloaded");
    // In the saved row, the body is only the file's name, with its "<", ">" and "&" kept as they
    // are. Escaping them is left to sending, as the bus test shows.
    const std::vector<NoticeRow> rows = {
        {"saved", Outcome(DownloadFailure::None, "/home/ana/Видео/Клип <1> & 2.flv"),
         DesktopNotice{saved, QStringLiteral("Клип <1> & 2.flv")},
         DesktopNotice{savedEn, QStringLiteral("Клип <1> & 2.flv")}},
        {"refused", Outcome(DownloadFailure::Refused, {}, 403),
         DesktopNotice{failed, QStringLiteral("Сървърът отказа (403).")},
         DesktopNotice{failedEn, QStringLiteral("The server refused (403).")}},
        {"no media", Outcome(DownloadFailure::NoMedia),
         DesktopNotice{failed, QStringLiteral("Сайтът не даде адрес на клипа.")},
         DesktopNotice{failedEn, QStringLiteral("The site gave no address for the clip.")}},
        {"disk full", Outcome(DownloadFailure::WriteFailed, "/tmp/x.avi"),
         DesktopNotice{failed, QStringLiteral("Дискът не прие данните (пълен ли е?).")},
         DesktopNotice{failedEn, QStringLiteral("The disk did not take the data (is it full?).")}},
        {"conversion, download kept", Outcome(DownloadFailure::ConversionFailed, "/v/Клип.flv"),
         DesktopNotice{
             failed, QStringLiteral("Конвертирането не успя; свалянето е запазено като Клип.flv.")},
         DesktopNotice{failedEn, QStringLiteral(
                                     "The conversion failed; the download was kept as Клип.flv.")}},
        {"conversion, nothing kept", Outcome(DownloadFailure::ConversionFailed),
         DesktopNotice{failed, QStringLiteral("Конвертирането не успя.")},
         DesktopNotice{failedEn, QStringLiteral("The conversion failed.")}},
        // A reason that says all stands alone; one of a transfer that
        // broke off follows the failure's words.
        {"live stream", Because(DownloadFailure::Incomplete, StreamReason(StreamFailure::Live)),
         DesktopNotice{failed,
                       QStringLiteral("Грешка при свалянето: предавания на живо не се поддържат")},
         DesktopNotice{failedEn,
                       QStringLiteral("Download failed: live streams are not supported")}},
        {"missing page",
         Because(DownloadFailure::NoMedia,
                 FetchReason(ReasonCode::PageRefused, FetchError::Refused, 404)),
         DesktopNotice{failed,
                       QStringLiteral("Грешка при свалянето: страницата не е намерена (404)")},
         DesktopNotice{failedEn, QStringLiteral("Download failed: the page was not found (404)")}},
        {"a fragment", Because(DownloadFailure::Incomplete, FragmentBusy()),
         DesktopNotice{failed, QStringLiteral("Свалянето прекъсна. (не можа да се свали фрагмент 3 "
                                              "от потока: сървърът е зает (503))")},
         DesktopNotice{failedEn,
                       QStringLiteral("The transfer broke off. (fragment 3 of the stream "
                                      "could not be fetched: the server is busy (503))")}},
        {"stopped", Outcome(DownloadFailure::Stopped), std::nullopt, std::nullopt},
        {"conversion stopped, download kept", Outcome(DownloadFailure::Stopped, "/v/Клип.flv"),
         DesktopNotice{failed, QStringLiteral(
                                   "Конвертирането е спряно; свалянето е запазено като Клип.flv.")},
         DesktopNotice{
             failedEn,
             QStringLiteral("The conversion was stopped; the download was kept as Клип.flv.")}},
        {"cancelled", Outcome(DownloadFailure::Cancelled), std::nullopt, std::nullopt},
    };
    for (const bool english : {false, true}) {
        // "default" is used for the rows' built-in texts, and English.ini for their English ones.
        SetLanguageFile(english ? "English.ini" : "default");
        for (const NoticeRow& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (english ? " (English)" : ""));
            const std::optional<DesktopNotice> notice = NoticeFor(row.outcome);
            const std::optional<DesktopNotice>& expected = english ? row.english : row.builtIn;
            // A fatal check, so a missing notice is never dereferenced below.
            ASSERT_EQ(notice.has_value(), expected.has_value());
            if (notice) {
                EXPECT_EQ(notice->title, expected->title);
                EXPECT_EQ(notice->body, expected->body);
            }
        }
    }
}

// Every failure but the user's own ends has a reason of its own.
TEST(NoticeForTest, EveryFailureHasItsOwnReason) {
    std::vector<QString> reasons;
    // All eight failures other than Stopped and Cancelled, which give no notice when nothing was
    // kept.
    for (const DownloadFailure failure :
         {DownloadFailure::NoMedia, DownloadFailure::NotOpened, DownloadFailure::Refused,
          DownloadFailure::CannotCreate, DownloadFailure::Incomplete, DownloadFailure::WriteFailed,
          DownloadFailure::ConversionFailed, DownloadFailure::NoData}) {
        const std::optional<DesktopNotice> notice = NoticeFor(Outcome(failure));
        ASSERT_TRUE(notice.has_value()) << static_cast<int>(failure);
        EXPECT_FALSE(notice->body.isEmpty());
        // The body must not match any reason seen before, so no two failures share a text.
        EXPECT_EQ(std::count(reasons.begin(), reasons.end(), notice->body), 0)
            << notice->body.toStdString();
        reasons.push_back(notice->body);
    }
}

// ---------------------------------------------------------------------------
// Over D-Bus.

// A session bus of the test's own: dbus-daemon started for it and ended with it.
class PrivateBus {
  public:
    PrivateBus() {
        // Without dbus-daemon the address stays empty and every NoticeBusTest skips.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // --nofork keeps the daemon as this QProcess's child so the destructor can end it;
        // --print-address writes the bus address as its first line.
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        if (!process_.waitForStarted(5000))
            return;
        // Waits up to 5 seconds for the address line. If it never comes, the address is empty and
        // the tests skip.
        WaitFor([this] { return process_.canReadLine(); }, 5000);
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        // terminate sends SIGTERM, and the wait gives the daemon up to 3 seconds to go.
        process_.terminate();
        process_.waitForFinished(3000);
    }

    QString Address() const { return address_; }

  private:
    QProcess process_;
    QString address_;
};

// The notification service as a test double: it answers GetCapabilities with
// its list and records every Notify call.
class FakeNotifications : public QDBusVirtualObject {
  public:
    explicit FakeNotifications(QStringList capabilities) : capabilities_(std::move(capabilities)) {}

    // An empty introspection; the tests send only the two methods handled below.
    QString introspect(const QString& /*path*/) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetCapabilities")) {
            // Answers with the list of capability strings, which decides whether the client
            // escapes the body as markup.
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        if (message.member() == QLatin1String("Notify")) {
            calls.push_back(message);
            // Each Notify is recorded before the reply; the reply carries a notification id, as
            // the service protocol expects.
            connection.send(message.createReply(QVariant(1U)));
            return true;
        }
        // Any other method is left unhandled.
        return false;
    }

    std::vector<QDBusMessage> calls;

  private:
    QStringList capabilities_;
};

class NoticeBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body; TearDown still runs.
        if (bus_.Address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not available here";
        client_ = QDBusConnection::connectToBus(bus_.Address(), QStringLiteral("notice-client"));
        ASSERT_TRUE(client_.isConnected());
    }
    void TearDown() override {
        // Named connections persist in Qt until they are disconnected by name, so this releases
        // both names for the next test or row.
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-service"));
    }

    // The fake service takes the notification service's name on the bus.
    QDBusConnection Serve(FakeNotifications& fake) {
        QDBusConnection service =
            QDBusConnection::connectToBus(bus_.Address(), QStringLiteral("notice-service"));
        // The fake serves the path the client calls, and registerService claims the well-known
        // name on the private bus.
        EXPECT_TRUE(
            service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));
        EXPECT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        return service;
    }

    PrivateBus bus_;
    // QDBusConnection has no default constructor; an empty name gives a connection that stays
    // disconnected until SetUp replaces it.
    QDBusConnection client_{QString()};
};

TEST_F(NoticeBusTest, NotifyCarriesTheTitleAndTheBodyAsTheServiceReadsIt) {
    const DesktopNotice notice{QStringLiteral("Клипът е записан"),
                               QStringLiteral("Клип <1> & 2.flv")};
    struct Row {
        const char* what;
        QStringList capabilities;
        QString body;
    };
    const Row rows[] = {
        {"plain text service", {QStringLiteral("body")}, QStringLiteral("Клип <1> & 2.flv")},
        {"markup service",
         {QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("Клип &lt;1&gt; &amp; 2.flv")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeNotifications fake(row.capabilities);
        Serve(fake);
        SendDesktopNotice(notice, client_);
        ASSERT_TRUE(WaitFor([&] { return !fake.calls.empty(); }, 5000));
        const QList<QVariant> arguments = fake.calls.front().arguments();
        // Notify's eight arguments are the application name, the id to replace, the icon, the
        // summary, the body, the actions, the hints and the timeout.
        ASSERT_EQ(arguments.size(), 8);
        EXPECT_EQ(arguments[0].toString(), QStringLiteral("Tarnix"));
        // An id of 0 asks for a new notification rather than replacing one.
        EXPECT_EQ(arguments[1].toUInt(), 0U);
        EXPECT_EQ(arguments[3].toString(), notice.title);
        EXPECT_EQ(arguments[4].toString(), row.body);
        // A timeout of -1 leaves the expiry to the service.
        EXPECT_EQ(arguments[7].toInt(), -1);
        // Drops the service connection before this row's fake goes out of scope, so the next row's
        // Serve can register a new fake under the same name.
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-service"));
    }
}

// No service on the bus, or no bus at all: nothing is shown and nothing
// fails; a service that comes later gets only the notices sent to it.
TEST_F(NoticeBusTest, WithoutAServiceNothingHappens) {
    const DesktopNotice lost{QStringLiteral("lost"), QStringLiteral("nobody listens")};
    SendDesktopNotice(lost, client_);
    // A connection under a name never opened is not connected; sending through it must return
    // without failing.
    SendDesktopNotice(lost, QDBusConnection(QStringLiteral("no-such-connection")));
    // Long enough for the bus to answer that nobody owns the name.
    WaitFor([] { return false; }, 300);

    FakeNotifications fake({QStringLiteral("body")});
    Serve(fake);
    const DesktopNotice heard{QStringLiteral("heard"), QStringLiteral("body")};
    SendDesktopNotice(heard, client_);
    ASSERT_TRUE(WaitFor([&] { return !fake.calls.empty(); }, 5000));
    // Another 200 ms, so that a late copy of the lost notices would show up in the count below.
    WaitFor([] { return false; }, 200);
    ASSERT_EQ(fake.calls.size(), 1U);
    // Argument 3 is the summary, so the one call recorded is the notice sent after the service
    // came.
    EXPECT_EQ(fake.calls.front().arguments().value(3).toString(), QStringLiteral("heard"));
}

} // namespace
} // namespace tarnix
