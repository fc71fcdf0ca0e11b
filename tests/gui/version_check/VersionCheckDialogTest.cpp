// The version check from the dialog: the page's texts and buttons during and
// after the download, the dialog usable meanwhile, the abort, the HTTP proxy
// of the page, the dial-up line, and what a failure leaves on disk.
#include "DialogFixture.h"
#include "MissingPeer.h"
#include "HttpPeers.h"
#include "ManualClock.h"
#include "NetworkManagerMock.h"

#include "core/platform/linux/NmDialUpBackend.h"
#include "core/worker/LogDate.h"
#include "gui/DialUpController.h"
#include "gui/OptionsWidgets.h"
#include "gui/PageConnection.h"
#include "gui/PageUpgrade.h"
#include "gui/VersionCheck.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include <unistd.h>

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Fixture for the version check through the options dialog: it serves files from a local HTTP
// server, writes the settings files before open() builds the dialog, and reads the state of the
// upgrade page's buttons and label.
class VersionCheckDialog : public DialogFixture {
protected:
    // Every test needs the server running; its log explains a failure to start.
    void SetUp() override { ASSERT_TRUE(server.ready()) << server.log(); }

    // Overwrites the whole Orv.INI with only a CheckVer address pointing at `path` on the local
    // server.
    void address(const std::string& path) const
    {
        dir.write("Orv.INI", "[Setup]\r\nCheckVer=" + server.url(path) + "\r\n");
    }
    // Overwrites Orv_NET.DAT with only the connection type: these tests use 2 for a direct
    // connection, 1 for the HTTP proxy, and the dial-up tests write 0 with a RAS entry.
    void connectionType(int type) const
    {
        dir.write("Orv_NET.DAT", "[Setup]\r\nType=" + std::to_string(type) + "\r\n");
    }

    PageUpgrade& page() const { return *form->pageUpgrade(); }
    VersionCheck& check() const { return *form->trialController<VersionCheck>(); }
    QString label() const { return page().LabelVersionNew->text(); }
    // Idle means the check button can be pressed and the cancel button cannot.
    bool idle() const { return page().BitBtnUpdate->isEnabled() && !page().BitBtnCancelUpdate->isEnabled(); }
    // Downloading is the exact opposite of idle, together with the waiting text and a running
    // check.
    bool downloading() const
    {
        return !page().BitBtnUpdate->isEnabled() && page().BitBtnCancelUpdate->isEnabled() &&
               label() == "Verify... please wait." && check().running();
    }

    // Clicks the check button and waits for the outcome; false when none came.
    bool runCheck()
    {
        // The spy exists before the click, so a check that finishes during the click is still
        // seen; only otherwise does it wait, for up to 20 s.
        QSignalSpy finished(&check(), &VersionCheck::checkFinished);
        QTest::mouseClick(page().BitBtnUpdate, Qt::LeftButton);
        return !finished.isEmpty() || finished.wait(20000);
    }

    HttpServerPeer server;
};

TEST_F(VersionCheckDialog, ShowsTheOutcomeAndGivesTheButtonsBack)
{
    // same.txt names the version in use; case.txt differs from it only in letter case and is
    // expected to be reported as new, so the comparison distinguishes case.
    server.serve("same.txt", "[VersionFR]\r\nVerRef=3.6.0.0.EN\r\n[InfoFR]\r\nInfo=Servers move on Monday\r\n");
    server.serve("case.txt", "[VersionFR]\r\nVerRef=3.6.0.0.en\r\nVerNew=Nothing but case\r\n");
    server.serve("newer.txt", "[VersionFR]\r\nVerRef=3.7.0.0.EN\r\nVerNew=Faster fax\r\n[InfoFR]\r\nInfo=Hi\r\n");
    // Direct connection, so no proxy and no dial-up line take part.
    connectionType(2);
    open();
    const struct {
        const char* path;
        bool completed;
        const char* text;
    } cases[] = {
        {"/files/same.txt", true, "You are currently using the last version.\n\nServers move on Monday"},
        {"/files/case.txt", true,
         "New version:\n3.6.0.0.en\navailable on the author of Internet site.\n\nNew:\nNothing but case"},
        {"/files/newer.txt", true,
         "New version:\n3.7.0.0.EN\navailable on the author of Internet site.\n\nNew:\nFaster fax\n\nHi"},
        {"/missing", false, "Failed : 404 Version file gone"},
        {"/close", false, "Fail: Unable to check the last version."},
        {"/bigchunked", false, "Fail: Unable to check the last version."},
    };
    for (const auto& c : cases) {
        address(c.path); // read at each check
        QSignalSpy finished(&check(), &VersionCheck::checkFinished);
        QTest::mouseClick(page().BitBtnUpdate, Qt::LeftButton);
        // Right after the click the page shows the download, unless the check has already
        // finished.
        EXPECT_TRUE(downloading() || !finished.isEmpty()) << c.path;
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(20000)) << c.path;
        // The first argument of checkFinished tells whether the check completed: false for the
        // 404, the dropped connection and the oversized chunked reply.
        EXPECT_EQ(finished.takeFirst().at(0).toBool(), c.completed) << c.path;
        EXPECT_EQ(label(), c.text) << c.path;
        EXPECT_TRUE(idle()) << c.path;
        EXPECT_FALSE(check().running());
    }
    // The failures kept the last good file; no download was left behind.
    EXPECT_EQ(dir.read("version.txt"),
              "[VersionFR]\r\nVerRef=3.7.0.0.EN\r\nVerNew=Faster fax\r\n[InfoFR]\r\nInfo=Hi\r\n");
    // No temporary download file, whose name would contain ".version.txt", may be left in the
    // folder.
    for (const auto& name : namesIn(dir.path()))
        EXPECT_EQ(name.find(".version.txt"), std::string::npos) << name;
    // "Lan": straight to the server, no dial-up line.
    EXPECT_TRUE(form->pageConnection()->rasLines().isEmpty());
    // The first request's record must hold "VIA - ", which the proxy test also expects for a
    // request made directly.
    EXPECT_NE(server.requests()[0].find("VIA - "), std::string::npos) << server.requests()[0];
    // No message box came up in any case, failures included.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(VersionCheckDialog, WithoutAnAddressOnlyABoxSaysSo)
{
    open();
    // Written after open(), so the empty address is read at the click, not when the dialog loaded.
    dir.write("Orv.INI", "[Setup]\r\nCheckVer=\r\n");
    for (int i = 0; i < 2; ++i) {
        // Each click shows a warning box at once and starts nothing, leaving the label empty and
        // the buttons as they were.
        page().BitBtnUpdate->click();
        ASSERT_EQ(boxes.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(boxes.back().text, "URL invalid or inaccessible\rto check version.");
        EXPECT_EQ(boxes.back().icon, static_cast<int>(BoxIcon::Warning));
        EXPECT_EQ(boxes.back().buttons, static_cast<int>(BoxButtons::Ok));
        EXPECT_TRUE(idle());
        EXPECT_EQ(label(), "");
        // The second round runs with Orv.INI deleted and must give the same box.
        std::remove(files[SettingsFile::Ini].c_str()); // missing: the same
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(dir.exists("version.txt"));
}

TEST_F(VersionCheckDialog, TheDialogStaysUsableAndAbortEndsTheDownloadAtOnce)
{
    // A version file written earlier, which the abort must leave untouched.
    dir.write("version.txt", "[VersionFR]\r\nVerRef=last good\r\n");
    // The server's slow reply, which would take about a minute.
    address("/slow");
    connectionType(2);
    open();
    form->show();
    QSignalSpy finished(&check(), &VersionCheck::checkFinished);
    page().BitBtnUpdate->click();
    ASSERT_TRUE(downloading());
    // A second press while it runs starts nothing.
    page().BitBtnUpdate->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().empty(); }, 10000)) << server.log();

    // Meanwhile the dialog answers: timers fire, pages change, fields take text.
    bool timerFired = false;
    // A timer firing during the download shows the event loop keeps running.
    QTimer::singleShot(10, [&] { timerFired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerFired; }, 2000));
    // Changing page and typing into a field must not disturb the running check.
    form->PageControlOptions()->setCurrentWidget(form->pageConnection());
    page().EditHTTPProxy->setText(QStringLiteral("typed.while.waiting"));
    EXPECT_TRUE(downloading());
    EXPECT_TRUE(finished.isEmpty());

    const auto pressed = std::chrono::steady_clock::now();
    QTest::mouseClick(page().BitBtnCancelUpdate, Qt::LeftButton);
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(10000));
    // Abort must end the check within 5 s, long before the slow reply would finish.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 5s); // not the server's minute
    // The abort is reported like a failure from the server, with a 404 code.
    EXPECT_EQ(label(), "Failed : 404 Connection aborted on request");
    EXPECT_TRUE(idle());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(dir.read("version.txt"), "[VersionFR]\r\nVerRef=last good\r\n");

    // The dialog closed during a download stops it and leaves nothing.
    page().BitBtnUpdate->click();
    ASSERT_TRUE(downloading());
    // Destroying the dialog during a second download must stop it without leaving a temporary
    // file.
    form.reset();
    for (const auto& name : namesIn(dir.path()))
        EXPECT_EQ(name.find(".version.txt"), std::string::npos) << name;
}

TEST_F(VersionCheckDialog, ProxyTypeGoesThroughThePagesHttpProxy)
{
    // Skipped when the proxy program is not installed.
    if (auto missing = TinyProxyPeer::missingProgram())
        ORV_SKIP_MISSING() << *missing << " is not installed";
    // The proxy demands this user and password.
    TinyProxyPeer proxy({.user = "alice", .password = "s3cret-pw"});
    ASSERT_TRUE(proxy.ready()) << proxy.log();
    server.serve("version.txt", "[VersionFR]\r\nVerRef=3.6.0.0.EN\r\n");
    address("/files/version.txt");
    connectionType(1);
    open();
    PageUpgrade& p = page();
    // The proxy panel is usable only when the connection type is the proxy.
    EXPECT_TRUE(p.PanelHTTPProxy->isEnabled());
    p.EditHTTPProxy->setText(QStringLiteral("127.0.0.1"));
    p.EditHTTPProxyPort->setText(QString::number(proxy.port()));
    p.EditHTTPProxyUser->setText(QStringLiteral("alice"));
    p.EditHTTPProxyPassword->setText(QStringLiteral("s3cret-pw"));

    // The log-in is sent only with its box ticked.
    p.CheckBoxAuthentificateHTTPProxy->setChecked(false);
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(label(), "Failed : 407 Proxy Authentication Required");
    EXPECT_TRUE(server.requests().empty());

    p.CheckBoxAuthentificateHTTPProxy->setChecked(true);
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(label(), "You are currently using the last version.");
    ASSERT_EQ(server.requests().size(), 1u);
    // The request arrives through the proxy, which adds its own tag, and the proxy's log shows a
    // GET with the full server URL.
    EXPECT_NE(server.requests()[0].find("(tinyproxy/"), std::string::npos) << server.requests()[0];
    EXPECT_NE(proxy.log().find("GET " + server.url("/files/version.txt")), std::string::npos) << proxy.log();

    // Another type: straight to the server, the proxy fields unused.
    form->pageConnection()->RadioGroupConnexion->button(PageConnection::Lan)->click();
    EXPECT_FALSE(p.PanelHTTPProxy->isEnabled());
    ASSERT_TRUE(runCheck());
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_NE(server.requests()[1].find("VIA - "), std::string::npos) << server.requests()[1];
}

TEST_F(VersionCheckDialog, AFolderInPlaceOfTheVersionFileIsSaid)
{
    server.serve("version.txt", "[VersionFR]\r\nVerRef=3.6.0.0.EN\r\n");
    address("/files/version.txt");
    connectionType(2);
    open();
    // The path is read before the folder is made, for comparison with the error text.
    const QString path = QString::fromStdString(files.versionFile());
    // A folder in its place: the download is not put there.
    std::filesystem::create_directory(files.versionFile());
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(label(), "Fail: Unable to create the file\n" + path);
    EXPECT_TRUE(idle());
    EXPECT_TRUE(std::filesystem::is_directory(files.versionFile()));
}

TEST_F(VersionCheckDialog, AFolderThatRefusesTheDownloadStartsNothing)
{
    // Root ignores the folder's permissions, so the refusal cannot happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "as root the program folder cannot refuse the new file";
    address("/files/version.txt");
    connectionType(2);
    open();
    const QString path = QString::fromStdString(files.versionFile());
    // Nothing starts, the buttons stay as they are.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    page().BitBtnUpdate->click();
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(label(), "Fail: Unable to create the file\n" + path);
    EXPECT_TRUE(idle());
    EXPECT_FALSE(check().running());
    EXPECT_TRUE(server.requests().empty());
}

// The modem: the check brings the line up first, and the line then hangs up
// after the usual inactivity.
class VersionCheckOverDialUp : public VersionCheckDialog {
protected:
    // Sets up a mocked NetworkManager with one modem device and one GSM connection, a manual clock
    // so the log date is fixed, and a dial-up backend bound to the mock's address; the settings
    // use type 0 with that connection.
    void SetUp() override
    {
        VersionCheckDialog::SetUp();
        // Skipped when the programs the mock needs are missing.
        if (const std::string missing = NetworkManagerMock::missingPrograms(); !missing.empty())
            ORV_SKIP_MISSING() << missing;
        nm = std::make_unique<NetworkManagerMock>();
        ASSERT_TRUE(nm->ready()) << nm->problem();
        nm->addDevice("modem0");
        orange = nm->addConnection("Orange GSM", "gsm");
        clock = &manual;
        dialUpBackend = [this] { return createNetworkManagerBackend(nm->address()); };
        dir.write("Orv_NET.DAT", "[Setup]\r\nType=0\r\nRAS=Orange GSM\r\n");
        server.serve("version.txt", "[VersionFR]\r\nVerRef=3.6.0.0.EN\r\n");
        address("/files/version.txt");
    }
    // The form belongs to the base fixture, whose members outlive this class's, so it is destroyed
    // here before the mock and the manual clock it uses.
    void TearDown() override { form.reset(); }

    QStringList logLines() const { return form->pageConnection()->rasLines(); }

    std::unique_ptr<NetworkManagerMock> nm;
    NetworkManagerMock::Connection orange;
    ManualClock manual;
};

TEST_F(VersionCheckOverDialUp, DialsThenChecksThenCountsDownAgain)
{
    open();
    // The date the log header must show, taken from the manual clock.
    const QString date = QString::fromStdString(formatLogDate(manual.local(), userShortMonthNames()));
    ASSERT_TRUE(runCheck());
    EXPECT_EQ(label(), "You are currently using the last version.");
    // The log shows a blank line, the header, the dial request, and two lines for the line coming
    // up before the download.
    EXPECT_EQ(logLines(), (QStringList{"", "--- Check Version --- " + date, "Connection request: Orange GSM (version)",
                                       "Connecté !", "RAS connected: Orange GSM"}));
    EXPECT_EQ(server.requests().size(), 1u);
    // After the check the inactivity timer runs, so the line hangs up later.
    EXPECT_TRUE(form->dialUpController()->TimerRas()->isActive());

    // Already up: said so, no second dial.
    ASSERT_TRUE(runCheck());
    // mid(5) skips the five lines of the first check; the second finds the line already up.
    EXPECT_EQ(logLines().mid(5), (QStringList{"", "--- Check Version --- " + date,
                                              "Connection already activated: Orange GSM (version)"}));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(form->dialUpController()->TimerRas()->isActive());
}

TEST_F(VersionCheckOverDialUp, AFailedDialStopsTheCheckWithNothingNewOnThePage)
{
    // Activation of the connection fails with this error name and message.
    nm->activationFails("org.freedesktop.NetworkManager.Failed", "Modem is locked");
    open();
    page().BitBtnUpdate->click();
    // The failed dial ends the check with nothing new on the page, no request and no version file.
    EXPECT_EQ(label(), "");
    EXPECT_TRUE(idle());
    EXPECT_FALSE(check().running());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(dir.exists("version.txt"));
    // The failure goes to the log with code 635 and the backend's message.
    EXPECT_TRUE(logLines().contains("Error: 635 RAS: Erreur inconnue: Modem is locked")) << logLines().join('|').toStdString();
}

} // namespace
} // namespace orv::test
