// The options dialog's frame: changed state, OK / Apply / Cancel, locks,
// worker messages, the close query and context help.

#include "DialogFixture.h"

#include "core/settings/ProfileFile.h"
#include "gui/OptionsWidgets.h"
#include "gui/PageAlarm.h"
#include "gui/PageConnection.h"
#include "gui/PageEmail.h"
#include "gui/PageFax.h"
#include "gui/PageFtp.h"
#include "gui/PagePictures.h"
#include "gui/PageProgram.h"
#include "gui/PageScan.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <thread>

namespace orv {
namespace {

using test::DialogFixture;

// The nine settings files that OK writes and Cancel must not. Orv.INI, which holds the locks, is
// left out because it is written on every close.
const char* const kIniFiles[] = {"Orv_PARAM.DAT", "Orv_IMAGE.DAT", "Orv_ALERTE.DAT", "Orv_PROG.DAT", "Orv_SMTP.DAT",
                                 "Orv_FTP.DAT",   "Orv_NET.DAT",   "Orv_FAX.DAT",    "Orv_VER.DAT"};

// Uses the plain dialog fixture.
class OptionsFrame : public DialogFixture {};

TEST_F(OptionsFrame, FirstRunShowsDefaultsAndOkCreatesTheFiles)
{
    auto& form = open();
    // The title is "Options" until the dialog is shown, then "i-Orvalis Setup".
    EXPECT_EQ(form.windowTitle(), "Options");
    form.show();
    EXPECT_EQ(form.windowTitle(), "i-Orvalis Setup");
    EXPECT_FALSE(form.isModified());
    EXPECT_FALSE(form.BitBtnApply()->isEnabled());
    // A fresh dialog has nothing modified, Apply disabled, and the Scan page in front.
    EXPECT_EQ(form.PageControlOptions()->currentWidget(), form.pageScan());

    EXPECT_EQ(find<QSpinBox>("SpinEditLevel")->value(), 85);
    EXPECT_EQ(find<QSpinBox>("SpinEditDelta")->value(), 5);
    EXPECT_FALSE(find<QSpinBox>("SpinEditAuto")->isEnabled());
    EXPECT_TRUE(find<QCheckBox>("CheckBoxPause")->isChecked());
    EXPECT_EQ(find<QSlider>("TrackBarCompress")->value(), 90);
    EXPECT_EQ(find<QLabel>("LabelCompress")->text(), "&Quality:\n90%");
    EXPECT_EQ(find<QLineEdit>("LabeledEditPrefix")->text(), "ORV");
    // Opening the dialog creates the Captures directory under the test directory.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Captures"));
    EXPECT_TRUE(find<QCheckBox>("CheckBoxBip")->isChecked());
    EXPECT_EQ(find<FilenameEdit>("FilenameEditSound")->text(), "Default sound");
    // On a first run, the four actions that need a test are disabled and show the untested
    // caption; the beep stays enabled.
    for (const char* box : {"CheckBoxWinExec", "CheckBoxSMTP", "CheckBoxFTP", "CheckBoxFAX"}) {
        EXPECT_FALSE(find<QCheckBox>(box)->isEnabled()) << box;
        EXPECT_TRUE(find<QCheckBox>(box)->text().endsWith("(Not tested or Failed)")) << box;
    }
    EXPECT_TRUE(find<QCheckBox>("CheckBoxBip")->isEnabled());

    // OK closes the dialog and writes every file in kIniFiles. Orv_FAX.NUM holds only CRLF for the
    // empty number list, and no Orv_MSG.DAT is written.
    QTest::mouseClick(form.BitBtnOK(), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    for (const char* name : kIniFiles)
        EXPECT_TRUE(dir.exists(name)) << name;
    EXPECT_EQ(dir.read("Orv_FAX.NUM"), "\r\n");
    EXPECT_FALSE(dir.exists("Orv_MSG.DAT"));
    EXPECT_TRUE(dir.exists("Orv.INI")); // the locks, written at close
}

TEST_F(OptionsFrame, AnEditEnablesApplyAndApplySavesAndDisablesIt)
{
    auto& form = open();
    find<QSpinBox>("SpinEditLevel")->setValue(42);
    EXPECT_TRUE(form.BitBtnApply()->isEnabled());
    QTest::mouseClick(form.BitBtnApply(), Qt::LeftButton);
    EXPECT_FALSE(form.BitBtnApply()->isEnabled());
    // The level spin box is stored as Sensibility in Orv_PARAM.DAT.
    EXPECT_EQ(ProfileFile::load(files[SettingsFile::Param]).readInteger("Setup", "Sensibility", 0), 42);
    // After Apply, any new edit enables Apply again.
    find<QCheckBox>("CheckBoxPause")->setChecked(false);
    EXPECT_TRUE(form.BitBtnApply()->isEnabled());
}

TEST_F(OptionsFrame, CancelWritesNoSettingsButTheLocks)
{
    auto& form = open();
    find<QSpinBox>("SpinEditLevel")->setValue(10);
    // The FTP lock is clicked before Cancel. The lock state is still saved to Orv.INI, although
    // none of the nine settings files are written.
    find<QToolButton>("SpeedButtonFTPLock")->click();
    QTest::mouseClick(form.BitBtnCancel(), Qt::LeftButton);
    for (const char* name : kIniFiles)
        EXPECT_FALSE(dir.exists(name)) << name;
    const ProfileFile ini = ProfileFile::load(files[SettingsFile::Ini]);
    EXPECT_TRUE(ini.readBool("Setup", "LockFTP", false));
    EXPECT_FALSE(ini.readBool("Setup", "LockSMTP", true));
}

TEST_F(OptionsFrame, LocksHidePagesAndTheConnectionPageFollowsEmailAndFtp)
{
    auto& form = open();
    auto* tabs = form.PageControlOptions();
    const auto shown = [&](QWidget* page) { return tabs->indexOf(page) >= 0; };

    // The Connection page is hidden only when both the SMTP and the FTP pages are locked.
    find<QToolButton>("SpeedButtonSMTPLock")->click();
    EXPECT_FALSE(shown(form.pageEmail()));
    EXPECT_TRUE(shown(form.pageConnection()));
    find<QToolButton>("SpeedButtonFTPLock")->click();
    EXPECT_FALSE(shown(form.pageFtp()));
    EXPECT_FALSE(shown(form.pageConnection()));
    // A lock click counts as a change.
    EXPECT_TRUE(form.isModified());

    find<QToolButton>("SpeedButtonSMTPLock")->click();
    EXPECT_TRUE(shown(form.pageConnection()));
    // Back in its own place among the tabs.
    EXPECT_EQ(tabs->tabText(tabs->indexOf(form.pageEmail())), "E-mail");
    // An unlocked page goes back to its own index, 4, rather than being added at the end.
    EXPECT_EQ(tabs->indexOf(form.pageEmail()), 4);

    find<QToolButton>("SpeedButtonWinExecLock")->click();
    find<QToolButton>("SpeedButtonFAXLock")->click();
    EXPECT_FALSE(shown(form.pageProgram()));
    EXPECT_FALSE(shown(form.pageFax()));

    // The locks survive a restart, and loading them leaves the dialog unchanged.
    form.close();
    auto& again = reopen();
    EXPECT_TRUE(find<QToolButton>("SpeedButtonFTPLock")->isChecked());
    EXPECT_FALSE(find<QToolButton>("SpeedButtonSMTPLock")->isChecked());
    EXPECT_FALSE(again.PageControlOptions()->indexOf(again.pageFtp()) >= 0);
    EXPECT_TRUE(again.PageControlOptions()->indexOf(again.pageConnection()) >= 0);
    EXPECT_FALSE(again.isModified());
}

TEST_F(OptionsFrame, LocksNeitherResizeNorMoveTheDialog)
{
    const char* const locks[] = {"SpeedButtonWinExecLock", "SpeedButtonSMTPLock", "SpeedButtonFTPLock",
                                 "SpeedButtonFAXLock"};
    auto& form = open();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect placed = form.geometry();
    // Centred before the window had a frame: off by the frame's margins at most.
    const QPoint off = placed.center() - form.screen()->availableGeometry().center();
    EXPECT_LE(off.manhattanLength(), 8) << off.x() << "," << off.y();
    // Each lock hides or shows a tab, and the window's geometry must stay exactly the same.
    for (const char* lock : locks) {
        find<QToolButton>(lock)->click();
        QApplication::processEvents();
        EXPECT_EQ(form.geometry(), placed) << lock;
    }

    // Pages hidden from the start: the same size, centred.
    form.close();
    auto& again = reopen();
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_FALSE(again.isPageVisible(again.pageFax()));
    // Reopened with the fax page hidden from the start, the dialog keeps the same size and place.
    EXPECT_EQ(again.geometry(), placed);
    find<QToolButton>("SpeedButtonSMTPLock")->click();
    QApplication::processEvents();
    EXPECT_EQ(again.geometry(), placed);
}

// Brings a control's page (and inner page) to the front.
void reveal(QWidget* widget)
{
    // Walks up from the widget. Each ancestor whose grandparent is a QTabWidget, and which is one
    // of that widget's pages, is made current. Going on to the top also brings nested tab pages to
    // the front.
    for (QWidget* w = widget; w && w->parentWidget(); w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()))
            if (tabs->indexOf(w) >= 0)
                tabs->setCurrentWidget(w);
}

TEST_F(OptionsFrame, EnterInAFieldNeverSavesAndClosesTheDialog)
{
    auto& form = open();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Every single-line field of every page, spin boxes and editable lists
    // included (their text field has the focus).
    int tried = 0;
    // findChildren also returns the line edits inside spin boxes and editable lists, which is how
    // those controls are covered.
    for (QLineEdit* field : form.findChildren<QLineEdit*>()) {
        // EditFaxNum is skipped here because Enter there adds a number; that case is checked
        // below.
        if (field->objectName() == "EditFaxNum")
            continue;
        reveal(field);
        // reveal comes first, so that isVisible reflects the field's page being current; fields
        // still disabled or hidden are skipped.
        if (!field->isEnabled() || !field->isVisible())
            continue;
        field->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Key_Enter is sent with KeypadModifier, as the numeric keypad sends it. Keys go to
            // the window so that they reach the focused field.
            QTest::keyClick(form.windowHandle(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            ASSERT_TRUE(form.isVisible()) << "Enter closed the dialog from " << field->objectName().toStdString()
                                          << " in " << field->parentWidget()->objectName().toStdString();
        }
        ++tried;
    }
    // At least 30 fields must have been tried, so a loop that skipped everything would fail.
    EXPECT_GE(tried, 30);
    // No settings file may have been written by any of the key presses.
    EXPECT_FALSE(dir.exists("Orv_PARAM.DAT"));

    // The fax number field adds its number.
    auto* number = find<QLineEdit>("EditFaxNum");
    reveal(number);
    number->setFocus();
    // "0123 456" becomes the list entry "0123456" without the space, and the field is emptied.
    QTest::keyClicks(number, "0123 456");
    QTest::keyClick(form.windowHandle(), Qt::Key_Return);
    ASSERT_EQ(find<QListWidget>("ListBoxFaxNum")->count(), 1);
    EXPECT_EQ(find<QListWidget>("ListBoxFaxNum")->item(0)->text(), "0123456");
    EXPECT_TRUE(number->text().isEmpty());
    EXPECT_TRUE(form.isVisible());

    // Enter on a button presses that button: Cancel closes without saving.
    form.BitBtnCancel()->setFocus();
    QTest::keyClick(form.windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(dir.exists("Orv_PARAM.DAT"));
}

TEST_F(OptionsFrame, EnterOnOkOrOnACheckBoxSavesAndCloses)
{
    // Each target gets a freshly reopened dialog. Orv_PARAM.DAT is removed after each run, so the
    // second run must prove its own save.
    for (const char* focus : {"BitBtnOK", "CheckBoxDate"}) {
        auto& form = reopen();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QWidget* target = find<QWidget>(focus);
        reveal(target);
        target->setFocus();
        QTest::keyClick(form.windowHandle(), Qt::Key_Return);
        EXPECT_FALSE(form.isVisible()) << focus;
        EXPECT_TRUE(dir.exists("Orv_PARAM.DAT")) << focus;
        std::filesystem::remove(dir.path() / "Orv_PARAM.DAT");
    }
}

TEST_F(OptionsFrame, KeypadPlusActsOnTheQualityFromAnyPage)
{
    auto& form = open();
    form.show();
    // Starting at 98, three keypad pluses give 99, 100, 100: the quality stops at 100. Keypad
    // minus then gives 99.
    find<QSlider>("TrackBarCompress")->setValue(98);
    form.PageControlOptions()->setCurrentWidget(form.pageAlarm());
    QWidget* focus = find<QSpinBox>("SpinEditFrequenceSMTP");
    // The SMTP frequency box is disabled while SMTP is untested; it is enabled here so it can take
    // the focus on another page. The key goes to the actual focus widget, which may be the spin
    // box's inner field.
    focus->setEnabled(true);
    focus->setFocus();
    QApplication::processEvents();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : focus, Qt::Key_Plus,
                        Qt::KeypadModifier);
    EXPECT_EQ(find<QSlider>("TrackBarCompress")->value(), 100);
    EXPECT_EQ(find<QLabel>("LabelCompress")->text(), "&Quality:\n100%");
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : focus, Qt::Key_Minus,
                    Qt::KeypadModifier);
    EXPECT_EQ(find<QSlider>("TrackBarCompress")->value(), 99);
}

// --- worker messages ---------------------------------------------------------------

TEST_F(OptionsFrame, WorkerMessagesFromAnotherThreadArriveInPostingOrder)
{
    auto& form = open();
    std::vector<unsigned> seen;
    QObject::connect(&form, &TFormOptions::workerMessageHandled, &form,
                     [&](unsigned message, qintptr, qintptr) { seen.push_back(message); });
    // Posts five consecutive message numbers, from WM_EMAIL_PROGRESS to WM_FAX_PROGRESS, from a
    // second thread. The expected list below shows them in numeric order.
    std::thread poster([&] {
        for (std::uint32_t m = WM_EMAIL_PROGRESS; m <= WM_FAX_PROGRESS; ++m)
            form.postMessage(m, 1, 0);
    });
    poster.join();
    // QTRY_COMPARE keeps running the event loop until all five messages have been handled or it
    // times out.
    QTRY_COMPARE(seen.size(), std::size_t(5));
    EXPECT_EQ(seen, (std::vector<unsigned>{WM_EMAIL_PROGRESS, WM_FTP_END, WM_FTP_PROGRESS, WM_FAX_END, WM_FAX_PROGRESS}));
}

// A trial that ends when asked, the way the real workers do.
class StandIn : public TrialHandle {
public:
    StandIn(TFormOptions& form, std::uint32_t endMessage, std::vector<std::string>& events, std::string name)
        : m_form(form), m_end(endMessage), m_events(events), m_name(std::move(name))
    {
    }
    // Records the stop and posts the trial's end message with 1, 1, so the form sees the trial end
    // as a real worker's would.
    void requestStop() override
    {
        m_events.push_back(m_name + " stop");
        m_form.postMessage(m_end, 1, 1);
    }
    // Only records the call and posts nothing.
    void requestTerminate() override { m_events.push_back(m_name + " terminate"); }
    // Records the join and returns at once.
    void waitFor() override { m_events.push_back(m_name + " joined"); }

private:
    TFormOptions& m_form;
    std::uint32_t m_end;
    // Refers to the test's own vector, which is declared before the trial is installed.
    std::vector<std::string>& m_events;
    std::string m_name;
};

TEST_F(OptionsFrame, EndMessagesSetTheTestResults)
{
    auto& form = open();
    std::vector<std::string> events;
    // In these cases the last argument decides the outcome: the program and FTP ends carry 1 and
    // become tested, while the fax end carries 0 and stays failed.
    form.setTrial(TrialKind::Ftp, std::make_unique<StandIn>(form, WM_FTP_END, events, "ftp"));
    // An unknown message number must change nothing.
    form.postMessage(0x1234, 0, 0); // unknown numbers are ignored
    form.postMessage(WM_PROGRAM_END, 1, 1);
    form.postMessage(WM_FTP_END, 1, 1);
    form.postMessage(WM_FAX_END, 1, 0);
    // One call to processEvents handles all four messages, since they were posted from this
    // thread.
    QApplication::processEvents();
    EXPECT_TRUE(form.winExecTested());
    EXPECT_EQ(find<QCheckBox>("CheckBoxWinExec")->text(), "&Program (Test Succes)");
    EXPECT_TRUE(find<QCheckBox>("CheckBoxWinExec")->isEnabled());
    EXPECT_TRUE(form.ftpTested());
    EXPECT_FALSE(form.faxTested());
    EXPECT_EQ(find<QCheckBox>("CheckBoxFAX")->text(), "Send by FA&X (Not tested or Failed)");
}

// --- close query ---------------------------------------------------------------------

struct CloseCase {
    // Which trials run in this case, and the list of names the question must show.
    bool email, ftp, fax;
    const char* list;
};

TEST_F(OptionsFrame, TheCloseQuestionNamesTheRunningTrials)
{
    const CloseCase cases[] = {
        {false, true, false, "Tansfer by FTP"},
        {true, true, false, "E-mail, Transfer FTP"},
        {true, true, true, "E-mail, Transfer FTP, FAX"},
        {false, false, true, "FAX"},
    };
    for (const auto& c : cases) {
        // Each case gets a freshly reopened dialog.
        auto& form = reopen();
        std::vector<std::string> events;
        if (c.email)
            form.setTrial(TrialKind::Email, std::make_unique<StandIn>(form, WM_EMAIL_END, events, "email"));
        if (c.ftp)
            form.setTrial(TrialKind::Ftp, std::make_unique<StandIn>(form, WM_FTP_END, events, "ftp"));
        if (c.fax)
            form.setTrial(TrialKind::Fax, std::make_unique<StandIn>(form, WM_FAX_END, events, "fax"));
        boxes.clear();
        // Answering No makes CloseQuery return false, leaves every trial in place, and calls no
        // trial method.
        answers = {IdNo};
        EXPECT_FALSE(form.CloseQuery()) << c.list;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Process:\r%1\rstill running.\rDo you want to quit ?").arg(c.list));
        EXPECT_TRUE(events.empty()) << "No leaves the trials running";
        EXPECT_EQ(form.trial(TrialKind::Ftp) != nullptr, c.ftp);

        // Answering Yes removes all three kinds of trial.
        answers = {IdYes};
        EXPECT_TRUE(form.CloseQuery());
        EXPECT_EQ(form.trial(TrialKind::Email), nullptr);
        EXPECT_EQ(form.trial(TrialKind::Ftp), nullptr);
        EXPECT_EQ(form.trial(TrialKind::Fax), nullptr);
        if (c.fax) {
            // When a fax runs, stopping it is the first thing the close does.
            EXPECT_EQ(events.front(), "fax stop");
        }
    }
}

TEST_F(OptionsFrame, CloseStopsTheSoundAndWaitsForTheOthers)
{
    auto& form = open();
    std::vector<std::string> events;
    form.setTrial(TrialKind::Sound, std::make_unique<StandIn>(form, WM_SOUND_END, events, "sound"));
    form.setTrial(TrialKind::Email, std::make_unique<StandIn>(form, WM_EMAIL_END, events, "email"));
    bool waitWindowSeen = false;
    onBox = [&](const MessageBoxRequest&) {};
    QObject::connect(&form, &TFormOptions::workerMessageHandled, &form, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "FormWaitClose" && w->isVisible())
                waitWindowSeen = true;
    });
    EXPECT_TRUE(form.CloseQuery());
    // The sound trial is stopped and then joined; the e-mail trial is terminated, not stopped, and
    // then joined.
    EXPECT_EQ(events, (std::vector<std::string>{"sound stop", "sound joined", "email terminate", "email joined"}));
    EXPECT_TRUE(waitWindowSeen);
    EXPECT_EQ(form.trial(TrialKind::Sound), nullptr);
}

TEST_F(OptionsFrame, EndMessagesAfterTheCloseTookTheWorkersChangeNothing)
{
    auto& form = open();
    std::vector<std::string> events;
    form.setTrial(TrialKind::Email, std::make_unique<StandIn>(form, WM_EMAIL_END, events, "email"));
    form.setTrial(TrialKind::Ftp, std::make_unique<StandIn>(form, WM_FTP_END, events, "ftp"));
    answers = {IdYes};
    EXPECT_TRUE(form.CloseQuery());
    // The box count and the FTP caption are noted after the close, to compare with after the late
    // messages.
    const auto shown = boxes.size();
    const QString caption = find<QCheckBox>("CheckBoxFTP")->text();
    // The workers' own end messages, still queued when the close freed them.
    form.postMessage(WM_EMAIL_END, 1, 1);
    form.postMessage(WM_FTP_END, 1, 1);
    QApplication::processEvents();
    // End messages that arrive after the close removed the trials leave both untested, the caption
    // unchanged, and no new box.
    EXPECT_FALSE(form.smtpTested());
    EXPECT_FALSE(form.ftpTested());
    EXPECT_EQ(find<QCheckBox>("CheckBoxFTP")->text(), caption);
    EXPECT_EQ(boxes.size(), shown);
}

TEST_F(OptionsFrame, CloseIsRefusedWhileTheTestedProgramRuns)
{
    auto& form = open();
    std::vector<std::string> events;
    form.setTrial(TrialKind::Program, std::make_unique<StandIn>(form, WM_PROGRAM_END, events, "program"));
    // The program ends while the second warning is up.
    onBox = [&](const MessageBoxRequest&) {
        if (boxes.size() == 2)
            form.postMessage(WM_PROGRAM_END, 1, 1);
    };
    EXPECT_TRUE(form.CloseQuery());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].text.startsWith("Before, you must close the program:\r"));
    EXPECT_TRUE(boxes[0].text.endsWith("\rThen clic OK."));
    EXPECT_EQ(form.trial(TrialKind::Program), nullptr);
}

// --- context help ----------------------------------------------------------------------

TEST_F(OptionsFrame, ContextHelpNumbers)
{
    auto& form = open();
    form.show();
    QApplication::processEvents();
    // Clears the recorded calls, asks for help at a point one pixel inside under, and returns the
    // last call, or {'-', 0} if there was none.
    const auto ask = [&](QWidget* item, QWidget* under) {
        help->calls.clear();
        form.ShowContextHelp(item, under->mapToGlobal(QPoint(1, 1)));
        return help->calls.empty() ? test::RecordingHelp::Call{'-', 0} : help->calls.back();
    };
    auto* level = find<QSpinBox>("SpinEditLevel");
    auto call = ask(level, level);
    EXPECT_EQ(call.kind, 'p');
    EXPECT_EQ(call.topic, 40110);

    // The page's background: full topic of the Scan page.
    auto* scan = form.pageScan();
    // A point near the right edge at half height hits the page's background rather than a control.
    form.ShowContextHelp(scan, scan->mapToGlobal(QPoint(scan->width() - 3, scan->height() / 2)));
    EXPECT_EQ(help->calls.back().kind, 't');
    EXPECT_EQ(help->calls.back().topic, 40100);

    // A label answers with the control it gives focus to.
    auto* label = find<QLabel>("LabelLevel");
    // A label gives the topic of its buddy control: LabelLevel gives the level spin box's 40110.
    call = ask(label, label);
    EXPECT_EQ(call.topic, 40110);
    call = ask(find<QLabel>("LabelPilote"), find<QLabel>("LabelPilote"));
    EXPECT_EQ(call.kind, 'p');
    EXPECT_EQ(call.topic, 6000);

    // The Pictures page has no number of its own: the page control's.
    form.PageControlOptions()->setCurrentWidget(form.pagePictures());
    QApplication::processEvents();
    auto* pictures = form.pagePictures();
    // The Pictures page falls back to the page control's topic, 40000.
    form.ShowContextHelp(pictures, pictures->mapToGlobal(QPoint(pictures->width() - 3, pictures->height() - 3)));
    EXPECT_EQ(help->calls.back().kind, 't');
    EXPECT_EQ(help->calls.back().topic, 40000);

    // A disabled control under the mouse still answers.
    auto* minutes = find<QSpinBox>("SpinEditAuto");
    ASSERT_FALSE(minutes->isEnabled());
    form.PageControlOptions()->setCurrentWidget(scan);
    QApplication::processEvents();
    // The item passed is the page, but the point lies on the disabled SpinEditAuto, whose own
    // topic 40140 is returned.
    form.ShowContextHelp(scan, minutes->mapToGlobal(QPoint(2, 2)));
    EXPECT_EQ(help->calls.back().topic, 40140);
}

TEST_F(OptionsFrame, HelpButtonOpensTheHelpFile)
{
    auto& form = open();
    QTest::mouseClick(form.BitBtnHelp(), Qt::LeftButton);
    ASSERT_FALSE(help->calls.empty());
    EXPECT_EQ(help->calls.back().kind, 'f');
}

TEST_F(OptionsFrame, ARefusedWriteKeepsTheDialogChangedAndOpen)
{
    // A directory where a settings file should be refuses the write, as root too.
    std::filesystem::create_directory(dir.path() / "Orv_ALERTE.DAT");
    auto& form = open();
    form.show();
    find<QSpinBox>("SpinEditLevel")->setValue(33);
    QTest::mouseClick(form.BitBtnOK(), Qt::LeftButton);
    ASSERT_FALSE(boxes.empty());
    // The error box names the full Alerte path and uses icon 1; the dialog stays open and
    // modified.
    EXPECT_EQ(boxes.back().text, QString::fromUtf8("Ne peut \xC3\xA9" "crire dans ") +
                                     QString::fromStdString(files[SettingsFile::Alerte]));
    EXPECT_EQ(boxes.back().icon, 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isModified());
    // Files before the refused one are written, later ones are not.
    EXPECT_TRUE(dir.exists("Orv_IMAGE.DAT"));
    EXPECT_FALSE(dir.exists("Orv_PROG.DAT"));
}

} // namespace
} // namespace orv
