// The E-mail page: its settings and message file, the Test button's rule,
// the client template, the address and port filters and the locked state
// of a running trial.

#include "DialogFixture.h"
#include "PageTestSupport.h"

#include "core/settings/ProfileFile.h"
#include "gui/PageAlarm.h"
#include "gui/PageEmail.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace orv {
namespace {

using test::DialogFixture;
using test::leave;
using test::setupSection;

// Fixture for the E-mail page tests: it reaches the page through the dialog and reads back the
// SMTP settings file that Apply writes.
class EmailPage : public DialogFixture {
protected:
    // The page belongs to the current dialog, so the tests fetch it again after reopen() instead
    // of keeping the earlier reference.
    PageEmail& page() { return *form->pageEmail(); }
    // Loads the file from disk each time, so the checks see what Apply wrote rather than what the
    // widgets hold.
    ProfileFile saved() const { return ProfileFile::load(files[SettingsFile::Smtp]); }
};

// Compares the eight members one at a time, so a failure names the member that differs.
void expectClient(const SmtpClientTemplate& c, const SmtpClientTemplate& want)
{
    EXPECT_EQ(c.host, want.host);
    EXPECT_EQ(c.port, want.port);
    EXPECT_EQ(c.from, want.from);
    EXPECT_EQ(c.reply, want.reply);
    EXPECT_EQ(c.to, want.to);
    EXPECT_EQ(c.cc, want.cc);
    EXPECT_EQ(c.bcc, want.bcc);
    EXPECT_EQ(c.subject, want.subject);
}

// A fresh dialog has two sub-pages in a fixed order, the memo under Message and the server field
// under the account sheet. Its result label reads as not tested.
TEST_F(EmailPage, HasTheMessageAndAccountSubPages)
{
    open();
    QTabWidget* tabs = page().PageControlSMTP;
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Message");
    EXPECT_EQ(tabs->tabText(1), "E-mail account");
    EXPECT_TRUE(page().TabSheetMessage->isAncestorOf(page().MemoMessage));
    EXPECT_TRUE(page().TabSheetAccount->isAncestorOf(page().EditHostSmtp));
    EXPECT_EQ(page().LabelSMTPResult->text(), "Test result: Not tested or Failed");
}

// Round trip: set every field, press Apply, check the SMTP file key by key, then check a reopened
// dialog against the same values.
TEST_F(EmailPage, EveryKeyComesBackThroughApplyAndANewDialog)
{
    auto& form = open();
    PageEmail& p = page();
    p.EditHostSmtp->setText("smtp.example.org");
    p.EditPortSmtp->setText("2525");
    p.EditFrom->setText("cam@example.org");
    p.EditReply->setText("me@example.org");
    p.EditTo->setText("a@example.org;b@example.org");
    p.EditCc->setText("c@example.org");
    p.EditCci->setText("d@example.org");
    p.EditSubject->setText("Alarm at home");
    p.CheckBoxDateMail->setChecked(false);
    // Unchecking "Join pictures" is why the reopened page holds 12 in a disabled spin box.
    p.CheckBoxAttachedFiles->setChecked(false);
    p.SpinEditSMTPFilesNumber->setValue(12);
    p.MemoMessage->setPlainText("Someone is here.\nLook at the pictures.");
    QTest::mouseClick(form.BitBtnApply(), Qt::LeftButton);

    const ProfileFile f = saved();
    // Each key is paired with the value typed above; the Cci field is stored under the key "Bcc".
    const std::pair<const char*, const char*> texts[] = {
        {"Host", "smtp.example.org"}, {"Port", "2525"},         {"From", "cam@example.org"},
        {"Reply", "me@example.org"},  {"To", "a@example.org;b@example.org"},
        {"Cc", "c@example.org"},      {"Bcc", "d@example.org"}, {"Subject", "Alarm at home"},
    };
    // The key is streamed into the failure message. The default "?" makes a missing key fail
    // instead of matching an empty value.
    for (const auto& [key, value] : texts)
        EXPECT_EQ(f.readString("Setup", key, "?"), value) << key;
    EXPECT_FALSE(f.readBool("Setup", "Date", true));
    EXPECT_FALSE(f.readBool("Setup", "Files", true));
    EXPECT_EQ(f.readInteger("Setup", "Num", 0), 12);
    // The memo's "\n" breaks are written as "\r\n" and a final "\r\n" is added. Two typed lines
    // give "Someone is here.\r\nLook at the pictures.\r\n".
    EXPECT_EQ(dir.read("Orv_MSG.DAT"), "Someone is here.\r\nLook at the pictures.\r\n");
    // After Apply the memo no longer counts as modified.
    EXPECT_FALSE(page().messageModified());

    // reopen() builds a new dialog from the files on disk; again is its form.
    auto& again = reopen();
    PageEmail& q = page();
    EXPECT_EQ(q.EditHostSmtp->text(), "smtp.example.org");
    EXPECT_EQ(q.EditPortSmtp->text(), "2525");
    EXPECT_EQ(q.EditFrom->text(), "cam@example.org");
    EXPECT_EQ(q.EditReply->text(), "me@example.org");
    EXPECT_EQ(q.EditTo->text(), "a@example.org;b@example.org");
    EXPECT_EQ(q.EditCc->text(), "c@example.org");
    EXPECT_EQ(q.EditCci->text(), "d@example.org");
    EXPECT_EQ(q.EditSubject->text(), "Alarm at home");
    EXPECT_FALSE(q.CheckBoxDateMail->isChecked());
    EXPECT_FALSE(q.CheckBoxAttachedFiles->isChecked());
    EXPECT_FALSE(q.SpinEditSMTPFilesNumber->isEnabled());
    EXPECT_EQ(q.SpinEditSMTPFilesNumber->value(), 12);
    // Reading the file back turns "\r\n" into "\n" and drops the final break, so the text equals
    // what was typed.
    EXPECT_EQ(q.MemoMessage->toPlainText(), "Someone is here.\nLook at the pictures.");
    EXPECT_FALSE(q.messageModified());
    // Test is enabled because server, port, sender and To are all filled.
    EXPECT_TRUE(q.BitBtnTestSmtp->isEnabled());
    // Loading saved values does not mark the dialog as modified.
    EXPECT_FALSE(again.isModified());
}

TEST_F(EmailPage, TheMessageFileIsWrittenOnlyWhenTheTextChanged)
{
    // The CRLF file loads as "first\nsecond", without its final line break.
    dir.write("Orv_MSG.DAT", "first\r\nsecond\r\n");
    auto& form = open();
    PageEmail& p = page();
    EXPECT_EQ(p.MemoMessage->toPlainText(), "first\nsecond");
    EXPECT_FALSE(p.messageModified());

    // Another edit: the message file is left alone.
    std::filesystem::remove(dir.file("Orv_MSG.DAT"));
    p.EditSubject->setText("x");
    QTest::mouseClick(form.BitBtnApply(), Qt::LeftButton);
    // The file was deleted before this Apply. It is still missing afterwards because the memo had
    // not changed.
    EXPECT_FALSE(dir.exists("Orv_MSG.DAT"));

    // Emptying the memo counts as a change and marks the whole dialog modified. Apply then writes
    // an empty file instead of skipping it.
    p.MemoMessage->setPlainText("");
    EXPECT_TRUE(p.messageModified());
    EXPECT_TRUE(form.isModified());
    QTest::mouseClick(form.BitBtnApply(), Qt::LeftButton);
    EXPECT_EQ(dir.read("Orv_MSG.DAT"), "");
}

TEST_F(EmailPage, LoadFillsAnEmptyReplyAndKeepsTheStoredResult)
{
    // The stored file has an empty Reply, a non-numeric Port, Num below range, Test=1, and no To
    // or Subject key.
    dir.write("Orv_SMTP.DAT", setupSection({"Host=mail", "Port=abc", "From=cam@x.org", "Reply=", "Cc=c@x.org",
                                            "Bcc=b@x.org", "Num=1", "Test=1"}));
    auto& form = open();
    PageEmail& p = page();
    // The empty Reply is filled from From when the file loads.
    EXPECT_EQ(p.EditReply->text(), "cam@x.org");
    // "abc" is not a number, so the port falls back to "25".
    EXPECT_EQ(p.EditPortSmtp->text(), "25");
    // Num=1 is below the spin box's minimum of 2, so it shows 2.
    EXPECT_EQ(p.SpinEditSMTPFilesNumber->value(), 2);
    // Test=1 restores a success on this page's label and on the Alarm page's E-mail check box.
    EXPECT_EQ(p.LabelSMTPResult->text(), "Test result: Succes");
    EXPECT_EQ(form.pageAlarm()->CheckBoxSMTP->text(), "Send an &E-mail (Test Succes)");
    EXPECT_TRUE(p.BitBtnTestSmtp->isEnabled()); // Cc alone is an addressee
    // The client template mirrors the loaded fields. The missing Subject gives "i-Orvalis" and the
    // missing To gives an empty string.
    expectClient(p.smtpClient(), {.host = "mail", .port = "25", .from = "cam@x.org", .reply = "cam@x.org", .to = "",
                                  .subject = "i-Orvalis", .cc = "c@x.org", .bcc = "b@x.org"});
    // None of the load-time adjustments (reply filled, port defaulted, Num raised) marks the
    // dialog modified.
    EXPECT_FALSE(form.isModified());
}

TEST_F(EmailPage, TestNeedsServerPortSenderAndOneAddressee)
{
    struct Case {
        const char* host;
        const char* port;
        const char* from;
        const char* to;
        const char* cc;
        const char* cci;
        bool enabled;
    };
    // Rows one to three each fill a single addressee field, row four fills none, and each of the
    // last three rows drops one required field.
    const Case cases[] = {
        {"mail", "25", "me@x", "to@x", "", "", true},
        {"mail", "25", "me@x", "", "cc@x", "", true},
        {"mail", "25", "me@x", "", "", "cci@x", true},
        {"mail", "25", "me@x", "", "", "", false},
        {"", "25", "me@x", "to@x", "", "", false},
        {"mail", "", "me@x", "to@x", "", "", false},
        {"mail", "25", "", "to@x", "", "", false},
    };
    auto& form = open();
    PageEmail& p = page();
    // Each row sets all six fields, so no value carries over from the row before. The failure
    // message joins them with "|".
    for (const Case& c : cases) {
        p.EditHostSmtp->setText(c.host);
        p.EditPortSmtp->setText(c.port);
        p.EditFrom->setText(c.from);
        p.EditTo->setText(c.to);
        p.EditCc->setText(c.cc);
        p.EditCci->setText(c.cci);
        EXPECT_EQ(p.BitBtnTestSmtp->isEnabled(), c.enabled)
            << c.host << "|" << c.port << "|" << c.from << "|" << c.to << "|" << c.cc << "|" << c.cci;
    }
    // Not while an e-mail trial runs.
    p.EditFrom->setText("me@x");
    // The last row left From empty; refilling it enables the button before the running flag is
    // toggled.
    ASSERT_TRUE(p.BitBtnTestSmtp->isEnabled());
    // UpdateBitBtnTestSmtp is called after each change of the running flag, so the button is
    // checked again against that flag.
    form.SetSmtpRunning(true);
    p.UpdateBitBtnTestSmtp();
    EXPECT_FALSE(p.BitBtnTestSmtp->isEnabled());
    form.SetSmtpRunning(false);
    p.UpdateBitBtnTestSmtp();
    EXPECT_TRUE(p.BitBtnTestSmtp->isEnabled());
}

TEST_F(EmailPage, EveryAddressOrServerChangeResetsTheResultAndReachesTheClient)
{
    auto& form = open();
    PageEmail& p = page();
    // Each of the eight fields starts from a tested, unmodified state, so each one's own reset and
    // modified mark are seen.
    QLineEdit* const fields[] = {p.EditHostSmtp, p.EditPortSmtp, p.EditFrom, p.EditReply,
                                 p.EditTo,       p.EditCc,       p.EditCci,  p.EditSubject};
    for (QLineEdit* field : fields) {
        form.SetSmtpTested(true);
        form.SetModified(false);
        // Appending "7" always changes the text. Empty fields become "7" and the default port "25"
        // becomes "257".
        field->setText(field->text() + "7");
        EXPECT_FALSE(form.smtpTested()) << field->objectName().toStdString();
        EXPECT_TRUE(form.isModified()) << field->objectName().toStdString();
    }
    expectClient(p.smtpClient(), {.host = "7", .port = "257", .from = "7", .reply = "7", .to = "7", .subject = "7",
                                  .cc = "7", .bcc = "7"});

    // The text, the date and the pictures are the scanner's: no reset.
    form.SetSmtpTested(true);
    p.MemoMessage->setPlainText("hello");
    p.CheckBoxDateMail->setChecked(false);
    p.CheckBoxAttachedFiles->setChecked(false);
    // Memo, date and pictures changes leave the result as tested.
    EXPECT_TRUE(form.smtpTested());
}

TEST_F(EmailPage, LeavingTheSenderFillsAnEmptyReplyAddress)
{
    auto& form = open();
    PageEmail& p = page();
    p.EditFrom->setText("cam@home.org");
    // leave() sends a FocusOut with the Tab reason, as tabbing away would.
    leave(p.EditFrom);
    // Reply was empty, so leaving From copies the sender into Reply and into the client template.
    EXPECT_EQ(p.EditReply->text(), "cam@home.org");
    EXPECT_EQ(p.smtpClient().reply, "cam@home.org");

    p.EditFrom->setText("other@home.org");
    leave(p.EditFrom);
    // Reply is no longer empty, so the new sender is not copied over it.
    EXPECT_EQ(p.EditReply->text(), "cam@home.org");

    // Passing through the field without a change keeps a successful test.
    form.SetSmtpTested(true);
    leave(p.EditFrom);
    EXPECT_TRUE(form.smtpTested());
}

TEST_F(EmailPage, AddressAndPortFieldsSwallowOtherCharacters)
{
    open();
    PageEmail& p = page();
    for (QLineEdit* field : {p.EditTo, p.EditCc, p.EditCci, p.EditFrom, p.EditReply}) {
        field->clear();
        // The filter keeps letters, digits and "_.-@#;" and drops the comma, space, "+" and ":".
        // The keys therefore reduce to "Ab_1.x-y@h#o;zw".
        QTest::keyClicks(field, "Ab_1.x-y@h#o;z, w+:");
        EXPECT_EQ(field->text(), "Ab_1.x-y@h#o;zw") << field->objectName().toStdString();
        // Backspace still edits a filtered field and removes the final "w".
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text(), "Ab_1.x-y@h#o;z") << field->objectName().toStdString();
    }
    p.EditPortSmtp->clear();
    // The port keeps digits only, so "2a5 x" becomes "25".
    QTest::keyClicks(p.EditPortSmtp, "2a5 x");
    EXPECT_EQ(p.EditPortSmtp->text(), "25");
    // The subject takes any text.
    QTest::keyClicks(p.EditSubject, "Alarm, now!");
    // The subject has no filter, so the comma, space and "!" stay.
    EXPECT_EQ(p.EditSubject->text(), "Alarm, now!");
}

TEST_F(EmailPage, JoinPicturesEnablesTheirNumber)
{
    auto& form = open();
    PageEmail& p = page();
    EXPECT_TRUE(p.CheckBoxAttachedFiles->isChecked());
    EXPECT_TRUE(p.SpinEditSMTPFilesNumber->isEnabled());
    // Defaults: "Join pictures" checked and a count of 5 within a range of 2 to 20.
    EXPECT_EQ(p.SpinEditSMTPFilesNumber->minimum(), 2);
    EXPECT_EQ(p.SpinEditSMTPFilesNumber->maximum(), 20);
    EXPECT_EQ(p.SpinEditSMTPFilesNumber->value(), 5);
    // Unchecking disables the count and marks the dialog modified.
    p.CheckBoxAttachedFiles->setChecked(false);
    EXPECT_FALSE(p.SpinEditSMTPFilesNumber->isEnabled());
    EXPECT_TRUE(form.isModified());
}

TEST_F(EmailPage, ARunningTrialLocksTheTwentyTwoControlsAndTestAsksForTheTrial)
{
    open();
    PageEmail& p = page();
    p.EditHostSmtp->setText("mail");
    p.EditFrom->setText("me@x");
    p.EditTo->setText("to@x");
    // Host, sender and To are filled and the port keeps its default, so Test is enabled and the
    // click can emit testRequested.
    test::expectTestRequested(p, p.BitBtnTestSmtp);

    // All twenty-two labels, fields, check boxes and the Test button of both sub-pages.
    const QWidget* locked[] = {p.LabelTo,         p.EditTo,          p.LabelCc,
                               p.EditCc,          p.LabelCci,        p.EditCci,
                               p.LabelSubject,    p.EditSubject,     p.LabelMessage,
                               p.MemoMessage,     p.CheckBoxDateMail, p.CheckBoxAttachedFiles,
                               p.SpinEditSMTPFilesNumber, p.LabelSMTPServer, p.EditHostSmtp,
                               p.LabelSMTPPort,   p.EditPortSmtp,    p.LabelSMTPFrom,
                               p.EditFrom,        p.LabelSMTPReply,  p.EditReply,
                               p.BitBtnTestSmtp};
    test::expectTrialLocks(p, locked);

    // The number of pictures comes back only with "Join pictures".
    p.CheckBoxAttachedFiles->setChecked(false);
    p.setTrialRunning(true);
    p.setTrialRunning(false);
    // When the trial ends, the spin box follows its check box instead of coming back enabled.
    EXPECT_FALSE(p.SpinEditSMTPFilesNumber->isEnabled());
}

} // namespace
} // namespace orv
