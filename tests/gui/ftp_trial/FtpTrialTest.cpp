// The FTP trial from the dialog, with the real worker and the tests' FTP
// server: Test, the progress captions, the Alarm page's result, the reason
// of a failure in the result's tooltip; the security controls and what the
// connection page's connection allows; the same-device rule; the close.

#include "DialogFixture.h"
#include "FtpPeers.h"

#include "core/settings/ProfileFile.h"
#include "gui/FtpTrial.h"
#include "gui/OptionsWidgets.h"
#include "gui/PageAlarm.h"
#include "gui/PageConnection.h"
#include "gui/PageFtp.h"

#include <curl/curl.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::FtpServerPeer;

// Fixture for trials against a live test FTP server. openReady connects the form's
// workerMessageHandled signal, which fills captions and sets ended. A test must call openReady
// before it reads either one. A test that runs more than one trial must reset ended itself before
// each run.
class FtpTrialDialog : public test::DialogFixture {
protected:
    // The dialog with the server's account on the FTP page and a latest
    // picture.
    TFormOptions& openReady(const FtpServerPeer& server)
    {
        // A 300 KiB picture, 300 * 1024 = 307200 bytes. The upload test checks that the server's
        // copy has exactly this size, and the closing test throttles the server so this picture
        // takes about half a minute to send.
        dir.write("ORV0001.jpg", std::string(300 * 1024, 'p'));
        // Orv_IMAGE.DAT is written before open() so that the dialog loads LastImage, the picture
        // the trial uploads. Its lines end in CRLF like the other settings files the tests write.
        dir.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=" + dir.file("ORV0001.jpg").string() + "\r\n");
        auto& form = open();
        PageFtp& p = page();
        p.EditHostFTP->setText(QString::fromStdString(server.address()));
        p.EditPortFTP->setText(QString::number(server.port()));
        p.EditUserNameFTP->setText(QString::fromStdString(server.options().user));
        p.EditPasswordFTP->setText(QString::fromStdString(server.options().password));
        // With lowercasing off, the name on the server keeps its case, which the upload test needs
        // when it reads IMAGE01.jpg from the server root.
        p.CheckBoxForceLowercase->setChecked(false);
        // The caption is read after the form has handled the progress message, so each entry is
        // the label text as that step left it. WM_FTP_END sets ended, which the tests poll through
        // waitFor.
        QObject::connect(&form, &TFormOptions::workerMessageHandled, [this](unsigned message, qintptr, qintptr) {
            if (message == WM_FTP_PROGRESS)
                captions.push_back(page().LabelFTPResult->text());
            if (message == WM_FTP_END)
                ended = true;
        });
        return form;
    }

    // form comes from the fixture and is only valid after open().
    PageFtp& page() { return *form->pageFtp(); }

    // Pumps the Qt event loop in 20 ms slices, so that messages posted to the form by the worker
    // thread are handled on this thread while the test waits.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Returns a fresh check of done, so a condition met at the deadline still counts as
        // success.
        return done();
    }

    // The connection page set to "Proxy / Firewall" with this server type.
    void useProxyType(const QString& type)
    {
        // The radio item is set before the type. setCurrentText only selects an item whose text
        // matches exactly; any other text leaves the current choice in place.
        PageConnection& c = *form->pageConnection();
        c.RadioGroupConnexion->setItemIndex(PageConnection::ProxyFirewall);
        c.ComboBoxSocksType->setCurrentText(type);
    }

    // Every caption seen at a WM_FTP_PROGRESS, repeats included; tests either collapse the repeats
    // or search this list.
    std::vector<QString> captions;
    bool ended = false;
};

// Clicks Test with the real worker and checks three phases: the controls locked while the trial
// runs, the captions in their order, and the final state once WM_FTP_END has been handled.
TEST_F(FtpTrialDialog, TestUploadsShowsEveryStepAndMakesTheActionUsable)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    auto& form = openReady(server);
    PageAlarm& alarm = *form.pageAlarm();
    // The modified flag is cleared first so that the isModified check below proves the Test click
    // itself marks the dialog changed.
    form.SetModified(false);
    // Untested, the Alarm page's FTP action starts disabled; a successful trial enables it further
    // down.
    EXPECT_FALSE(alarm.CheckBoxFTP->isEnabled());

    QTest::mouseClick(page().BitBtnTestFTP, Qt::LeftButton);
    EXPECT_TRUE(form.trial(TrialKind::Ftp));
    EXPECT_TRUE(form.ftpRunning());
    EXPECT_TRUE(form.isModified());
    // While the trial runs, the host, Test, security and passive controls are disabled, so the
    // settings cannot change during the transfer.
    for (QWidget* w : std::initializer_list<QWidget*>{page().EditHostFTP, page().BitBtnTestFTP,
                                                      page().ComboBoxSecurityFTP, page().CheckBoxPassiveFTP})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    ASSERT_TRUE(waitFor([&] { return ended; }));
    // Consecutive equal captions are collapsed, since several progress messages can leave the same
    // text.
    std::vector<QString> shown; // without repeats
    for (const auto& c : captions)
        if (shown.empty() || shown.back() != c)
            shown.push_back(c);
    const std::vector<QString> expected = {"Test result: Connected ?", "Test result: Connection done...",
                                           "Test result: Sending... N\u00B01", "Test result: N\u00B01 send",
                                           "Test result: Disconnection"};
    // Subsequence match: at advances only when the next expected caption appears, so other
    // captions may fall between them. For example, shown = {Connected ?, other, Connection
    // done..., Sending... N°1, N°1 send, Disconnection} still reaches at = 5. On a failure,
    // expected[at] is the first caption that was not seen in order.
    std::size_t at = 0;
    for (const auto& c : shown)
        if (at < expected.size() && c == expected[at])
            ++at;
    EXPECT_EQ(at, expected.size()) << "missing \"" << (at < expected.size() ? expected[at].toStdString() : "")
                                   << "\" in order";
    EXPECT_EQ(alarm.CheckBoxFTP->text(), "Transfer by &FTP (Test Succes)");
    EXPECT_TRUE(alarm.CheckBoxFTP->isEnabled());
    EXPECT_EQ(page().LabelFTPResult->text(), "Test result: Succes");
    EXPECT_TRUE(page().LabelFTPResult->toolTip().isEmpty());
    EXPECT_TRUE(form.ftpTested());
    EXPECT_FALSE(form.trial(TrialKind::Ftp));
    EXPECT_FALSE(form.ftpRunning());
    EXPECT_TRUE(page().EditHostFTP->isEnabled());
    EXPECT_TRUE(page().BitBtnTestFTP->isEnabled());
    EXPECT_TRUE(page().CheckBoxPassiveFTP->isEnabled());
    EXPECT_TRUE(boxes.empty()) << "no box at the end";
    // The upload is stored on the server as IMAGE01.jpg and must hold all 307200 bytes.
    EXPECT_EQ(test::readFile(server.root() / "IMAGE01.jpg").size(), 300u * 1024);
    // The trial writes its own log, Orv_FTP.LOG, into the test directory.
    EXPECT_NE(dir.read("Orv_FTP.LOG").find("# End with success"), std::string::npos);
}

TEST_F(FtpTrialDialog, AFailureSaysWhyInTheResultsTooltip)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    auto& form = openReady(server);
    page().EditPasswordFTP->setText("wrong password");
    // The dialog is marked tested beforehand, so the checks below show that a failed trial clears
    // an earlier success.
    form.SetFtpTested(true);
    QTest::mouseClick(page().BitBtnTestFTP, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return ended; }));
    EXPECT_EQ(form.pageAlarm()->CheckBoxFTP->text(), "Transfer by &FTP (Not tested or Failed)");
    EXPECT_FALSE(form.pageAlarm()->CheckBoxFTP->isEnabled());
    EXPECT_EQ(page().LabelFTPResult->text(), "Test result: Not tested or Failed");
    const QString why = page().LabelFTPResult->toolTip();
    // The tooltip quotes the server's 530 reply and ends with advice. The same text is held by the
    // FTP trial controller as lastFailure.
    EXPECT_TRUE(why.startsWith("Login refused: The server answered: 530")) << why.toStdString();
    EXPECT_TRUE(why.endsWith("Check the user name and the password.")) << why.toStdString();
    EXPECT_EQ(form.trialController<FtpTrial>()->lastFailure(), why);
    EXPECT_NE(dir.read("Orv_FTP.LOG").find("# Reason: Login refused: "), std::string::npos);
    // The wrong password must not appear anywhere in the FTP log, even after a refused login.
    EXPECT_EQ(dir.read("Orv_FTP.LOG").find("wrong password"), std::string::npos);
}

// A phone book with one entry whose line is up.
class ConnectedLine : public test::InertDialUpBackend {
public:
    // A single phone book entry, "Box"; connections reports it as up, so the trial logs that the
    // line was already active.
    std::vector<DialUpEntry> entries() const override { return {{"Box", "box-id"}}; }
    std::vector<DialUpConnection> connections() const override { return {{"Box", true}}; }
};

TEST_F(FtpTrialDialog, OverTheDialUpLineTheConnectionLogTellsTheOutcome)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    // Type=0 with RAS=Box selects that dial-up entry; the rasEnabled assertion checks that the
    // setting took effect.
    dir.write("Orv_NET.DAT", "[Setup]\r\nType=0\r\nRAS=Box\r\n");
    dialUpBackend = [] { return std::make_unique<ConnectedLine>(); };
    auto& form = openReady(server);
    ASSERT_TRUE(form.pageConnection()->rasEnabled());
    // A success and then a failure on the same form. ended is reset before each run, and the wrong
    // password stays in place for the second run.
    for (const bool good : {true, false}) {
        ended = false;
        if (!good)
            page().EditPasswordFTP->setText("wrong password");
        QTest::mouseClick(page().BitBtnTestFTP, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return ended; }));
        const QStringList& lines = form.pageConnection()->rasLines();
        // Each run appends three lines to the connection log: a header, the note about the active
        // line, and the outcome. The checks read only the last three, so earlier lines do not
        // matter.
        ASSERT_GE(lines.size(), 3);
        EXPECT_TRUE(lines[lines.size() - 3].startsWith("--- Transfer by FTP --- ")) << lines.join('|').toStdString();
        EXPECT_EQ(lines[lines.size() - 2], "Connection already activated: Box (FTP)");
        EXPECT_EQ(lines.back(), good ? "Transfer by FTP: OK" : "Fail Transfert by FTP");
    }
}

TEST_F(FtpTrialDialog, NoTrialWhileAFaxUsesTheSameModem)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    auto& form = openReady(server);
    form.SetFaxRunning(true);
    QTest::mouseClick(page().BitBtnTestFTP, Qt::LeftButton);
    // With a fax marked running and the same-device box ticked, Test shows exactly one box and
    // starts no trial.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Fax process running...\rand using the same device (modem).");
    EXPECT_FALSE(form.trial(TrialKind::Ftp));

    // Unticking same-device means the fax and the FTP trial no longer share the modem, so the same
    // click now starts a trial.
    form.pageAlarm()->CheckBoxSameDevice->setChecked(false);
    QTest::mouseClick(page().BitBtnTestFTP, Qt::LeftButton);
    EXPECT_TRUE(form.trial(TrialKind::Ftp));
    ASSERT_TRUE(waitFor([&] { return ended; }));
    // Cleared only after the trial has ended, so the form is not left with a fax marked running.
    form.SetFaxRunning(false);
}

TEST_F(FtpTrialDialog, ClosingDuringATransferStopsItAtOnce)
{
    // 307200 / 10240 = 30, which gives the half minute. The close below must finish far sooner
    // than that.
    FtpServerPeer server({.readLimit = 10 * 1024}); // half a minute for the picture
    ASSERT_TRUE(server.ready()) << server.log();
    auto& form = openReady(server);
    QTest::mouseClick(page().BitBtnTestFTP, Qt::LeftButton);
    // Waits until the upload has actually begun sending before the dialog is closed.
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(captions.begin(), captions.end(),
                           [](const QString& c) { return c.startsWith("Test result: Sending..."); });
    }));
    const auto start = std::chrono::steady_clock::now();
    // CloseQuery must return within 5 s although the transfer needs about 30 s, so the close stops
    // the worker instead of waiting for it to finish.
    EXPECT_TRUE(form.CloseQuery());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Process:\rTansfer by FTP\rstill running.\rDo you want to quit ?");
    // After the still-running question, CloseQuery returned true and the FTP trial is gone.
    EXPECT_FALSE(form.trial(TrialKind::Ftp));
}

TEST_F(FtpTrialDialog, SecurityControlsFollowTheConnectionAndAreSaved)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    auto& form = openReady(server);
    PageFtp& p = page();
    // Defaults: "None" out of three security choices, passive mode on, and the CA file disabled.
    EXPECT_EQ(p.ComboBoxSecurityFTP->currentText(), "None");
    EXPECT_EQ(p.ComboBoxSecurityFTP->count(), 3);
    EXPECT_EQ(p.LabelFTPSecurity->text(), "Securit&y:");
    EXPECT_EQ(p.CheckBoxPassiveFTP->text(), "P&assive mode");
    EXPECT_TRUE(p.CheckBoxPassiveFTP->isChecked());
    EXPECT_FALSE(p.FilenameEditCAFileFTP->isEnabled()) << "no CA without TLS";
    // Each new control must have this help number and a tooltip.
    const std::pair<QWidget*, int> help[] = {
        {p.ComboBoxSecurityFTP, 41565}, {p.CheckBoxPassiveFTP, 41570}, {p.FilenameEditCAFileFTP, 41575}};
    for (const auto& [w, number] : help) {
        EXPECT_EQ(helpNumber(w), number) << w->objectName().toStdString();
        EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString();
    }
    // The security items are enabled one by one through this model; the proxy checks below read
    // item 1 and item 2.
    const auto* items = qobject_cast<QStandardItemModel*>(p.ComboBoxSecurityFTP->model());
    ASSERT_NE(items, nullptr);

    // Every change asks for a new test.
    for (auto change : std::initializer_list<std::function<void()>>{
             [&] { QTest::mouseClick(p.CheckBoxPassiveFTP, Qt::LeftButton); },
             [&] { p.ComboBoxSecurityFTP->setCurrentIndex(1); },
             [&] { p.FilenameEditCAFileFTP->setText("/etc/orv/ca.pem"); }}) {
        // FTP is marked tested before each change, so each change alone must clear it.
        form.SetFtpTested(true);
        change();
        EXPECT_FALSE(form.ftpTested());
    }
    EXPECT_TRUE(p.FilenameEditCAFileFTP->isEnabled());
    // ftpClient reflects the controls: security index 1, the CA path, and passive off, because the
    // click toggled it from its default of on.
    EXPECT_EQ(p.ftpClient().security, 1);
    EXPECT_EQ(p.ftpClient().caFile, "/etc/orv/ca.pem");
    EXPECT_FALSE(p.ftpClient().passive);
    // libcurl's version_num packs major, minor and patch as 0xXXYYZZ, so a value below 0x080000
    // means a version before 8.0.0.
    const bool activeTlsBroken = curl_version_info(CURLVERSION_NOW)->version_num < 0x080000;
    if (activeTlsBroken) {
        // Active mode over TLS would send the files in clear with this libcurl.
        EXPECT_TRUE(p.CheckBoxPassiveFTP->isChecked());
        EXPECT_FALSE(p.CheckBoxPassiveFTP->isEnabled());
        EXPECT_TRUE(p.CheckBoxPassiveFTP->toolTip().contains("libcurl 8.0")) << p.CheckBoxPassiveFTP->toolTip().toStdString();
    }
    // Back to None: the box is enabled again and shows the user's unchecked choice. Forcing it on
    // did not overwrite that choice.
    p.ComboBoxSecurityFTP->setCurrentIndex(0);
    EXPECT_TRUE(p.CheckBoxPassiveFTP->isEnabled());
    EXPECT_FALSE(p.CheckBoxPassiveFTP->isChecked()) << "the user's choice comes back";

    // Through a SOCKS server: no active mode; through an FTP proxy: no TLS.
    useProxyType("Sock5");
    // Through SOCKS, passive is forced on and the box is disabled, while TLS item 1 stays
    // available.
    EXPECT_FALSE(p.CheckBoxPassiveFTP->isEnabled());
    EXPECT_TRUE(p.CheckBoxPassiveFTP->isChecked());
    EXPECT_TRUE(p.CheckBoxPassiveFTP->toolTip().contains("only on a direct connection"));
    EXPECT_TRUE(items->item(1)->isEnabled());
    useProxyType("Proxy");
    // Through an FTP proxy both TLS items, 1 and 2, are disabled, and the combo's tooltip says
    // why.
    EXPECT_FALSE(items->item(1)->isEnabled());
    EXPECT_FALSE(items->item(2)->isEnabled());
    EXPECT_TRUE(p.ComboBoxSecurityFTP->toolTip().contains("TLS cannot go through an FTP proxy"));
    // Switching to LAN lifts both restrictions and restores the user's unchecked passive choice.
    form.pageConnection()->RadioGroupConnexion->setItemIndex(PageConnection::Lan);
    EXPECT_TRUE(items->item(2)->isEnabled());
    EXPECT_TRUE(p.CheckBoxPassiveFTP->isEnabled());
    EXPECT_FALSE(p.CheckBoxPassiveFTP->isChecked());

    p.ComboBoxSecurityFTP->setCurrentIndex(2);
    // Apply writes Orv_FTP.DAT. The defaults passed to the reads below differ from the expected
    // values, so a missing key fails the check.
    QTest::mouseClick(form.BitBtnApply(), Qt::LeftButton);
    const ProfileFile saved = ProfileFile::load(files[SettingsFile::Ftp]);
    // Security is stored as the combo index.
    EXPECT_EQ(saved.readInteger("Setup", "Security", -1), 2);
    EXPECT_FALSE(saved.readBool("Setup", "Passive", true));
    EXPECT_EQ(saved.readString("Setup", "CAFile", ""), "/etc/orv/ca.pem");

    // After a reopen, the index and the CA file are kept. The shown passive box follows
    // activeTlsBroken, forced on with an older libcurl, while ftpClient().passive keeps the stored
    // false.
    reopen();
    EXPECT_EQ(page().ComboBoxSecurityFTP->currentIndex(), 2);
    EXPECT_EQ(page().FilenameEditCAFileFTP->text(), "/etc/orv/ca.pem");
    EXPECT_EQ(page().CheckBoxPassiveFTP->isChecked(), activeTlsBroken);
    EXPECT_EQ(page().ftpClient().passive, false);
}

} // namespace
} // namespace orv
