// The Scan and Pictures pages: their keys, enable rules, the start-up entry,
// the prefix field and the scheduler question.

#include "DialogFixture.h"

#include "core/platform/Autostart.h"
#include "core/settings/ProfileFile.h"
#include "gui/OptionsWidgets.h"
#include "gui/PagePictures.h"
#include "gui/PageScan.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace orv {
namespace {

using test::DialogFixture;

class ScanPictures : public DialogFixture {
protected:
    ProfileFile param() const { return ProfileFile::load(files[SettingsFile::Param]); }
    ProfileFile image() const { return ProfileFile::load(files[SettingsFile::Image]); }
};

TEST_F(ScanPictures, EveryKeyRoundTripsThroughApplyAndANewDialog)
{
    std::filesystem::create_directory(dir.path() / "pics");
    auto& form = open();
    auto* scan = form.pageScan();
    auto* pictures = form.pagePictures();
    scan->SpinEditLevel->setValue(61);
    scan->SpinEditDelta->setValue(17);
    scan->RadioGroupStep->setItemIndex(4);
    scan->CheckBoxAuto->setChecked(true);
    scan->SpinEditAuto->setValue(12);
    scan->CheckBoxPause->setChecked(false);
    scan->CheckBoxSelectDriver->setChecked(true);
    scan->CheckBoxTrayIcon->setChecked(true);
    pictures->RadioGroupFrequence->setItemIndex(5);
    pictures->LabeledEditPrefix->setText("CAM");
    pictures->DirectoryEditDirImage->setText(QString::fromStdString((dir.path() / "pics").string()));
    pictures->CheckBoxDate->setChecked(false);
    pictures->TrackBarCompress->setValue(37);
    pictures->SpinEditKeepDays->setValue(14);
    QTest::mouseClick(form.BitBtnApply(), Qt::LeftButton);

    // Both names of the differences value are written.
    EXPECT_EQ(param().readInteger("Setup", "Delta", 0), 17);
    EXPECT_EQ(param().readInteger("Setup", "Differences", 0), 17);
    EXPECT_EQ(param().readString("Setup", "ShellIcon", ""), "1");

    auto& again = reopen();
    scan = again.pageScan();
    pictures = again.pagePictures();
    EXPECT_EQ(scan->SpinEditLevel->value(), 61);
    EXPECT_EQ(scan->SpinEditDelta->value(), 17);
    EXPECT_EQ(scan->RadioGroupStep->itemIndex(), 4);
    EXPECT_TRUE(scan->CheckBoxAuto->isChecked());
    EXPECT_TRUE(scan->SpinEditAuto->isEnabled());
    EXPECT_EQ(scan->SpinEditAuto->value(), 12);
    EXPECT_FALSE(scan->CheckBoxPause->isChecked());
    EXPECT_TRUE(scan->CheckBoxSelectDriver->isChecked());
    EXPECT_TRUE(scan->CheckBoxTrayIcon->isChecked());
    EXPECT_EQ(pictures->RadioGroupFrequence->itemIndex(), 5);
    EXPECT_EQ(pictures->LabeledEditPrefix->text(), "CAM");
    EXPECT_EQ(pictures->DirectoryEditDirImage->text().toStdString(), (dir.path() / "pics").string());
    EXPECT_FALSE(pictures->CheckBoxDate->isChecked());
    EXPECT_EQ(pictures->TrackBarCompress->value(), 37);
    EXPECT_EQ(pictures->LabelCompress->text(), "&Quality:\n37%");
    EXPECT_EQ(pictures->SpinEditKeepDays->value(), 14);
    EXPECT_FALSE(again.isModified());
}

TEST_F(ScanPictures, DriverNameFromAWindowsFileIsShownAndWrittenBackUnchanged)
{
    dir.write("Orv_PARAM.DAT", "[Setup]\r\nDriver=Cam\xE9ra USB\r\nInfoBulle=0\r\n");
    auto& form = open();
    EXPECT_EQ(form.pageScan()->LabelPilote->text(), QString::fromUtf8("Video driver: Cam\xC3\xA9ra USB"));
    EXPECT_FALSE(form.showHints());
    form.SetModified(true);
    ASSERT_TRUE(form.SaveSettings());
    EXPECT_EQ(param().readString("Setup", "Driver", ""), "Cam\xE9ra USB");
}

TEST_F(ScanPictures, ACameraPasswordIsNeverShownAndWrittenBackUnchanged)
{
    dir.write("Orv_PARAM.DAT", "[Setup]\r\nDriver=rtsp://admin:hunter2@cam.lan/live\r\n");
    auto& form = open();
    EXPECT_EQ(form.pageScan()->LabelPilote->text(), "Video driver: rtsp://admin:****@cam.lan/live");
    form.SetModified(true);
    ASSERT_TRUE(form.SaveSettings());
    EXPECT_EQ(param().readString("Setup", "Driver", ""), "rtsp://admin:hunter2@cam.lan/live");
}

TEST_F(ScanPictures, StartAfterAndSchedulerEnableTheStartupBox)
{
    auto& form = open();
    auto* scan = form.pageScan();
    EXPECT_FALSE(scan->CheckBoxAutoRun->isEnabled());
    scan->CheckBoxAuto->setChecked(true);
    EXPECT_TRUE(scan->SpinEditAuto->isEnabled());
    EXPECT_TRUE(scan->CheckBoxAutoRun->isEnabled());
    scan->CheckBoxAuto->setChecked(false);
    EXPECT_FALSE(scan->CheckBoxAutoRun->isEnabled());

    // No schedule file: the scanner scans all week, so the scheduler counts.
    scan->CheckBoxScheduler->setChecked(true);
    EXPECT_TRUE(scan->CheckBoxAutoRun->isEnabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ScanPictures, SchedulerWithoutAnyPeriodAsksAtLoad)
{
    dir.write("Orv_PARAM.DAT", "[Setup]\r\nScheduler=1\r\n");
    dir.write("Orv_SCHEDULE.DAT", std::string(672, '\0'));
    answers = {IdNo};
    auto& form = open();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "You want to use scheduler\rbut no period was setup !\rDo you want to edit scheduler ?");
    EXPECT_EQ(boxes[0].icon, 3);
    EXPECT_EQ(boxes[0].buttons, 0);
    EXPECT_TRUE(form.pageScan()->CheckBoxScheduler->isChecked());
    EXPECT_FALSE(form.pageScan()->CheckBoxAutoRun->isEnabled());
    EXPECT_FALSE(form.isModified());
}

TEST_F(ScanPictures, TickingTheSchedulerWithoutPeriodsOffersTheEditor)
{
    dir.write("Orv_SCHEDULE.DAT", std::string(672, '\0'));
    auto& form = open();
    answers = {IdYes};
    bool editorShown = false;
    // The editor is modal: look at it, then close it without changes.
    QTimer::singleShot(0, [&] {
        if (QWidget* editor = QApplication::activeModalWidget()) {
            editorShown = editor->windowTitle() == "Scanning period";
            QTest::keyClick(editor, Qt::Key_Escape);
        }
    });
    form.pageScan()->CheckBoxScheduler->setChecked(true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("You want to use scheduler"));
    EXPECT_TRUE(editorShown);
    EXPECT_TRUE(form.isModified());
    EXPECT_EQ(dir.read("Orv_SCHEDULE.DAT"), std::string(672, '\0'));
}

TEST_F(ScanPictures, SavingReconcilesTheStartupEntry)
{
    const AutostartEntries entries;
    ASSERT_TRUE(entries.SetRunEntry("i-Orvalis", "/opt/orv/Orv", true));
    auto& form = open();
    auto* box = form.pageScan()->CheckBoxAutoRun;
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(box->isEnabled());
    // Ticked but disabled: the save unticks it and removes the entry.
    form.SetModified(true);
    ASSERT_TRUE(form.SaveSettings());
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(entries.RunEntryExists("i-Orvalis"));
}

TEST_F(ScanPictures, AnUntickedStartupBoxLeavesTheEntryAlone)
{
    auto& form = open();
    ASSERT_FALSE(form.pageScan()->CheckBoxAutoRun->isChecked());
    // An entry made after the dialog loaded (by the desktop's own settings).
    const AutostartEntries entries;
    ASSERT_TRUE(entries.SetRunEntry("i-Orvalis", "/opt/orv/Orv", true));
    form.SetModified(true);
    ASSERT_TRUE(form.SaveSettings());
    EXPECT_TRUE(entries.RunEntryExists("i-Orvalis"));
}

TEST_F(ScanPictures, AStartupEntryThatCannotBeWrittenIsSaidAndUnticked)
{
    dir.write("orvscan", "#!/bin/sh\n");
    std::filesystem::create_directories(dir.path() / "config");
    dir.write("config/autostart", "a file where the folder should be");
    auto& form = open();
    auto* scan = form.pageScan();
    scan->setExecutablesDir(dir.dir());
    scan->CheckBoxAuto->setChecked(true);
    scan->CheckBoxAutoRun->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Unable to write the startup entry:\r"));
    EXPECT_FALSE(scan->CheckBoxAutoRun->isChecked());
}

TEST_F(ScanPictures, ClickingTheStartupBoxWritesTheEntryWhenTheScannerExists)
{
    // The programs' folder differs from the settings folder, as once
    // installed: the scanner is looked for beside the programs.
    test::TempDir programs;
    auto& form = open();
    auto* scan = form.pageScan();
    scan->setExecutablesDir(programs.dir());
    scan->CheckBoxAuto->setChecked(true);
    const AutostartEntries entries;

    dir.write("orvscan", "#!/bin/sh\n");
    scan->CheckBoxAutoRun->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("File not found:\r") + QString::fromStdString(programs.dir() + "orvscan"));
    EXPECT_FALSE(entries.RunEntryExists("i-Orvalis"));

    programs.write("orvscan", "#!/bin/sh\n");
    std::filesystem::permissions(programs.file("orvscan"), std::filesystem::perms::owner_all);
    boxes.clear();
    scan->CheckBoxAutoRun->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(entries.RunEntryExists("i-Orvalis"));
    const std::string entry = test::readFile(entries.entryPath("i-Orvalis"));
    EXPECT_NE(entry.find("Exec=\"" + programs.dir() + "orvscan\" --autostart\n"), std::string::npos) << entry;
    scan->CheckBoxAutoRun->click();
    EXPECT_FALSE(entries.RunEntryExists("i-Orvalis"));
}

TEST_F(ScanPictures, TheScannerIsLookedForBesideTheRunningPrograms)
{
    auto& form = open();
    const std::string self = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    EXPECT_EQ(form.pageScan()->scannerPath(), self + "/orvscan");
}

TEST_F(ScanPictures, PrefixFieldFiltersCutsAndRefills)
{
    auto& form = open();
    form.show();
    auto* prefix = form.pagePictures()->LabeledEditPrefix;
    prefix->clear();
    prefix->setFocus();
    QTest::keyClicks(prefix, "a:b");
    EXPECT_EQ(prefix->text(), "ab");
    QTest::keyClicks(prefix, " /*\\");
    EXPECT_EQ(prefix->text(), "ab");
    prefix->clear();
    prefix->insert("ABCDE");
    EXPECT_EQ(prefix->text(), "ABC");
    prefix->clear();
    prefix->insert("a:bcd");
    EXPECT_EQ(prefix->text(), "abc");
    prefix->clear();
    form.pagePictures()->LabeledEditPrefixExit();
    EXPECT_EQ(prefix->text(), "ORV");
}

TEST_F(ScanPictures, FolderBrowsingKeepsExistingFoldersOnly)
{
    std::filesystem::create_directory(dir.path() / "shots");
    auto& form = open();
    auto* folder = form.pagePictures()->DirectoryEditDirImage;
    const QString before = folder->text();
    const QString shots = QString::fromStdString((dir.path() / "shots").string());

    folder->setBrowser([&](const QString&) { return std::optional<QString>(shots + "/"); });
    folder->browse();
    EXPECT_EQ(folder->text(), shots);

    folder->setBrowser([&](const QString&) { return std::optional<QString>(shots + "/gone"); });
    folder->browse();
    EXPECT_EQ(folder->text(), shots);
    EXPECT_NE(before, shots);
}

TEST_F(ScanPictures, ThePicturesFolderChangesWithoutAMouse)
{
    std::filesystem::create_directory(dir.path() / "shots");
    const QString shots = QString::fromStdString((dir.path() / "shots").string());
    auto& form = open();
    auto* folder = form.pagePictures()->DirectoryEditDirImage;
    int browsed = 0;
    folder->setBrowser([&](const QString&) {
        ++browsed;
        return std::optional<QString>(shots);
    });
    form.PageControlOptions()->setCurrentWidget(form.pagePictures());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // Keys as the system delivers them: the label's accelerator (Alt+F is
    // also "&Frequency": a second press moves on), Tab to the "..." button,
    // Space.
    for (int press = 0; press < 2 && QApplication::focusWidget() != folder->lineEdit(); ++press)
        QTest::keyClick(form.windowHandle(), Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), folder->lineEdit());
    QTest::keyClick(form.windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), folder->browseButton());
    QTest::keyClick(form.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(browsed, 1);
    EXPECT_EQ(folder->text(), shots);
    EXPECT_TRUE(form.isModified());
}

} // namespace
} // namespace orv
