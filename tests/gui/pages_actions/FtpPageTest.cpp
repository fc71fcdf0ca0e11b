// The "Transfer by FTP" page: its settings, the Test button's rule, the
// remote folder, the picture names and the locked state of a running trial.

#include "DialogFixture.h"
#include "PageTestSupport.h"

#include "core/settings/PasswordCodec.h"
#include "core/settings/ProfileFile.h"
#include "gui/OptionsWidgets.h"
#include "gui/PageAlarm.h"
#include "gui/PageFtp.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace orv {
namespace {

using test::DialogFixture;
using test::leave;
using test::setupSection;

// Fixture for the FTP page tests: it reaches the page through the dialog and reads back the FTP
// settings file that Apply writes.
class FtpPage : public DialogFixture {
protected:
    PageFtp& page() { return *form->pageFtp(); }
    ProfileFile saved() const { return ProfileFile::load(files[SettingsFile::Ftp]); }
};

TEST_F(FtpPage, EveryKeyComesBackThroughApplyAndANewDialog)
{
    // A real file is used because a Filename that is missing on disk loads as empty.
    dir.write("index.html", "<html></html>");
    const QString html = QString::fromStdString(dir.file("index.html").string());
    auto& form = open();
    PageFtp& p = page();
    p.EditHostFTP->setText("ftp.example.org");
    p.EditPortFTP->setText("2121");
    p.EditUserNameFTP->setText("webcam");
    p.EditPasswordFTP->setText("s3cret pass");
    p.EditInitialHostDir->setText("/www/cam");
    // Leaving the folder field adds the trailing slash, which is why "/www/cam/" is saved.
    leave(p.EditInitialHostDir);
    p.CheckBoxForceLowercase->setChecked(false);
    p.SpinEditFTPFilesNumber->setValue(7);
    p.CheckBoxiMode->setChecked(true);
    p.CheckBoxSendHTML->setChecked(true);
    p.FilenameEditHTML->setText(html);
    QTest::mouseClick(form.BitBtnApply(), Qt::LeftButton);

    const ProfileFile f = saved();
    EXPECT_EQ(f.readString("Setup", "Host", ""), "ftp.example.org");
    EXPECT_EQ(f.readString("Setup", "Port", ""), "2121");
    EXPECT_EQ(f.readString("Setup", "UserName", ""), "webcam");
    const std::string stored = f.readString("Setup", "Password", "");
    // The stored password does not contain the typed text. DecodePassword with the form's
    // scrambleKey turns it back into "s3cret pass".
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_EQ(DecodePassword(stored, form.scrambleKey()), "s3cret pass");
    EXPECT_EQ(f.readString("Setup", "HostDir", ""), "/www/cam/");
    EXPECT_FALSE(f.readBool("Setup", "Lowercase", true));
    EXPECT_EQ(f.readInteger("Setup", "Num", 0), 7);
    // i-Mode is stored as the string "1", not read as a bool.
    EXPECT_EQ(f.readString("Setup", "i-Mode", ""), "1");
    EXPECT_TRUE(f.readBool("Setup", "SendFile", false));
    EXPECT_EQ(f.readString("Setup", "Filename", ""), html.toStdString());

    auto& again = reopen();
    PageFtp& q = page();
    EXPECT_EQ(q.EditHostFTP->text(), "ftp.example.org");
    EXPECT_EQ(q.EditPortFTP->text(), "2121");
    EXPECT_EQ(q.EditUserNameFTP->text(), "webcam");
    EXPECT_EQ(q.EditPasswordFTP->text(), "s3cret pass");
    // The password is masked, so the displayed text differs from the real text.
    EXPECT_EQ(q.EditPasswordFTP->echoMode(), QLineEdit::Password);
    EXPECT_NE(q.EditPasswordFTP->displayText(), "s3cret pass");
    EXPECT_EQ(q.EditInitialHostDir->text(), "/www/cam/");
    EXPECT_FALSE(q.CheckBoxForceLowercase->isChecked());
    EXPECT_EQ(q.SpinEditFTPFilesNumber->value(), 7);
    EXPECT_TRUE(q.CheckBoxiMode->isChecked());
    EXPECT_TRUE(q.CheckBoxSendHTML->isChecked());
    // Send file was saved checked, so the file field is enabled.
    EXPECT_TRUE(q.FilenameEditHTML->isEnabled());
    EXPECT_EQ(q.FilenameEditHTML->text(), html);
    EXPECT_TRUE(q.BitBtnTestFTP->isEnabled());
    // The client template carries the four connection fields and the remote folder as loaded.
    const FtpClientTemplate& c = q.ftpClient();
    EXPECT_EQ(c.hostName, "ftp.example.org");
    EXPECT_EQ(c.port, "2121");
    EXPECT_EQ(c.userName, "webcam");
    EXPECT_EQ(c.passWord, "s3cret pass");
    EXPECT_EQ(c.hostDirName, "/www/cam/");
    EXPECT_FALSE(again.isModified());
}

TEST_F(FtpPage, LoadRulesAndTheStoredResult)
{
    // Port "x1" is not numeric, Num 30 is above the range, the Filename does not exist and there
    // is no Password key.
    dir.write("Orv_FTP.DAT", setupSection({"Host=h", "Port=x1", "UserName=u", "HostDir=pub", "Num=30",
                                           "SendFile=1", "Filename=/nowhere/page.html", "Test=1"}));
    auto& form = open();
    PageFtp& p = page();
    // A port that is not a number falls back to "21".
    EXPECT_EQ(p.EditPortFTP->text(), "21");
    // Num=30 is above the maximum, so it shows 20.
    EXPECT_EQ(p.SpinEditFTPFilesNumber->value(), 20);
    // The missing file loads as empty, and its browser starts in the program folder.
    EXPECT_EQ(p.FilenameEditHTML->text(), "");
    EXPECT_EQ(p.FilenameEditHTML->initialDir(), QString::fromStdString(files.programDir()));
    // Enabled because SendFile=1, even though the name was emptied.
    EXPECT_TRUE(p.FilenameEditHTML->isEnabled());
    EXPECT_FALSE(p.BitBtnTestFTP->isEnabled()); // no password
    EXPECT_EQ(p.LabelFTPResult->text(), "Test result: Succes");
    // The stored success shows on the Alarm page and enables its FTP check box.
    EXPECT_EQ(form.pageAlarm()->CheckBoxFTP->text(), "Transfer by &FTP (Test Succes)");
    EXPECT_TRUE(form.pageAlarm()->CheckBoxFTP->isEnabled());
    // "pub" keeps no slash here, because the slash is added only when the user leaves the field.
    EXPECT_EQ(p.ftpClient().hostDirName, "pub");
    EXPECT_FALSE(form.isModified());
}

TEST_F(FtpPage, TestNeedsTheFourConnectionFields)
{
    auto& form = open();
    PageFtp& p = page();
    QLineEdit* const fields[] = {p.EditHostFTP, p.EditPortFTP, p.EditUserNameFTP, p.EditPasswordFTP};
    // The port gets "21" and the other three fields get "x", which is enough to enable Test.
    for (QLineEdit* f : fields)
        f->setText(f == p.EditPortFTP ? "21" : "x");
    EXPECT_TRUE(p.BitBtnTestFTP->isEnabled());
    // For each field: emptying it disables Test and clears the stored result, and restoring its
    // text enables Test again.
    for (QLineEdit* f : fields) {
        const QString kept = f->text();
        form.SetFtpTested(true);
        f->setText("");
        EXPECT_FALSE(p.BitBtnTestFTP->isEnabled()) << f->objectName().toStdString();
        EXPECT_FALSE(form.ftpTested()) << f->objectName().toStdString();
        f->setText(kept);
        EXPECT_TRUE(p.BitBtnTestFTP->isEnabled()) << f->objectName().toStdString();
    }
    // During a running transfer trial, edits still reach the client template but Test stays
    // disabled.
    form.SetFtpRunning(true);
    p.EditHostFTP->setText("y");
    EXPECT_FALSE(p.BitBtnTestFTP->isEnabled());
    EXPECT_EQ(p.ftpClient().hostName, "y");
}

TEST_F(FtpPage, ChangingTheRemoteFolderMarksTheActionNotTested)
{
    auto& form = open();
    form.SetFtpTested(true);
    form.SetModified(false);
    page().EditInitialHostDir->setText("/cam");
    EXPECT_FALSE(form.ftpTested());
    EXPECT_TRUE(form.isModified());
    // Not tested disables the Alarm page's FTP check box and sets the result label to "?".
    EXPECT_EQ(form.pageAlarm()->CheckBoxFTP->text(), "Transfer by &FTP (not tested)");
    EXPECT_FALSE(form.pageAlarm()->CheckBoxFTP->isEnabled());
    EXPECT_EQ(page().LabelFTPResult->text(), "Test result: ?");
    EXPECT_EQ(page().ftpClient().hostDirName, "/cam");
}

TEST_F(FtpPage, LeavingTheRemoteFolderEndsALongerNameWithASlash)
{
    // From the cases: "" and "/" stay as they are, a single character gets no slash, "ab" becomes
    // "ab/", and names that already end in "/" keep it.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"/", "/"}, {"a", "a"}, {"ab", "ab/"}, {"/www/cam", "/www/cam/"}, {"/www/", "/www/"},
    };
    open();
    QLineEdit* folder = page().EditInitialHostDir;
    for (const auto& [typed, shown] : cases) {
        folder->setText(typed);
        leave(folder);
        EXPECT_EQ(folder->text(), shown) << typed;
        // The client template receives the adjusted folder as well.
        EXPECT_EQ(page().ftpClient().hostDirName, shown) << typed;
    }
}

TEST_F(FtpPage, ThePictureNamesFollowTheNumberAndTheCase)
{
    auto& form = open();
    PageFtp& p = page();
    // The default is 3 pictures in lower case, numbered with two digits.
    EXPECT_EQ(p.LabelImageName->text(), "image01.jpg\nto\nimage03.jpg");
    p.SpinEditFTPFilesNumber->setValue(12);
    EXPECT_EQ(p.LabelImageName->text(), "image01.jpg\nto\nimage12.jpg");
    form.SetModified(false);
    p.CheckBoxForceLowercase->setChecked(false);
    // Unchecking Force lowercase upper-cases the whole name, extension included, and marks the
    // dialog modified.
    EXPECT_EQ(p.LabelImageName->text(), "IMAGE01.JPG\nto\nIMAGE12.JPG");
    EXPECT_TRUE(form.isModified());
    // The static helper joins lines with "\r\n", while the label shows "\n". A count of 2 in upper
    // case gives IMAGE01.JPG to IMAGE02.JPG.
    EXPECT_EQ(PageFtp::imageNameRange(2, false), "IMAGE01.JPG\r\nto\r\nIMAGE02.JPG");

    // The loaded Lowercase=0 and Num=9 produce the same label format.
    dir.write("Orv_FTP.DAT", setupSection({"Lowercase=0", "Num=9"}));
    reopen();
    EXPECT_EQ(page().LabelImageName->text(), "IMAGE01.JPG\nto\nIMAGE09.JPG");
}

TEST_F(FtpPage, SendFileEnablesTheFileField)
{
    auto& form = open();
    PageFtp& p = page();
    EXPECT_EQ(p.CheckBoxSendHTML->text(), "Se&nd file:");
    // Send file starts unchecked, so the file field starts disabled.
    EXPECT_FALSE(p.FilenameEditHTML->isEnabled());
    p.CheckBoxSendHTML->setChecked(true);
    EXPECT_TRUE(p.FilenameEditHTML->isEnabled());
    EXPECT_TRUE(form.isModified());
    p.CheckBoxSendHTML->setChecked(false);
    EXPECT_FALSE(p.FilenameEditHTML->isEnabled());
}

TEST_F(FtpPage, ThePortFieldTakesDigitsOnly)
{
    open();
    QLineEdit* port = page().EditPortFTP;
    port->clear();
    // Only the digits survive, so "2 1a." becomes "21".
    QTest::keyClicks(port, "2 1a.");
    EXPECT_EQ(port->text(), "21");
}

TEST_F(FtpPage, ARunningTrialLocksTheSeventeenControlsAndTestAsksForTheTrial)
{
    open();
    PageFtp& p = page();
    p.EditHostFTP->setText("h");
    p.EditUserNameFTP->setText("u");
    p.EditPasswordFTP->setText("p");
    // Send file is checked so the file field starts enabled and the re-enable check after the
    // trial covers it.
    p.CheckBoxSendHTML->setChecked(true);
    // Host, user and password are filled and the port keeps its default, so Test is enabled.
    test::expectTestRequested(p, p.BitBtnTestFTP);

    // All seventeen labels, fields, check boxes and the Test button of the page.
    const QWidget* locked[] = {p.LabelFTPServer,   p.EditHostFTP,        p.LabelFTPPort,
                               p.EditPortFTP,      p.LabelFTPUser,       p.EditUserNameFTP,
                               p.LabelFTPPassword, p.EditPasswordFTP,    p.LabelFTPRemoteDir,
                               p.EditInitialHostDir, p.CheckBoxForceLowercase, p.LabelFTPNumber,
                               p.SpinEditFTPFilesNumber, p.CheckBoxiMode, p.CheckBoxSendHTML,
                               p.FilenameEditHTML, p.BitBtnTestFTP};
    test::expectTrialLocks(p, locked);

    // The file field comes back only with "Send file".
    p.CheckBoxSendHTML->setChecked(false);
    p.setTrialRunning(true);
    p.setTrialRunning(false);
    // When the trial ends, the file field follows Send file instead of coming back enabled.
    EXPECT_FALSE(p.FilenameEditHTML->isEnabled());
}

} // namespace
} // namespace orv
