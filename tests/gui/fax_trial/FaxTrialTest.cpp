// The Fax page's Test in the real dialog: progress captions, the result on
// the Alarm page, Abort, the same-device rule; the job talks to the modem
// simulator.
#include "DialogFixture.h"
#include "FaxPictures.h"
#include "FaxTestSupport.h"

#include "core/actions/TFaxThread.h"
#include "gui/FaxTrial.h"
#include "gui/PageAlarm.h"
#include "gui/PageFax.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

namespace orv::test {
namespace {

// An empty trial handle, used only to fill the e-mail trial slot so the fax Test sees an Internet
// trial running.
class StandIn : public TrialHandle {};

class FaxTrialTest : public DialogFixture {
protected:
    // A program directory whose fax settings name the simulator, with two
    // numbers and a latest picture.
    TFormOptions& openWithModem(ModemScript script = {})
    {
        // The simulator's device path goes into the fax settings below, so the job talks to it as
        // its modem.
        modem = std::make_unique<ModemSimulator>(std::move(script));
        picture = dir.file("ORV_2003_05_12_14_30_25_123.jpg").string();
        // A 640x480 picture, written and named as the latest picture, which the job renders into
        // the fax page.
        writeJpeg(picture, 640, 480, [](int x, int y) { return scenePixel(x, y, 9); });
        writeFile(files[SettingsFile::Image], "[Setup]\r\nLastImage=" + picture + "\r\n");
        // The fax settings give a 0, prefix dialled before the number; FaxNumbers holds two
        // numbers, and the tests expect only the first to be dialled.
        writeFile(files[SettingsFile::Fax], "[Setup]\r\nDevice=" + modem->devicePath() +
                                                "\r\nQuality=1\r\nFlow=2\r\nPrefix=0,\r\nComment=Entree nord\r\n");
        writeFile(files[SettingsFile::FaxNumbers], "0123456,999\r\n");
        writeFile(files[SettingsFile::Alerte], "[Setup]\r\nLog=1\r\n");
        TFormOptions& f = open();
        // The trial takes the fixture's clock before any Test click.
        f.trialController<FaxTrial>()->setClock(clock);
        // After each handled worker message, records the result label, passes progress codes to
        // onProgress and marks the end; the connection is tied to f, so it goes with the dialog.
        QObject::connect(&f, &TFormOptions::workerMessageHandled, &f, [this](unsigned message, qintptr wParam, qintptr) {
            captions.push_back(page().LabelFAXResult->text());
            if (message == WM_FAX_PROGRESS && onProgress)
                onProgress(static_cast<int>(wParam));
            if (message == WM_FAX_END)
                ended = true;
        });
        return f;
    }

    PageFax& page() const { return *form->pageFax(); }

    bool waitForEnd(int timeoutMs = 60000)
    {
        // qWaitFor runs the event loop until the end message was handled or the timeout passes.
        return QTest::qWaitFor([this] { return ended; }, timeoutMs);
    }

    bool anyCaption(const QString& pattern) const
    {
        // Anchored, so a pattern must match a whole caption, not part of one.
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
        return std::any_of(captions.begin(), captions.end(), [&](const QString& c) { return re.match(c).hasMatch(); });
    }

    // The page's state after any end: Test caption back, inputs usable, no fax running and no
    // trial held.
    void expectIdlePage()
    {
        PageFax& p = page();
        EXPECT_EQ(p.BitBtnTestFAX->text(), "&Test");
        EXPECT_TRUE(p.BitBtnTestFAX->isEnabled());
        for (QWidget* w : std::initializer_list<QWidget*>{p.ComboBoxFaxPort, p.EditFaxPrefix, p.SpinEditFaxAttempt,
                                                          p.ListBoxFaxNum, p.EditFaxComment, p.EditFaxIdent,
                                                          p.EditFaxNum, p.BitBtnModemEdit})
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_FALSE(form->faxRunning());
        EXPECT_EQ(form->trial(TrialKind::Fax), nullptr);
    }

    std::unique_ptr<ModemSimulator> modem;
    FastClock clock{20};
    std::string picture;
    std::vector<QString> captions;
    std::function<void(int code)> onProgress;
    // Set only by WM_FAX_END, and polled by waitForEnd.
    bool ended = false;
};

TEST_F(FaxTrialTest, TestSendsThePageAndTheAlarmPageShowsTheSuccess)
{
    auto& f = openWithModem();
    PageFax& p = page();
    ASSERT_TRUE(p.BitBtnTestFAX->isEnabled());
    EXPECT_FALSE(f.faxTested());
    // The click starts the job and turns Test into Abort.
    QTest::mouseClick(p.BitBtnTestFAX, Qt::LeftButton);

    // Running: Abort is the only control left.
    EXPECT_EQ(p.BitBtnTestFAX->text(), "Abort");
    EXPECT_TRUE(p.BitBtnTestFAX->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{p.ComboBoxFaxPort, p.ComboBoxFaxRes, p.EditFaxPrefix,
                                                      p.ListBoxFaxNum, p.EditFaxNum, p.BitBtnFaxNumAdd, p.EditFaxIdent,
                                                      p.SpinEditFaxNbImg, p.BitBtnModemEdit})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(f.faxRunning());
    EXPECT_TRUE(f.isModified());

    ASSERT_TRUE(waitForEnd());
    // Only the form of the progress captions is checked, not their exact numbers.
    EXPECT_TRUE(anyCaption(R"(Test result: Prepare page \d+\.\d\d%)"));
    EXPECT_TRUE(anyCaption(R"(Test result: Sending page [1-9]\d*%)"));
    EXPECT_TRUE(anyCaption("Test result: Dialling..."));
    EXPECT_TRUE(f.faxTested());
    EXPECT_EQ(f.pageAlarm()->CheckBoxFAX->text(), "Send by FA&X (Test Succes)");
    EXPECT_TRUE(f.pageAlarm()->CheckBoxFAX->isEnabled());
    EXPECT_EQ(p.LabelFAXResult->text(), "Test result: Succes");
    expectIdlePage();

    // The first number with the prefix, one page, the picture in the log.
    std::vector<std::string> dialled;
    for (const auto& c : modem->commands())
        if (c.rfind("ATD", 0) == 0)
            dialled.push_back(c);
    // Only the first number, after the 0, prefix and ATDT; the second number is never dialled.
    EXPECT_EQ(dialled, std::vector<std::string>{"ATDT0,0123456"});
    EXPECT_EQ(modem->pages().size(), 1u);
    const std::string log = readFile(files.faxLog());
    EXPECT_NE(log.find("Picture: " + picture + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("Addressee have received the fax\r\n"), std::string::npos);
    EXPECT_NE(log.find("End of Thread \"Fax\"\r\n"), std::string::npos);
    // The job leaves the page it sent as a BMP, 800 pixels wide from the 640-pixel picture.
    const auto bmp = readBmpWithNetpbm(files.faxTempBmp());
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->width(), 800);

    // The result is stored with the settings.
    f.BitBtnApply()->click();
    EXPECT_NE(readFile(files[SettingsFile::Fax]).find("Test=1"), std::string::npos);
}

TEST_F(FaxTrialTest, AbortStopsTheJobAndGivesThePageBack)
{
    // The far end never starts taking the page: the job waits on it.
    ModemScript script;
    script.dataStart = 0;
    auto& f = openWithModem(script);
    PageFax& p = page();
    QString afterAbort;
    // At the first sending-page progress, clicks Abort from inside the handler and keeps the
    // caption it gave; the empty check prevents a second click.
    onProgress = [&](int code) {
        if (code == kFaxSendingPage && afterAbort.isEmpty()) {
            QTest::mouseClick(p.BitBtnTestFAX, Qt::LeftButton);
            afterAbort = p.LabelFAXResult->text();
        }
    };
    QTest::mouseClick(p.BitBtnTestFAX, Qt::LeftButton);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(afterAbort, "Test result: Already in use - Abort request");
    // An abort counts as a failed test.
    EXPECT_FALSE(f.faxTested());
    EXPECT_EQ(f.pageAlarm()->CheckBoxFAX->text(), "Send by FA&X (Not tested or Failed)");
    EXPECT_EQ(p.LabelFAXResult->text(), "Test result: Not tested or Failed");
    EXPECT_TRUE(modem->pages().empty());
    expectIdlePage();
}

TEST_F(FaxTrialTest, AModemErrorStopsTheJobFromTheDialog)
{
    ModemScript script;
    script.dataStart = 0;
    auto& f = openWithModem(script);
    bool posted = false;
    // posted makes the error go out only once, through the dialog's message queue.
    onProgress = [&](int code) {
        // As if the component had reported an error the job did not act on.
        if (code == kFaxSendingPage && !posted) {
            posted = true;
            f.postMessage(WM_FAX_PROGRESS, kFaxError, 0);
        }
    };
    QTest::mouseClick(page().BitBtnTestFAX, Qt::LeftButton);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(anyCaption("Test result: Error"));
    EXPECT_FALSE(f.faxTested());
    expectIdlePage();
}

TEST_F(FaxTrialTest, TheSameModemIsNotTakenFromARunningInternetTrial)
{
    ModemScript script;
    script.classAnswer = {"0,1", "OK"}; // ends quickly once started
    auto& f = openWithModem(script);
    f.setTrial(TrialKind::Email, std::make_unique<StandIn>());
    ASSERT_TRUE(f.pageAlarm()->CheckBoxSameDevice->isChecked());
    QTest::mouseClick(page().BitBtnTestFAX, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "E-mail and/or FTP running...\rand using the same modem.");
    EXPECT_EQ(f.trial(TrialKind::Fax), nullptr);
    // Refused before the modem got any command.
    EXPECT_TRUE(modem->commands().empty());

    // Another modem for the Internet: the fax goes ahead.
    f.pageAlarm()->CheckBoxSameDevice->setChecked(false);
    QTest::mouseClick(page().BitBtnTestFAX, Qt::LeftButton);
    EXPECT_NE(f.trial(TrialKind::Fax), nullptr);
    ASSERT_TRUE(waitForEnd());
    // With this script the job reaches the modem but does not pass the test.
    EXPECT_FALSE(f.faxTested());
    EXPECT_FALSE(modem->commands().empty());
    f.takeTrial(TrialKind::Email);
}

TEST_F(FaxTrialTest, ProgressCaptions)
{
    auto& f = openWithModem();
    struct Case {
        int code;
        std::intptr_t value;
        const char* caption;
    };
    // 20 + 37 * 65536 packs 20 in the low 16 bits and 37 above them, shown as "20.37%"; code 99 is
    // unknown and leaves only the prefix.
    const Case cases[] = {
        {kFaxPreparing, 20 + 37 * 65536, "Test result: Prepare page 20.37%"},
        {kFaxPageSent, 42, "Test result: Sending page 42%"},
        {kFaxWaitingForConnect, 0, "Test result: Wainting for connect..."},
        {kFaxOtherStatus, 0, "Test result: Unknow"},
        {99, 0, "Test result: "},
    };
    for (const auto& c : cases) {
        // Each message is posted and handled by one processEvents before the label is read.
        f.postMessage(WM_FAX_PROGRESS, c.code, c.value);
        QCoreApplication::processEvents();
        EXPECT_EQ(page().LabelFAXResult->text(), c.caption) << c.code;
    }
    // 9000 is shown as 0 h 0 min 9 s in the user's time format.
    f.postMessage(WM_FAX_PROGRESS, kFaxRetryWait, 9000);
    QCoreApplication::processEvents();
    EXPECT_EQ(page().LabelFAXResult->text(), QString::fromStdString("Test result: Reattempt in " + formatUserTime(0, 0, 9)));
}

} // namespace
} // namespace orv::test
