// The Alarm and Log pages: keys, test-result captions and enable rules,
// the status images and the log viewer.

#include "DialogFixture.h"

#include "core/settings/ProfileFile.h"
#include "gui/OptionsWidgets.h"
#include "gui/PageAlarm.h"
#include "gui/PageLog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace orv {
namespace {

using test::DialogFixture;

// Uses the plain dialog fixture with no state of its own.
class AlarmLog : public DialogFixture {};

TEST_F(AlarmLog, EveryKeyRoundTripsThroughApplyAndANewDialog)
{
    // Creates an existing file for the sound path; only its presence is needed.
    dir.write("siren.wav", "RIFF");
    const QString siren = QString::fromStdString(dir.dir() + "siren.wav");
    auto& form = open();
    auto* a = form.pageAlarm();
    a->CheckBoxBip->setChecked(false);
    a->FilenameEditSound->setText(siren);
    a->CheckBoxSoundLoop->setChecked(false);
    a->CheckBoxWinExec->setChecked(true);
    a->CheckBoxWinExecWait->setChecked(false);
    a->CheckBoxSMTP->setChecked(true);
    a->CheckBoxLimiteSMTP->setChecked(true);
    a->SpinEditLimiteSMTP->setValue(7);
    a->SpinEditFrequenceSMTP->setValue(45);
    a->CheckBoxFTP->setChecked(true);
    a->SpinEditFrequenceFTP->setValue(60);
    a->CheckBoxFAX->setChecked(true);
    a->CheckBoxLimiteFAX->setChecked(true);
    a->SpinEditLimiteFAX->setValue(9);
    a->SpinEditFrequenceFAX->setValue(90);
    a->CheckBoxSameDevice->setChecked(false);
    // The Log page's file option is saved into the Alerte file under the key "Log".
    form.pageLog()->CheckBoxLogFile->setChecked(false);
    // SaveSettings is called directly, without going through OK or Apply.
    ASSERT_TRUE(form.SaveSettings());

    const ProfileFile f = ProfileFile::load(files[SettingsFile::Alerte]);
    // The stored value is "1" even though the e-mail box is disabled, because SMTP is untested.
    // The stored choice does not depend on the enabled state.
    EXPECT_EQ(f.readString("Setup", "Email", ""), "1"); // ticked, though disabled: untested
    EXPECT_EQ(f.readString("Setup", "Log", ""), "0");

    auto& again = reopen();
    a = again.pageAlarm();
    EXPECT_FALSE(a->CheckBoxBip->isChecked());
    // With the beep off, the sound test button and the sound file field come back disabled.
    EXPECT_FALSE(a->BitBtnTestSOUND->isEnabled());
    EXPECT_FALSE(a->FilenameEditSound->isEnabled());
    EXPECT_EQ(a->FilenameEditSound->text(), siren);
    EXPECT_FALSE(a->CheckBoxSoundLoop->isChecked());
    EXPECT_TRUE(a->CheckBoxWinExec->isChecked());
    // The program action is restored checked but disabled, since no program test result is stored.
    EXPECT_FALSE(a->CheckBoxWinExec->isEnabled());
    EXPECT_FALSE(a->CheckBoxWinExecWait->isChecked());
    EXPECT_TRUE(a->CheckBoxSMTP->isChecked());
    EXPECT_TRUE(a->CheckBoxLimiteSMTP->isChecked());
    EXPECT_EQ(a->SpinEditLimiteSMTP->value(), 7);
    EXPECT_EQ(a->SpinEditFrequenceSMTP->value(), 45);
    EXPECT_TRUE(a->CheckBoxFTP->isChecked());
    EXPECT_EQ(a->SpinEditFrequenceFTP->value(), 60);
    EXPECT_TRUE(a->CheckBoxFAX->isChecked());
    EXPECT_TRUE(a->CheckBoxLimiteFAX->isChecked());
    EXPECT_EQ(a->SpinEditLimiteFAX->value(), 9);
    EXPECT_EQ(a->SpinEditFrequenceFAX->value(), 90);
    EXPECT_FALSE(a->CheckBoxSameDevice->isChecked());
    EXPECT_FALSE(again.pageLog()->CheckBoxLogFile->isChecked());
}

TEST_F(AlarmLog, ClearingTheSoundFileShowsTheDefaultSound)
{
    auto& form = open();
    auto* sound = form.pageAlarm()->FilenameEditSound;
    sound->setText("/nowhere/x.wav");
    // The flag is cleared so that clearing the field alone must mark the dialog modified.
    form.SetModified(false);
    sound->setText(QString());
    // Empty text is replaced in the field itself by the placeholder "Default sound".
    EXPECT_EQ(sound->text(), "Default sound");
    EXPECT_TRUE(form.isModified());
}

TEST_F(AlarmLog, RestrictionFieldsFollowTheBoxAndTheTestResult)
{
    auto& form = open();
    auto* a = form.pageAlarm();
    // Untested: the restriction box itself is disabled and ticking enables nothing.
    a->CheckBoxLimiteSMTP->setChecked(true);
    EXPECT_FALSE(a->SpinEditLimiteSMTP->isEnabled());
    a->CheckBoxLimiteSMTP->setChecked(false);

    // Once SMTP is tested, the caption changes and the limit box is enabled; its spin box stays
    // disabled until the box is ticked.
    form.SetSmtpTested(true);
    EXPECT_EQ(a->CheckBoxSMTP->text(), "Send an &E-mail (Test Succes)");
    EXPECT_TRUE(a->CheckBoxLimiteSMTP->isEnabled());
    EXPECT_FALSE(a->SpinEditLimiteSMTP->isEnabled());
    a->CheckBoxLimiteSMTP->setChecked(true);
    EXPECT_TRUE(a->SpinEditLimiteSMTP->isEnabled());
    EXPECT_TRUE(a->SpinEditFrequenceSMTP->isEnabled());

    // Un-testing disables the spin box and the frequency label but keeps the box ticked.
    form.SetSmtpTested(false);
    EXPECT_FALSE(a->SpinEditLimiteSMTP->isEnabled());
    EXPECT_FALSE(a->LabelFrequenceSMTP->isEnabled());
    EXPECT_TRUE(a->CheckBoxLimiteSMTP->isChecked()); // the state is kept

    form.SetFaxTested(true);
    a->CheckBoxLimiteFAX->setChecked(true);
    EXPECT_TRUE(a->SpinEditLimiteFAX->isEnabled());
    // The fax frequency is noted so that, after un-testing, the test can show it stays enabled and
    // unchanged, unlike the SMTP one.
    const int frequency = a->SpinEditFrequenceFAX->value();
    form.SetFaxTested(false);
    EXPECT_FALSE(a->SpinEditLimiteFAX->isEnabled());
    EXPECT_TRUE(a->SpinEditFrequenceFAX->isEnabled()); // the fax frequency is left as it was
    EXPECT_EQ(a->SpinEditFrequenceFAX->value(), frequency);
}

TEST_F(AlarmLog, StoredTestResultsSurviveARestart)
{
    // Test=1 in the program and FTP files is read back as tested; with no SMTP file, SMTP stays
    // untested.
    dir.write("Orv_PROG.DAT", "[Setup]\r\nTest=1\r\n");
    dir.write("Orv_FTP.DAT", "[Setup]\r\nTest=1\r\nHost=ftp.example.org\r\n");
    auto& form = open();
    EXPECT_TRUE(form.winExecTested());
    EXPECT_TRUE(form.pageAlarm()->CheckBoxWinExec->isEnabled());
    EXPECT_TRUE(form.pageAlarm()->CheckBoxWinExecWait->isEnabled());
    EXPECT_TRUE(form.ftpTested());
    EXPECT_EQ(form.pageAlarm()->CheckBoxFTP->text(), "Transfer by &FTP (Test Succes)");
    EXPECT_FALSE(form.smtpTested());
}

TEST_F(AlarmLog, StatusImagesPaintTheirBackgroundAsTheButtonFace)
{
    // A 16x16 image filled with pure green, with one pixel of another colour at (5,5).
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(QColor(0, 255, 0));
    picture.setPixel(5, 5, qRgb(10, 20, 30));
    const QImage shown = StatusImage::composed(picture, QColor(200, 200, 200));
    // The fill colour at the corners (0,15) and (15,0) comes out as the face colour (200,200,200),
    // while the odd pixel at (5,5) is kept as it was.
    EXPECT_EQ(shown.pixel(0, 15), QColor(200, 200, 200).rgba());
    EXPECT_EQ(shown.pixel(15, 0), QColor(200, 200, 200).rgba());
    EXPECT_EQ(shown.pixel(5, 5), qRgb(10, 20, 30));
}

TEST_F(AlarmLog, LogViewerOpensExistingLogsAndExplainsMissingOnes)
{
    auto& form = open();
    auto* log = form.pageLog();
    // With no RAS log on disk, one box names the full path and no file is handed to the opener.
    log->ButtonRASLog->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Logfile: \r") + QString::fromStdString(files[SettingsFile::RasLog]) +
                                 QStringLiteral("\rnot found !\rNo logfile was created."));
    EXPECT_TRUE(openedFiles.empty());

    // Once the sound log exists, the button hands its path to the opener.
    dir.write("Orv_SOUND.LOG", "Logfile \"Sound Alarm\"\r\n");
    log->ButtonSOUNDLog->click();
    ASSERT_EQ(openedFiles.size(), 1u);
    EXPECT_EQ(openedFiles[0], files.soundLog());

    // With the opener reporting failure, the same button shows "Unable to open" with the path
    // instead.
    openTextFileResult = false;
    boxes.clear();
    log->ButtonSOUNDLog->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Unable to open logfile:\r") + QString::fromStdString(files.soundLog()));

    // The scanner's log has its button too.
    openTextFileResult = true;
    // The scanner log is checked the same way once it exists.
    dir.write("Orv_SCAN.LOG", "Logfile \"Scanner\"\r\n");
    openedFiles.clear();
    log->ButtonSCANLog->click();
    ASSERT_EQ(openedFiles.size(), 1u);
    EXPECT_EQ(openedFiles[0], files.scanLog());
}

} // namespace
} // namespace orv
