// The Program page: its settings, the change and exit actions, the test
// result they reset, and the locked state of a running trial.

#include "DialogFixture.h"
#include "PageTestSupport.h"

#include "core/settings/ProfileFile.h"
#include "gui/OptionsWidgets.h"
#include "gui/PageAlarm.h"
#include "gui/PageProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace orv {
namespace {

using test::DialogFixture;
using test::leave;
using test::setupSection;

// Fixture for the Program page tests: it reaches the page through the dialog, reads the Prog
// settings file, and makes a real program file.
class ProgramPage : public DialogFixture {
protected:
    // An existing program file in a folder whose name has a space.
    std::string makeProgram()
    {
        // The space in "my tools" exercises paths with spaces, both in the stored Program key and
        // in the folder taken from it.
        std::filesystem::create_directories(dir.path() / "my tools");
        const auto path = dir.path() / "my tools" / "alarm.sh";
        test::writeFile(path, "#!/bin/sh\n");
        return path.string();
    }
    // Fetched again after reopen(), since the page belongs to the current dialog.
    PageProgram& page() { return *form->pageProgram(); }
    ProfileFile saved() const { return ProfileFile::load(files[SettingsFile::Prog]); }
};

TEST_F(ProgramPage, EveryKeyComesBackThroughApplyAndANewDialog)
{
    // The program must exist, because a missing one loads as empty.
    const std::string program = makeProgram();
    std::filesystem::create_directories(dir.path() / "work");
    const QString work = QString::fromStdString((dir.path() / "work").string());
    auto& form = open();
    PageProgram& p = page();
    p.FilenameEditProgram->setText(QString::fromStdString(program));
    p.EditParam->setText("-f /tmp/a b");
    // Leaving the field quotes text that contains a space, so "-f /tmp/a b" is saved with
    // surrounding quotes.
    leave(p.EditParam);
    p.DirectoryEditDirProg->setText(work);
    // Index 2 is "Maximized", as the reopened combo box shows.
    p.ComboBoxWindowStyle->setCurrentIndex(2);
    QTest::mouseClick(form.BitBtnApply(), Qt::LeftButton);
    EXPECT_FALSE(form.isModified());

    const ProfileFile f = saved();
    EXPECT_EQ(f.readString("Setup", "Program", ""), program);
    EXPECT_EQ(f.readString("Setup", "Parameter", ""), "\"-f /tmp/a b\"");
    EXPECT_EQ(f.readString("Setup", "Start", ""), work.toStdString());
    EXPECT_EQ(f.readInteger("Setup", "Window", -1), 2);
    // Test is saved false because no trial has succeeded.
    EXPECT_FALSE(f.readBool("Setup", "Test", true));

    auto& again = reopen();
    PageProgram& q = page();
    EXPECT_EQ(q.FilenameEditProgram->text().toStdString(), program);
    // commandText gives the program path alone; the parameters are not joined onto it.
    EXPECT_EQ(q.commandText().toStdString(), program);
    EXPECT_EQ(q.EditParam->text(), "\"-f /tmp/a b\"");
    EXPECT_EQ(q.DirectoryEditDirProg->text(), work);
    EXPECT_EQ(q.ComboBoxWindowStyle->currentText(), "Maximized");
    // Test is enabled because the program field is filled.
    EXPECT_TRUE(q.BitBtnTestWINEXEC->isEnabled());
    EXPECT_FALSE(again.isModified());
}

TEST_F(ProgramPage, AMissingProgramEmptiesTheFieldsAndBrowsingStartsInTheProgramFolder)
{
    // The program file is missing and Window=7 is beyond the three styles.
    dir.write("Orv_PROG.DAT", setupSection({"Program=/nowhere/gone.bin", "Start=/tmp", "Parameter=-v", "Window=7",
                                            "Test=1"}));
    open();
    PageProgram& p = page();
    // The missing program empties the program field and also drops the stored Start folder; the
    // parameters survive.
    EXPECT_EQ(p.FilenameEditProgram->text(), "");
    EXPECT_EQ(p.DirectoryEditDirProg->text(), "");
    EXPECT_EQ(p.EditParam->text(), "-v");
    // The out-of-range Window=7 loads as index 2.
    EXPECT_EQ(p.ComboBoxWindowStyle->currentIndex(), 2);
    // Test needs a program, so it is disabled here.
    EXPECT_FALSE(p.BitBtnTestWINEXEC->isEnabled());
    const QString programDir = QString::fromStdString(files.programDir());
    EXPECT_EQ(p.FilenameEditProgram->initialDir(), programDir);
    EXPECT_EQ(p.DirectoryEditDirProg->initialDir(), programDir);
    // The stored result is applied after the fields.
    EXPECT_EQ(p.LabelWINEXECResult->text(), "Test result: Succes");
}

TEST_F(ProgramPage, AnExistingProgramWithoutStartFolderStartsInItsOwnFolder)
{
    const std::string program = makeProgram();
    const std::string folder = (dir.path() / "my tools").string();
    // There is no Start key, so the start folder comes from the program's own path.
    dir.write("Orv_PROG.DAT", setupSection({("Program=" + program).c_str(), "Parameter=/s x y", "Test=1"}));
    auto& form = open();
    PageProgram& p = page();
    EXPECT_EQ(p.FilenameEditProgram->text().toStdString(), program);
    EXPECT_EQ(p.DirectoryEditDirProg->text().toStdString(), folder);
    EXPECT_EQ(p.FilenameEditProgram->initialDir().toStdString(), folder);
    EXPECT_EQ(p.DirectoryEditDirProg->initialDir().toStdString(), folder);
    // A loaded parameter text with spaces is quoted on load too.
    EXPECT_EQ(p.EditParam->text(), "\"/s x y\"");
    // The stored result is kept and enables the Alarm page's Program check box.
    EXPECT_TRUE(form.winExecTested());
    EXPECT_TRUE(form.pageAlarm()->CheckBoxWinExec->isEnabled());
    EXPECT_FALSE(form.isModified());
}

TEST_F(ProgramPage, ParametersAndWindowStyleKeepTheResultWhileProgramAndFolderResetIt)
{
    const std::string program = makeProgram();
    dir.write("Orv_PROG.DAT", setupSection({("Program=" + program).c_str(), "Test=1"}));
    auto& form = open();
    PageProgram& p = page();

    // Parameters and window style mark the dialog modified but leave the tested flag set.
    p.EditParam->setText("-q");
    p.ComboBoxWindowStyle->setCurrentIndex(1);
    EXPECT_TRUE(form.isModified());
    EXPECT_TRUE(form.winExecTested());

    // A new start folder resets the result and the label.
    p.DirectoryEditDirProg->setText("/tmp");
    EXPECT_FALSE(form.winExecTested());
    EXPECT_EQ(p.LabelWINEXECResult->text(), "Test result: Not tested or Failed");

    form.SetWinExecTested(true);
    // Emptying the program resets the result and disables Test. Any non-empty text, here "x",
    // enables it again.
    p.FilenameEditProgram->setText("");
    EXPECT_FALSE(form.winExecTested());
    EXPECT_FALSE(p.BitBtnTestWINEXEC->isEnabled());
    p.FilenameEditProgram->setText("x");
    EXPECT_TRUE(p.BitBtnTestWINEXEC->isEnabled());
}

TEST_F(ProgramPage, LeavingTheParametersQuotesATextWithASpace)
{
    struct Case {
        const char* typed;
        const char* shown;
    };
    // A spaced text gains quotes at both ends, a quote present at one end only gets its partner,
    // and text with no space, including empty text, is unchanged.
    const Case cases[] = {
        {"-f /home/me/My Pictures/a.jpg", "\"-f /home/me/My Pictures/a.jpg\""},
        {"\"already quoted\"", "\"already quoted\""},
        {"\"open at the start", "\"open at the start\""},
        {"open at the end\"", "\"open at the end\""},
        {"-nospace", "-nospace"},
        {"", ""},
    };
    open();
    QLineEdit* param = page().EditParam;
    for (const Case& c : cases) {
        param->setText(c.typed);
        leave(param);
        EXPECT_EQ(param->text(), c.shown) << c.typed;
    }
    // Switching to another window or opening the context menu is no exit.
    param->setText("a b");
    // Only exits such as Tab or a click quote the text; these two focus reasons leave "a b" as
    // typed.
    leave(param, Qt::ActiveWindowFocusReason);
    leave(param, Qt::PopupFocusReason);
    EXPECT_EQ(param->text(), "a b");
}

TEST_F(ProgramPage, ClearEmptiesThePageAndResetsTheResult)
{
    const std::string program = makeProgram();
    dir.write("Orv_PROG.DAT", setupSection({("Program=" + program).c_str(), "Parameter=-v", "Test=1"}));
    auto& form = open();
    PageProgram& p = page();
    // The "&" marks the button's keyboard shortcut.
    EXPECT_EQ(p.BitBtnClear->text(), "&Clear");
    // Clear empties all three fields, resets the result on both pages, and marks the dialog
    // modified.
    QTest::mouseClick(p.BitBtnClear, Qt::LeftButton);
    EXPECT_EQ(p.FilenameEditProgram->text(), "");
    EXPECT_EQ(p.EditParam->text(), "");
    EXPECT_EQ(p.DirectoryEditDirProg->text(), "");
    EXPECT_FALSE(p.BitBtnTestWINEXEC->isEnabled());
    EXPECT_FALSE(form.winExecTested());
    EXPECT_EQ(form.pageAlarm()->CheckBoxWinExec->text(), "&Program (Not tested or Failed)");
    EXPECT_TRUE(form.isModified());

    // An already empty page still loses a stored result.
    form.SetWinExecTested(true);
    // Called directly on a page that is already empty, it still clears the tested flag.
    p.BitBtnClearClick();
    EXPECT_FALSE(form.winExecTested());
}

TEST_F(ProgramPage, TheStartFolderBrowserDropsTheTrailingSlashAndIgnoresMissingFolders)
{
    std::filesystem::create_directories(dir.path() / "start");
    auto& form = open();
    PageProgram& p = page();
    form.SetWinExecTested(true);
    QString offered;
    // The browser's answer ends with "/"; the page must store the folder without it.
    std::optional<QString> answer = QString::fromStdString((dir.path() / "start").string() + "/");
    // The lambda stands in for the folder dialog. It records the folder offered as the start and
    // returns the current answer.
    p.DirectoryEditDirProg->setBrowser([&](const QString& start) {
        offered = start;
        return answer;
    });
    p.DirectoryEditDirProg->browse();
    // The trailing slash is dropped, and the new folder resets the tested flag.
    EXPECT_EQ(p.DirectoryEditDirProg->text().toStdString(), (dir.path() / "start").string());
    EXPECT_FALSE(form.winExecTested());

    // The next browse starts there; a folder that vanished changes nothing.
    answer = QString::fromStdString((dir.path() / "gone").string());
    p.DirectoryEditDirProg->browse();
    // The second browse is offered the folder picked by the first one.
    EXPECT_EQ(offered.toStdString(), (dir.path() / "start").string());
    // "gone" does not exist, so the field keeps the earlier folder.
    EXPECT_EQ(p.DirectoryEditDirProg->text().toStdString(), (dir.path() / "start").string());
}

TEST_F(ProgramPage, ARunningTrialLocksTheTenControlsAndTestAsksForTheTrial)
{
    open();
    PageProgram& p = page();
    // Three styles; the third, "Maximized", is checked in the round-trip test.
    EXPECT_EQ(p.ComboBoxWindowStyle->count(), 3);
    EXPECT_EQ(p.ComboBoxWindowStyle->itemText(0), "Normal");
    EXPECT_EQ(p.ComboBoxWindowStyle->itemText(1), "Minimized");
    // Any non-empty program text enables Test, so the click emits testRequested.
    p.FilenameEditProgram->setText("/bin/true");

    test::expectTestRequested(p, p.BitBtnTestWINEXEC);

    // All ten controls of the page, the Clear button included.
    const QWidget* locked[] = {p.BitBtnTestWINEXEC, p.LabelProgram,     p.FilenameEditProgram,  p.LabelParam,
                               p.EditParam,         p.LabelPath,        p.DirectoryEditDirProg, p.LabelWindowStyle,
                               p.ComboBoxWindowStyle, p.BitBtnClear};
    test::expectTrialLocks(p, locked);
}

} // namespace
} // namespace orv
