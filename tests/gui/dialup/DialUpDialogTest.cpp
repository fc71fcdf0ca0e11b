/*
 * Drives the options dialog's Connection page and dial-up controller against a NetworkManager mock
 * on its own bus, with a manual clock for connection times. SetUp starts the mock with one modem
 * device and one gsm connection named kEntry, and stores Net settings that select it. It also
 * gives the dialog a backend factory bound to the mock's address, so each open() talks only to
 * that bus. Tests press page buttons or call RequestDialUpConnection as the e-mail, FTP and
 * version trials do, advance the clock, and read the page's log lines, button captions and
 * countdown timer. Bus notices arrive through the event loop, so checks that depend on them go
 * through waitFor.
 */
#include "DialogFixture.h"
#include "MissingPeer.h"
#include "ManualClock.h"
#include "NetworkManagerMock.h"

#include "core/platform/linux/NmDialUpBackend.h"
#include "core/settings/ProfileFile.h"
#include "core/worker/LogDate.h"
#include "gui/DialUpController.h"
#include "gui/FaxTrial.h"
#include "gui/OptionsWidgets.h"
#include "gui/PageAlarm.h"
#include "gui/PageConnection.h"
#include "gui/PageEmail.h"
#include "gui/PageFtp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>


namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Name of the gsm connection the fixture adds and stores as the RAS entry; log lines and combo
// texts are compared against it.
const QString kEntry = QStringLiteral("Orange GSM");

class DialUpDialog : public DialogFixture {
protected:
    void SetUp() override
    {
        // Skips the test, with the mock's reason, when its helper programs are absent, rather than
        // failing it.
        if (const std::string missing = NetworkManagerMock::missingPrograms(); !missing.empty())
            ORV_SKIP_MISSING() << missing;
        nm = std::make_unique<NetworkManagerMock>();
        // The mock must be ready before any device or connection is added; its problem text
        // explains a failure.
        ASSERT_TRUE(nm->ready()) << nm->problem();
        // The device and the connection handle are kept so tests can activate or remove the
        // connection later.
        modem = nm->addDevice("modem0");
        orange = nm->addConnection(kEntry.toStdString(), "gsm");
        // Connection times in log lines come from this clock, so a test's advance() sets them
        // exactly, e.g. 65 s gives "Time: 00:01:05".
        clock = &manual;
        // The factory is called when the dialog opens, so every reopen() builds a new backend on
        // the mock's bus.
        dialUpBackend = [this] { return createNetworkManagerBackend(nm->address()); };
        // Written before any open(), so the dialog starts with Type 0 and kEntry chosen; tests
        // that need other keys call storeNet again before open or reopen.
        storeNet({{"Type", "0"}, {"RAS", kEntry.toStdString()}});
    }

    // The dialog is destroyed here while nm still exists; otherwise nm, a member of this derived
    // class, would be destroyed before the base's form.
    void TearDown() override { form.reset(); }

    // Replaces the whole Net settings file with one [Setup] section of CRLF lines;
    // {{"Type","0"},{"Delay","2"}} gives "[Setup]\r\nType=0\r\nDelay=2\r\n".
    void storeNet(const std::vector<std::pair<std::string, std::string>>& keys)
    {
        std::string text = "[Setup]\r\n";
        for (const auto& [key, value] : keys)
            text += key + "=" + value + "\r\n";
        writeFile(files[SettingsFile::Net], text);
    }

    // These accessors read form on each call, so after reopen() they reach the current dialog's
    // page and controller.
    PageConnection& page() const { return *form->pageConnection(); }
    DialUpController& dialUp() const { return *form->dialUpController(); }
    TRas& ras() const { return dialUp().Ras(); }
    // The page's RAS log as shown; tests compare it whole or by slices to check exactly which
    // lines a step added.
    QStringList logLines() const { return page().rasLines(); }

    // Runs the dialog's event loop until the condition holds.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is checked before the deadline, so one that already holds returns at once
        // without running the loop.
        while (!done()) {
            // Gives up after limit, 10 s by default, and returns false; callers wrap it in
            // ASSERT_TRUE with logText() so the page log shows why.
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // qWait processes events while it waits, letting bus notices and queued slots run,
            // with 10 ms between checks.
            QTest::qWait(10);
        }
        return true;
    }
    // Asks the backend rather than the page, so it can be true before the button caption has
    // followed the bus notice.
    bool connected() const { return ras().isConnected(kEntry.toStdString()); }

    // The line brought up with the Connect button.
    void connectWithButton()
    {
        ASSERT_TRUE(page().ButtonDoConnexion->isEnabled());
        page().ButtonDoConnexion->click();
        // The caption changes only once the bus reports the line up, so the helper waits on the
        // caption rather than on the click.
        ASSERT_TRUE(waitFor([&] { return page().ButtonDoConnexion->text() == "Disc&onnect"; })) << logText();
    }

    // Joins the log with '|' so a failed wait prints it on one line.
    std::string logText() const { return logLines().join(QLatin1Char('|')).toStdString(); }

    // Created in SetUp after the skip check, so a skipped test never starts a bus.
    std::unique_ptr<NetworkManagerMock> nm;
    std::string modem;
    // Handle for activating or removing the connection; its uuid is what the connection editor
    // receives.
    NetworkManagerMock::Connection orange;
    // Stands still unless a test advances it; SetUp points the dialog's clock at it.
    ManualClock manual;
};

TEST_F(DialUpDialog, ConnectAndDisconnectFromThePage)
{
    open();
    PageConnection& p = page();
    ASSERT_EQ(p.rasEntry(), kEntry);
    EXPECT_EQ(p.ButtonDoConnexion->text(), "C&onnect");
    EXPECT_TRUE(p.ButtonDoConnexion->isEnabled());
    EXPECT_TRUE(p.ButtonRasParametre->isEnabled());
    EXPECT_TRUE(ras().enabled());
    // Before any connection there is no countdown bar.
    EXPECT_TRUE(p.ProgressBarRas->isHidden());

    p.ButtonDoConnexion->click();
    // Given back by the component's connect or disconnect notice.
    EXPECT_FALSE(p.ButtonDoConnexion->isEnabled());
    ASSERT_TRUE(waitFor([&] { return p.ButtonDoConnexion->text() == "Disc&onnect"; })) << logText();
    EXPECT_TRUE(p.ButtonDoConnexion->isEnabled());
    // Exactly two lines after connecting: the status and the entry's connected line.
    EXPECT_EQ(logLines(), (QStringList{"Connecté !", "RAS connected: Orange GSM"}));
    // While connected, the connection type and the entry can't be changed.
    for (QWidget* w : std::initializer_list<QWidget*>{p.RadioGroupConnexion, p.LabelRas, p.ComboBoxRas,
                                                      p.ButtonRasParametre, p.ButtonRasNew})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(p.ProgressBarRas->isHidden());
    // A fresh countdown starts full, at 100.
    EXPECT_EQ(p.ProgressBarRas->value(), 100);
    EXPECT_TRUE(dialUp().TimerRas()->isActive());
    // Without "Disconnect after" the bar goes, and comes back with it.
    p.CheckBoxAutoDisconnect->setChecked(false);
    EXPECT_TRUE(p.ProgressBarRas->isHidden());
    p.CheckBoxAutoDisconnect->setChecked(true);
    EXPECT_FALSE(p.ProgressBarRas->isHidden());

    // These 65 s become the Time line below, 00:01:05.
    manual.advance(65s);
    p.ButtonDoConnexion->click();
    // The hang-up is already done when the click returns; only the caption waits for the notice.
    EXPECT_FALSE(connected());
    ASSERT_TRUE(waitFor([&] { return p.ButtonDoConnexion->text() == "C&onnect"; })) << logText();
    EXPECT_EQ(logLines(), (QStringList{"Connecté !", "RAS connected: Orange GSM", "Déconnecté !",
                                       "RAS disconnected: Orange GSM", "Time: 00:01:05"}));
    EXPECT_TRUE(p.ButtonDoConnexion->isEnabled());
    // CheckBoxAutoDisconnect is checked here but not in the connected list, since it stayed usable
    // while connected and was toggled above.
    for (QWidget* w : std::initializer_list<QWidget*>{p.RadioGroupConnexion, p.LabelRas, p.ComboBoxRas,
                                                      p.ButtonRasParametre, p.ButtonRasNew, p.CheckBoxAutoDisconnect})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    // Back to idle: bar hidden and reset to 0, countdown stopped.
    EXPECT_TRUE(p.ProgressBarRas->isHidden());
    EXPECT_EQ(p.ProgressBarRas->value(), 0);
    EXPECT_FALSE(dialUp().TimerRas()->isActive());
}

TEST_F(DialUpDialog, StartsWithDisconnectWhenTheEntryIsAlreadyUp)
{
    // The line is up on the bus before the dialog exists, so the dialog must pick that state up
    // while opening.
    nm->activate(orange);
    open();
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    EXPECT_EQ(page().ButtonDoConnexion->text(), "Disc&onnect");
    EXPECT_TRUE(page().ButtonDoConnexion->isEnabled());

    // Its time counts from when the dialog first saw it up, not from the
    // start of the tick count.
    manual.advance(5s);
    page().ButtonDoConnexion->click();
    ASSERT_TRUE(waitFor([&] { return page().ButtonDoConnexion->text() == "C&onnect"; })) << logText();
    EXPECT_EQ(logLines().back(), "Time: 00:00:05") << logText();
}

TEST_F(DialUpDialog, ALineBroughtUpElsewhereCountsFromWhenATrialFoundIt)
{
    open();
    // Activated outside the dialog after it opened.
    nm->activate(orange);
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    // These 3 s are not in the final time, because the trial finding the line is what starts the
    // count.
    manual.advance(3s);
    // Returns true without dialling because the line is already up, and logs that with the
    // caller's name.
    ASSERT_TRUE(form->RequestDialUpConnection(DialUpCaller::Email));
    EXPECT_EQ(logLines().back(), "Connection already activated: Orange GSM (E-mail)");
    manual.advance(7s);
    page().ButtonDoConnexion->click();
    // Two waits: first the backend has finished hanging up, then the Time line has been appended;
    // it shows the 7 s since the trial, not 10.
    ASSERT_TRUE(waitFor([&] { return !connected() && !ras().isBusy(); })) << logText();
    ASSERT_TRUE(waitFor([&] { return logLines().back().startsWith("Time: "); })) << logText();
    EXPECT_EQ(logLines().back(), "Time: 00:00:07") << logText();
}

TEST_F(DialUpDialog, AFirstRunTakesTheEntryThatConnectsByItselfFromTheDialogsOwnLink)
{
    // The fixture's system defaults know no entry: the dialog must ask the
    // service it is already linked to.
    nm->addConnection("Preferred", "gsm", {}, "'autoconnect': <true>, 'autoconnect-priority': <5>");
    // Type is stored but no RAS key, so the dialog has no chosen entry of its own.
    storeNet({{"Type", "0"}});
    open();
    EXPECT_EQ(page().ComboBoxRas->currentText(), "Preferred");
}

TEST_F(DialUpDialog, TrialConnectionStepWritesItsLinesAndDialsOnce)
{
    open();
    // Trial headers carry the manual clock's date in the user's short month names, so the expected
    // text is built the same way.
    const QString date = QString::fromStdString(formatLogDate(manual.local(), userShortMonthNames()));
    // The first request dials and returns only once connected, which the next line checks without
    // waiting.
    ASSERT_TRUE(form->RequestDialUpConnection(DialUpCaller::Email));
    EXPECT_TRUE(connected());
    // Each trial's block starts with an empty line and a header naming the caller.
    EXPECT_EQ(logLines(), (QStringList{"", "--- Send E-mail --- " + date, "Connection request: Orange GSM (E-mail)",
                                       "Connecté !", "RAS connected: Orange GSM"}));

    ASSERT_TRUE(form->RequestDialUpConnection(DialUpCaller::Ftp));
    ASSERT_TRUE(form->RequestDialUpConnection(DialUpCaller::Version));
    // mid(5) skips the first request's five lines; each later request adds three and does not dial
    // again.
    EXPECT_EQ(logLines().mid(5), (QStringList{"", "--- Transfer by FTP --- " + date,
                                              "Connection already activated: Orange GSM (FTP)", "",
                                              "--- Check Version --- " + date,
                                              "Connection already activated: Orange GSM (version)"}));
    // The version check stopped the countdown; its end starts it again.
    EXPECT_FALSE(dialUp().TimerRas()->isActive());
    dialUp().restartInactivityCountdown();
    EXPECT_TRUE(dialUp().TimerRas()->isActive());
}

TEST_F(DialUpDialog, NothingClosesTheDialogOrTakesTheModemWhileATrialDials)
{
    open();
    form->show();
    // With one device for fax and Internet, the fax Test must be refused while a dial is on.
    form->pageAlarm()->CheckBoxSameDevice->setChecked(true);
    bool dialling = false;
    // Both flags start opposite to their expected values, so a lambda that never ran fails both
    // checks.
    bool closed = true;
    // Runs inside the dial's wait, as a user's clicks would.
    QTimer::singleShot(0, form.get(), [&] {
        dialling = form->dialling();
        closed = form->close();
        form->trialController<FaxTrial>()->BitBtnTestFAXClick();
    });
    ASSERT_TRUE(form->RequestDialUpConnection(DialUpCaller::Email));
    EXPECT_TRUE(dialling);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(form->isVisible());
    // The fax Test produced the only box; the refused close showed none.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "E-mail and/or FTP running...\rand using the same modem.");
    // dialling() falls back once the request has returned.
    EXPECT_FALSE(form->dialling());
}

TEST_F(DialUpDialog, FailedDialStopsTheTrialWithItsOwnTexts)
{
    // Every activation on the mock fails with this NetworkManager error; the page reports it with
    // the RAS-style text below.
    nm->activationFails("org.freedesktop.NetworkManager.UnknownDevice", "No suitable device found");
    open();
    const std::string error =
        "Error: 633 The port is already in use or is not configured for Remote Access dial out.";

    // A failed dial returns false, which stops the trial.
    EXPECT_FALSE(form->RequestDialUpConnection(DialUpCaller::Email));
    // mid(2) skips the empty line and header; the time is 00:00:00 because the clock never moved,
    // and only the e-mail failure adds "Error RAS".
    EXPECT_EQ(logLines().mid(2), (QStringList{"Connection request: Orange GSM (E-mail)", QString::fromStdString(error),
                                              "RAS disconnected: Orange GSM", "Time: 00:00:00", "Error RAS"}));
    // The error flag and both captions show the e-mail action failed on RAS.
    EXPECT_TRUE(dialUp().rasErrorFlag());
    EXPECT_EQ(form->pageAlarm()->CheckBoxSMTP->text(), "Send an E-mail (RAS Fail)");
    EXPECT_EQ(form->pageEmail()->LabelSMTPResult->text(), "Test result: RAS Fail");
    EXPECT_EQ(page().ButtonDoConnexion->text(), "C&onnect");
    // The page is left idle and editable.
    EXPECT_TRUE(page().ComboBoxRas->isEnabled());

    const auto before = logLines().size();
    EXPECT_FALSE(form->RequestDialUpConnection(DialUpCaller::Ftp));
    // FTP gets the same lines without "Error RAS", plus its own captions.
    EXPECT_EQ(logLines().mid(before + 2),
              (QStringList{"Connection request: Orange GSM (FTP)", QString::fromStdString(error),
                           "RAS disconnected: Orange GSM", "Time: 00:00:00"}));
    EXPECT_EQ(form->pageAlarm()->CheckBoxFTP->text(), "Transfer by &FTP (RAS Fail)");
    EXPECT_EQ(form->pageFtp()->LabelFTPResult->text(), "Test result: RAS Fail");

    const auto beforeVersion = logLines().size();
    EXPECT_FALSE(form->RequestDialUpConnection(DialUpCaller::Version));
    EXPECT_EQ(logLines().back(), "Time: 00:00:00");
    // Six lines: empty line, header, request, error, disconnected and time.
    EXPECT_EQ(logLines().size(), beforeVersion + 6);
    // No failure opened a message box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialUpDialog, TrialsSkipTheStepWithoutAUsableEntry)
{
    // With Type 1 or 2 the backend is disabled; each caller's request returns true at once, writes
    // nothing and does not dial.
    for (const char* type : {"1", "2"}) {
        storeNet({{"Type", type}, {"RAS", kEntry.toStdString()}});
        // reopen() so the new Net file is read.
        reopen();
        EXPECT_FALSE(ras().enabled()) << type;
        for (DialUpCaller caller : {DialUpCaller::Email, DialUpCaller::Ftp, DialUpCaller::Version})
            EXPECT_TRUE(form->RequestDialUpConnection(caller));
        EXPECT_TRUE(logLines().isEmpty()) << type;
        EXPECT_FALSE(connected());
    }
    // Modem, but the stored entry is not in this phone book.
    storeNet({{"Type", "0"}, {"RAS", "Elsewhere"}});
    reopen();
    // A stored name missing from the connection list is kept in the combo with a suffix, and
    // dialling is disabled.
    EXPECT_EQ(page().ComboBoxRas->currentText(), "Elsewhere (not available)");
    EXPECT_FALSE(ras().enabled());
    // The request still succeeds, without a log line.
    EXPECT_TRUE(form->RequestDialUpConnection(DialUpCaller::Email));
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(DialUpDialog, InactivityHangsUpAfterTheChosenMinutes)
{
    // Delay=2 gives a two-minute countdown: after 60 s the bar is at 50, after 120 s at 0, and the
    // tick at 121 s hangs up, logged as 00:02:01.
    storeNet({{"Type", "0"}, {"RAS", kEntry.toStdString()}, {"Delay", "2"}});
    open();
    connectWithButton();
    PageConnection& p = page();

    manual.advance(60s);
    // The timer slot is called directly so each tick happens at a known clock time, whatever the
    // real timer does.
    dialUp().TimerRasTimer();
    EXPECT_EQ(p.ProgressBarRas->value(), 50);
    EXPECT_TRUE(connected());
    manual.advance(60s);
    dialUp().TimerRasTimer();
    // At exactly the limit the bar is empty but the line stays up.
    EXPECT_EQ(p.ProgressBarRas->value(), 0);
    EXPECT_TRUE(connected());
    // The first tick past the limit.
    manual.advance(1s);
    dialUp().TimerRasTimer();
    EXPECT_FALSE(connected());
    ASSERT_TRUE(waitFor([&] { return p.ButtonDoConnexion->text() == "C&onnect"; }));
    EXPECT_EQ(logLines().mid(logLines().size() - 3),
              (QStringList{"Déconnecté !", "RAS disconnected: Orange GSM", "Time: 00:02:01"}));
    EXPECT_FALSE(dialUp().TimerRas()->isActive());
}

TEST_F(DialUpDialog, RunningTrialsHoldTheCountdownWhichRestartsFromFull)
{
    open();
    connectWithButton();
    QTimer* timer = dialUp().TimerRas();
    ASSERT_TRUE(timer->isActive());

    // Either running flag stops the countdown; it restarts only when both are clear.
    form->SetSmtpRunning(true);
    EXPECT_FALSE(timer->isActive());
    form->SetFtpRunning(true);
    // These 10 minutes pass while the countdown is held.
    manual.advance(10min);
    // E-mail done, FTP still on line: still no countdown.
    form->SetSmtpRunning(false);
    EXPECT_FALSE(timer->isActive());
    form->SetFtpRunning(false);
    EXPECT_TRUE(timer->isActive());
    // A running state set again to what it is changes nothing.
    form->SetFtpRunning(false);
    manual.advance(59s);
    // 59 s into the restarted countdown leaves 2 on the bar, so the 10 held minutes did not count.
    dialUp().TimerRasTimer();
    EXPECT_TRUE(connected());
    EXPECT_EQ(page().ProgressBarRas->value(), 2);
}

TEST_F(DialUpDialog, CloseHangsUpTheConnectedEntry)
{
    open();
    connectWithButton();
    form->show();
    // Closing is accepted and has hung up the line by the time it returns.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(connected());
}

TEST_F(DialUpDialog, EntryListFollowsNetworkManagerAndKeepsTheSelectedName)
{
    open();
    PageConnection& p = page();
    nm->addConnection("Abroad", "pppoe");
    // The list follows the bus's add notice, hence the wait; the new entry doesn't change the
    // chosen name.
    ASSERT_TRUE(waitFor([&] { return p.ComboBoxRas->count() == 2; }));
    EXPECT_EQ(p.ComboBoxRas->itemText(0), "Abroad");
    EXPECT_EQ(p.rasEntry(), kEntry);

    // After removal the chosen name is kept with a suffix, Connect is disabled and the dialog is
    // not marked modified.
    nm->removeConnection(orange);
    ASSERT_TRUE(waitFor([&] { return p.ComboBoxRas->currentText() == "Orange GSM (not available)"; }));
    EXPECT_EQ(p.rasEntry(), kEntry);
    EXPECT_FALSE(p.ButtonDoConnexion->isEnabled());
    EXPECT_FALSE(ras().enabled());
    EXPECT_FALSE(form->isModified());
}

TEST_F(DialUpDialog, EditorsOrAMessageWhenNoneIsInstalled)
{
    open();
    {
        // The fake editor lives only in this scope; Edit passes --edit and the selected
        // connection's uuid.
        FakeConnectionEditor editor;
        page().ButtonRasParametre->click();
        EXPECT_EQ(editor.nextArguments(), "--edit " + orange.uuid);
        EXPECT_TRUE(boxes.empty());
    }
    {
        // false makes it look as if no editor is installed, so New shows the single box checked
        // below.
        FakeConnectionEditor none(false);
        page().ButtonRasNew->click();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No connection editor is installed.\rInstall \"nm-connection-editor\" or use the "
                             "network settings of your desktop.");
    // Neither button changes the selected entry.
    EXPECT_EQ(page().rasEntry(), kEntry);
}

// Uses DialogFixture directly, so no NetworkManager mock is started in SetUp; the test starts its
// own bus.
class DialUpDialogWithoutNetworkManager : public DialogFixture {};

TEST_F(DialUpDialogWithoutNetworkManager, OpensAtOnceWithAnEmptyListAndNoBox)
{
    if (const std::string missing = NetworkManagerMock::missingPrograms(false); !missing.empty())
        ORV_SKIP_MISSING() << missing;
    // A bus without NetworkManager on it; the loop's second address names a socket that doesn't
    // exist.
    NetworkManagerMock bus(false);
    ASSERT_TRUE(bus.ready()) << bus.problem();
    for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/orv-no-bus")}) {
        // Captures address by reference; reopen() calls the factory within this iteration, while
        // that string is still alive.
        dialUpBackend = [&] { return createNetworkManagerBackend(address); };
        const auto started = std::chrono::steady_clock::now();
        reopen();
        // Each open must finish in under 3 s, with an empty list, Connect disabled, requests that
        // return true without log lines, and no box.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << address;
        PageConnection& p = *form->pageConnection();
        EXPECT_EQ(p.ComboBoxRas->count(), 0);
        EXPECT_FALSE(p.ButtonDoConnexion->isEnabled());
        EXPECT_TRUE(form->RequestDialUpConnection(DialUpCaller::Email));
        EXPECT_TRUE(p.rasLines().isEmpty());
        EXPECT_TRUE(boxes.empty());
    }
    // The dialog is destroyed here, while the local bus still exists.
    form.reset();
}

} // namespace
} // namespace orv::test
