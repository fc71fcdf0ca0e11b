// The e-mail trial from the dialog, with the real worker and the test mail
// server: Test, the progress captions, the end box and the Alarm page's
// result; the secure-mail controls; the same-device rule; the close query.

#include "DialogFixture.h"
#include "MissingPeer.h"
#include "SmtpPeer.h"

#include "core/settings/PasswordCodec.h"
#include "core/settings/ProfileFile.h"
#include "gui/EmailTrial.h"
#include "gui/OptionsWidgets.h"
#include "gui/PageAlarm.h"
#include "gui/PageEmail.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <functional>

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::SmtpPeer;
using test::SmtpPeerOptions;

class EmailTrialDialog : public test::DialogFixture {
protected:
    void SetUp() override
    {
        // Skips when the test mail server can't run here, giving its reason.
        if (const auto missing = SmtpPeer::unavailable())
            ORV_SKIP_MISSING() << *missing;
    }

    // Replaces any running peer, with its mail under the test directory's mail folder; returns
    // whether it started so callers can print its output.
    bool startPeer(SmtpPeerOptions options = {})
    {
        peer = std::make_unique<SmtpPeer>(options, dir.path() / "mail");
        return peer->started();
    }

    // The dialog with a complete account for the peer and a latest picture.
    TFormOptions& openReady(int port)
    {
        // The picture, and the image settings naming it as LastImage, are written before open() so
        // the dialog finds a latest picture to attach.
        dir.write("ORV0001.jpg", "picture bytes");
        dir.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=" + dir.file("ORV0001.jpg").string() + "\r\n");
        auto& form = open();
        PageEmail& p = page();
        // The account is typed into the page rather than stored, so it reaches the trial only
        // through the page's fields.
        p.EditHostSmtp->setText("127.0.0.1");
        p.EditPortSmtp->setText(QString::number(port));
        p.EditFrom->setText("cam@home.test");
        p.EditTo->setText("owner@dest.test");
        // Records the result label after each handled e-mail progress message, so captions holds
        // the sequence the user saw; other messages are ignored.
        QObject::connect(&form, &TFormOptions::workerMessageHandled, [this](unsigned message, qintptr, qintptr) {
            if (message == WM_EMAIL_PROGRESS)
                captions.push_back(page().LabelSMTPResult->text());
        });
        return form;
    }

    // Reads form on each call, so it follows the current dialog after reopen().
    PageEmail& page() { return *form->pageEmail(); }

    // Runs the event loop until the trial's end box was shown.
    bool waitForEndBox(std::chrono::milliseconds timeout = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Each pass handles events for at most 50 ms; the loop ends on the first box or at the
        // deadline.
        while (boxes.empty() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return !boxes.empty();
    }

    std::unique_ptr<SmtpPeer> peer;
    std::vector<QString> captions;
};

TEST_F(EmailTrialDialog, TestSendsTheMailShowsEveryStepAndMakesTheActionUsable)
{
    ASSERT_TRUE(startPeer()) << peer->process().output();
    auto& form = openReady(peer->port());
    PageAlarm& alarm = *form.pageAlarm();
    // Cleared so the check below shows that the click itself marks the dialog modified.
    form.SetModified(false);
    // The alarm action stays unusable until a test succeeds.
    EXPECT_FALSE(alarm.CheckBoxSMTP->isEnabled());

    QTest::mouseClick(page().BitBtnTestSmtp, Qt::LeftButton);
    // The click sets the trial state synchronously, before any worker message.
    EXPECT_TRUE(form.trial(TrialKind::Email));
    EXPECT_TRUE(form.smtpRunning());
    EXPECT_FALSE(page().EditHostSmtp->isEnabled());
    EXPECT_FALSE(page().BitBtnTestSmtp->isEnabled());
    EXPECT_TRUE(form.isModified());

    ASSERT_TRUE(waitForEndBox());
    // Five captions, one per progress message, in the order the worker sent them.
    EXPECT_EQ(captions, (std::vector<QString>{"Test result:\nConnected ?", "Test result:\nConnection...",
                                              "Test result:\nSending...", "Test result:\nSend done",
                                              "Test result:\nDisconnection..."}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "You didn't find error.\rVerify reception of the e-mail\rto use \"Send an E-mail\".");
    EXPECT_EQ(boxes[0].icon, static_cast<int>(BoxIcon::Information));
    // On success the action is enabled and its caption carries the result.
    EXPECT_EQ(alarm.CheckBoxSMTP->text(), "Send an &E-mail (Test Succes)");
    EXPECT_TRUE(alarm.CheckBoxSMTP->isEnabled());
    EXPECT_EQ(page().LabelSMTPResult->text(), "Test result: Succes");
    EXPECT_TRUE(form.smtpTested());
    EXPECT_FALSE(form.trial(TrialKind::Email));
    EXPECT_FALSE(form.smtpRunning());
    EXPECT_TRUE(page().EditHostSmtp->isEnabled());
    EXPECT_TRUE(page().BitBtnTestSmtp->isEnabled());

    // The peer's first message; its second part is the attachment named after the latest picture.
    const auto mail = peer->message(1);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->rcpt, std::vector<std::string>{"owner@dest.test"});
    ASSERT_EQ(mail->parts.size(), 2u);
    EXPECT_EQ(mail->parts[1].filename, "ORV0001.jpg");
    // The SMTP log ends with the success line.
    EXPECT_NE(dir.read("Orv_SMTP.LOG").find("# End with success"), std::string::npos);
}

TEST_F(EmailTrialDialog, AFailureKeepsTheActionUnusableAndSaysWhyInTheBox)
{
    // The certificates are made once, for the STARTTLS peer; the dialog gets only the CA file.
    const auto certs = test::makeTestCertificates(dir.path() / "certs");
    ASSERT_TRUE(certs);
    struct Case {
        const char* name;
        bool peer; // nothing listens otherwise
        const char* reason;
        const char* hint;
    };
    // Two failures: no server on the port, and a server that refuses the password; each box must
    // start with its reason and end with its hint.
    const Case cases[] = {
        {"nothing listening", false, "Failed to connect", "Check the server name and the port number."},
        {"password refused", true, "The server answered: 535",
         "Check the user name and password; some mail providers need an app password."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, since each case opens a fresh dialog but the fixture's lists are
        // shared.
        boxes.clear();
        captions.clear();
        // A free loopback port with nothing on it, unless the case starts a peer and takes its
        // port.
        int port = test::freeLoopbackPort();
        if (c.peer) {
            // The peer accepts only alarm:right-password, so the wrong password typed below gets a
            // 535 reply.
            ASSERT_TRUE(startPeer({.mode = "starttls", .auth = "alarm:right-password", .cert = certs->serverPem,
                                   .key = certs->serverKey}));
            port = peer->port();
        }
        auto& form = openReady(port);
        // The secure-mail controls, as a user fills them in.
        page().EditHostSmtp->setText("localhost");
        page().ComboBoxSecuritySmtp->setCurrentIndex(1);
        QTest::mouseClick(page().CheckBoxAuthSmtp, Qt::LeftButton);
        page().EditUserSmtp->setText("alarm");
        page().EditPasswordSmtp->setText("wrong-password");
        page().FilenameEditCAFileSmtp->setText(QString::fromStdString(certs->caPem.string()));
        // Marked tested first, so the failure must clear it.
        form.SetSmtpTested(true);

        QTest::mouseClick(page().BitBtnTestSmtp, Qt::LeftButton);
        ASSERT_TRUE(waitForEndBox());
        EXPECT_EQ(captions.back(), "Test result:\nFail");
        ASSERT_EQ(boxes.size(), 1u);
        const QString text = boxes[0].text;
        EXPECT_TRUE(text.startsWith("Error occured.\rYou can't use \"Send an E-mail\"\r\r" + QString(c.reason)))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString("\r") + c.hint)) << text.toStdString();
        // The box text stays within 255 characters.
        EXPECT_LE(text.size(), 255);
        EXPECT_EQ(form.pageAlarm()->CheckBoxSMTP->text(), "Send an &E-mail (Not tested or Failed)");
        EXPECT_FALSE(form.pageAlarm()->CheckBoxSMTP->isEnabled());
        EXPECT_EQ(page().LabelSMTPResult->text(), "Test result: Not tested or Failed");
        // The typed password never reaches the SMTP log.
        EXPECT_EQ(dir.read("Orv_SMTP.LOG").find("wrong-password"), std::string::npos);
        // The peer, the hidden dialog and the fixture's form are released so the next case starts
        // clean; form here is only the local reference, and this->form owns the dialog.
        peer.reset();
        form.hide();
        this->form.reset();
    }
}

TEST_F(EmailTrialDialog, NoTrialWhileAFaxUsesTheSameModem)
{
    // Nothing listens on this port; the first click must be refused before any connection.
    auto& form = openReady(test::freeLoopbackPort());
    form.SetFaxRunning(true);
    // The test relies on Same device being checked in this setup.
    ASSERT_TRUE(form.pageAlarm()->CheckBoxSameDevice->isChecked());
    QTest::mouseClick(page().BitBtnTestSmtp, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Fax process running...\rand using the same device (modem).");
    EXPECT_FALSE(form.trial(TrialKind::Email));

    // Another device for the Internet: the trial runs.
    boxes.clear();
    form.pageAlarm()->CheckBoxSameDevice->setChecked(false);
    QTest::mouseClick(page().BitBtnTestSmtp, Qt::LeftButton);
    EXPECT_TRUE(form.trial(TrialKind::Email));
    // The trial fails with nothing listening but still ends in a box, which is waited for before
    // the fax flag is cleared.
    ASSERT_TRUE(waitForEndBox());
    form.SetFaxRunning(false);
}

TEST_F(EmailTrialDialog, ClosingDuringATrialStopsItAtOnce)
{
    // The silent peer leaves the worker waiting, which CloseQuery must cut short.
    ASSERT_TRUE(startPeer({.silent = true})) << peer->process().output();
    auto& form = openReady(peer->port());
    QTest::mouseClick(page().BitBtnTestSmtp, Qt::LeftButton);
    ASSERT_TRUE(form.trial(TrialKind::Email));
    // Let the worker reach its wait for the silent server.
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    const auto start = std::chrono::steady_clock::now();
    // CloseQuery returns true after one question box, and the trial is gone when it returns.
    EXPECT_TRUE(form.CloseQuery());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s); // not the 60 s connection limit
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Process:\rE-mail\rstill running.\rDo you want to quit ?");
    EXPECT_FALSE(form.trial(TrialKind::Email));
}

TEST_F(EmailTrialDialog, SecureMailControlsFollowTheirRulesAndAreSaved)
{
    // Port 2525 is never contacted, since no trial runs in this test.
    auto& form = openReady(2525);
    PageEmail& p = page();
    EXPECT_EQ(p.ComboBoxSecuritySmtp->currentText(), "None");
    EXPECT_EQ(p.ComboBoxSecuritySmtp->count(), 3);
    EXPECT_EQ(p.ComboBoxSecuritySmtp->itemText(1), "STARTTLS");
    EXPECT_EQ(p.ComboBoxSecuritySmtp->itemText(2), "SSL/TLS");
    EXPECT_EQ(p.LabelSMTPSecurity->text(), "Securit&y:");
    EXPECT_EQ(p.CheckBoxAuthSmtp->text(), "Au&thentication");
    EXPECT_FALSE(p.EditUserSmtp->isEnabled());
    EXPECT_FALSE(p.EditPasswordSmtp->isEnabled());
    EXPECT_EQ(p.EditPasswordSmtp->echoMode(), QLineEdit::Password);
    for (QWidget* w : std::initializer_list<QWidget*>{p.ComboBoxSecuritySmtp, p.CheckBoxAuthSmtp, p.EditUserSmtp,
                                                      p.EditPasswordSmtp, p.FilenameEditCAFileSmtp})
        EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString();
    // Each secure-mail control has its own help number.
    const std::pair<QWidget*, int> help[] = {{p.ComboBoxSecuritySmtp, 41421}, {p.CheckBoxAuthSmtp, 41422},
                                             {p.EditUserSmtp, 41423},         {p.EditPasswordSmtp, 41424},
                                             {p.FilenameEditCAFileSmtp, 41425}};
    for (const auto& [w, number] : help)
        EXPECT_EQ(helpNumber(w), number) << w->objectName().toStdString();

    // Ticking asks for a user name before the Test; every change asks for a new test.
    ASSERT_TRUE(p.BitBtnTestSmtp->isEnabled());
    form.SetSmtpTested(true);
    QTest::mouseClick(p.CheckBoxAuthSmtp, Qt::LeftButton);
    EXPECT_FALSE(form.smtpTested());
    EXPECT_TRUE(p.EditUserSmtp->isEnabled());
    EXPECT_TRUE(p.EditPasswordSmtp->isEnabled());
    EXPECT_FALSE(p.BitBtnTestSmtp->isEnabled());
    p.EditUserSmtp->setText("alarm");
    EXPECT_TRUE(p.BitBtnTestSmtp->isEnabled());
    // Each change, made with the tested flag set, must clear it.
    for (auto change : std::initializer_list<std::function<void()>>{
             [&] { p.ComboBoxSecuritySmtp->setCurrentIndex(2); }, [&] { p.EditPasswordSmtp->setText("Pa55 word"); },
             [&] { p.FilenameEditCAFileSmtp->setText("/etc/orv/ca.pem"); }}) {
        form.SetSmtpTested(true);
        change();
        EXPECT_FALSE(form.smtpTested());
    }
    // The page's client settings follow the controls at once, before Apply.
    EXPECT_EQ(p.smtpClient().security, 2);
    EXPECT_EQ(p.smtpClient().password, "Pa55 word");

    // Apply writes the SMTP file, where the password is stored through EncodePassword with
    // ScrambleKey rather than as typed.
    QTest::mouseClick(form.BitBtnApply(), Qt::LeftButton);
    const ProfileFile saved = ProfileFile::load(files[SettingsFile::Smtp]);
    EXPECT_EQ(saved.readInteger("Setup", "Security", -1), 2);
    EXPECT_TRUE(saved.readBool("Setup", "Auth", false));
    EXPECT_EQ(saved.readString("Setup", "User", ""), "alarm");
    EXPECT_EQ(saved.readString("Setup", "Password", ""), EncodePassword("Pa55 word", ScrambleKey()));
    EXPECT_EQ(saved.readString("Setup", "CAFile", ""), "/etc/orv/ca.pem");

    // reopen() reads the saved file back; User is enabled because Auth is ticked, and a freshly
    // loaded dialog is not modified.
    TFormOptions& again = reopen();
    PageEmail& q = page();
    EXPECT_EQ(q.ComboBoxSecuritySmtp->currentIndex(), 2);
    EXPECT_TRUE(q.CheckBoxAuthSmtp->isChecked());
    EXPECT_TRUE(q.EditUserSmtp->isEnabled());
    EXPECT_EQ(q.EditUserSmtp->text(), "alarm");
    EXPECT_EQ(q.EditPasswordSmtp->text(), "Pa55 word");
    EXPECT_EQ(q.FilenameEditCAFileSmtp->text(), "/etc/orv/ca.pem");
    EXPECT_FALSE(again.isModified());

    // A running trial locks them with the rest of the page.
    q.setTrialRunning(true);
    for (QWidget* w : std::initializer_list<QWidget*>{q.ComboBoxSecuritySmtp, q.CheckBoxAuthSmtp, q.EditUserSmtp,
                                                      q.EditPasswordSmtp, q.FilenameEditCAFileSmtp})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // Unlocking restores each control's own rule, so the password field is usable again because
    // Auth is ticked.
    q.setTrialRunning(false);
    EXPECT_TRUE(q.EditPasswordSmtp->isEnabled());
}

TEST(EmailTrialText, TheFailureBoxKeepsItsTextWithinTheBox)
{
    // A 535 reason padded with 400 x's overflows the box; failureText cuts it to exactly 255
    // characters and puts "..." before the hint, keeping the hint whole.
    NetError e = makeNetError(NetErrorKind::AuthRefused, "The server answered: 535 " + std::string(400, 'x'));
    const QString text = EmailTrial::failureText(e);
    EXPECT_EQ(text.size(), 255);
    EXPECT_TRUE(text.endsWith("...\rCheck the user name and password; some mail providers need an app password."));
    // An empty NetError gives only the head, with no reason and no hint.
    EXPECT_EQ(EmailTrial::failureText(NetError{}), "Error occured.\rYou can't use \"Send an E-mail\"");
}

} // namespace
} // namespace orv
