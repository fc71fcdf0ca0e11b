// The alarm sound and program trials driven from the dialog, with the real
// workers: captions, running state, the stop-alarm window, end messages and
// the close query while a program is waited for.

#include "DialogFixture.h"

#include "core/base/StopEvent.h"
#include "core/platform/SoundOutput.h"
#include "gui/OptionsWidgets.h"
#include "gui/PageAlarm.h"
#include "gui/PageProgram.h"
#include "gui/TFormStopAlarm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

// The sound channel as the dialog sees it: loops until stopped; a sound
// played once lasts onceLength unless its stop event or stop() ends it.
class FakeSound : public SoundOutput {
public:
    SoundResult play(const SoundSource& source, PlayMode mode, const StopEvent* stop) override
    {
        {
            std::lock_guard lock(m_mutex);
            sources.push_back(source.inMemory ? "(memory)" : source.file);
            modes.push_back(mode);
        }
        m_stopped.clear();
        m_playing = true;
        if (mode == PlayMode::Loop)
            return {};
        pollfd fds[] = {{m_stopped.fd(), POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
        onceStopped = ::poll(fds, 2, static_cast<int>(onceLength.count())) > 0;
        m_playing = false;
        return {};
    }
    void stop() override
    {
        m_stopped.signal();
        m_playing = false;
    }
    bool playing() const override { return m_playing; }

    std::vector<std::string> sources;
    std::vector<PlayMode> modes;
    std::chrono::milliseconds onceLength{0};
    std::atomic<bool> onceStopped{false};

private:
    std::mutex m_mutex;
    std::atomic<bool> m_playing{false};
    StopEvent m_stopped;
};

class Trials : public test::DialogFixture {
protected:
    Trials()
    {
        const char* bin = std::getenv("ORV_BIN_DIR");
        recorder = (bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path()) / "orv_record_args";
        record = dir.file("record.txt");
        ::setenv("ORV_RECORD_OUT", record.c_str(), 1);
        ::unsetenv("ORV_RECORD_WAIT");
        ::unsetenv("ORV_RECORD_READY");
    }
    ~Trials() override
    {
        ::unsetenv("ORV_RECORD_OUT");
        ::unsetenv("ORV_RECORD_WAIT");
        ::unsetenv("ORV_RECORD_READY");
    }

    TFormOptions& openWithSound()
    {
        auto& form = open();
        form.services().sound = sound;
        return form;
    }

    std::shared_ptr<FakeSound> sound = std::make_shared<FakeSound>();
    fs::path recorder;
    fs::path record;
};

TEST_F(Trials, LoopingSoundShowsStopAndTheStopWindowEndsIt)
{
    auto& form = openWithSound();
    auto* a = form.pageAlarm();
    ASSERT_TRUE(a->CheckBoxSoundLoop->isChecked());
    a->BitBtnTestSOUND->click();

    EXPECT_EQ(a->BitBtnTestSOUND->text(), "Sto&p");
    EXPECT_TRUE(a->BitBtnTestSOUND->isEnabled());
    EXPECT_FALSE(a->CheckBoxBip->isEnabled());
    EXPECT_FALSE(a->FilenameEditSound->isEnabled());
    EXPECT_FALSE(a->CheckBoxSoundLoop->isEnabled());
    EXPECT_TRUE(form.soundRunning());
    ASSERT_NE(form.stopAlarmWindow(), nullptr);
    EXPECT_TRUE(form.stopAlarmWindow()->isVisible());
    QTRY_COMPARE(sound->playing(), true);
    // "Default sound" names no file: the built-in sound plays.
    EXPECT_EQ(sound->sources.front(), "(memory)");

    // A click on the stop window stops the loop; the worker then ends.
    form.stopAlarmWindow()->imageSoundStopClick();
    QTRY_VERIFY(form.trial(TrialKind::Sound) == nullptr);
    EXPECT_FALSE(sound->playing());
    EXPECT_EQ(a->BitBtnTestSOUND->text(), "Pla&y");
    EXPECT_TRUE(a->CheckBoxBip->isEnabled());
    EXPECT_TRUE(a->CheckBoxSoundLoop->isEnabled());
    EXPECT_FALSE(form.soundRunning());
    EXPECT_FALSE(form.stopAlarmWindow()->isVisible());

    const std::string log = dir.read("Orv_SOUND.LOG");
    EXPECT_NE(log.find("# EXECUTE TEST\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("End of Thread \"Sound Alarm\"\r\n"), std::string::npos) << log;
}

TEST_F(Trials, SoundPlayedOnceCannotBeStoppedAndShowsNoStopWindow)
{
    auto& form = openWithSound();
    auto* a = form.pageAlarm();
    a->CheckBoxSoundLoop->setChecked(false);
    a->BitBtnTestSOUND->click();
    EXPECT_FALSE(form.stopAlarmWindow()->isVisible());
    QTRY_VERIFY(form.trial(TrialKind::Sound) == nullptr);
    EXPECT_EQ(sound->modes, std::vector<PlayMode>{PlayMode::Once});
    EXPECT_TRUE(a->BitBtnTestSOUND->isEnabled());
    EXPECT_EQ(a->BitBtnTestSOUND->text(), "Pla&y");
}

TEST_F(Trials, CloseStopsALoopingSound)
{
    auto& form = openWithSound();
    form.pageAlarm()->BitBtnTestSOUND->click();
    QTRY_COMPARE(sound->playing(), true);
    EXPECT_TRUE(form.CloseQuery());
    EXPECT_EQ(form.trial(TrialKind::Sound), nullptr);
    EXPECT_FALSE(sound->playing());
}

TEST_F(Trials, CloseStopsASoundPlayedOnce)
{
    auto& form = openWithSound();
    sound->onceLength = std::chrono::seconds(20);
    form.pageAlarm()->CheckBoxSoundLoop->setChecked(false);
    form.pageAlarm()->BitBtnTestSOUND->click();
    QTRY_COMPARE(sound->playing(), true);
    EXPECT_TRUE(form.CloseQuery());
    EXPECT_EQ(form.trial(TrialKind::Sound), nullptr);
    EXPECT_TRUE(sound->onceStopped) << "the close waited for the sound to end by itself";
}

// A sound trial that ends a moment after the close asked it to stop; in
// that moment the user clicks the program's Test button and presses its
// accelerator.
class SoundEndingLater : public TrialHandle {
public:
    explicit SoundEndingLater(std::function<void()> meanwhile) : m_meanwhile(std::move(meanwhile)) {}
    void requestStop() override { QTimer::singleShot(0, m_meanwhile); }

private:
    std::function<void()> m_meanwhile;
};

TEST_F(Trials, NothingStartsWhileTheCloseWaitsForTheSound)
{
    auto& form = openWithSound();
    auto* p = form.pageProgram();
    p->FilenameEditProgram->setText(QString::fromStdString(recorder.string()));
    form.PageControlOptions()->setCurrentWidget(p);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.setTrial(TrialKind::Sound, std::make_unique<SoundEndingLater>([&] {
                      // Through the window, as the system delivers them.
                      QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                                        p->BitBtnTestWINEXEC->mapTo(&form, p->BitBtnTestWINEXEC->rect().center()));
                      QTest::keyClick(form.windowHandle(), Qt::Key_T, Qt::AltModifier);
                      form.postMessage(WM_SOUND_END, 1, 1);
                  }));
    EXPECT_TRUE(form.CloseQuery());
    EXPECT_EQ(form.trial(TrialKind::Program), nullptr);
    EXPECT_FALSE(form.winExecRunning());
    QTest::qWait(300);
    EXPECT_FALSE(fs::exists(record)) << "the program was started";
}

TEST_F(Trials, AProgramThatStartsMakesTheActionUsable)
{
    auto& form = open();
    auto* p = form.pageProgram();
    p->FilenameEditProgram->setText(QString::fromStdString(recorder.string()));
    p->EditParam->setText("-v \"C:\\My Files\\a.jpg\"");
    p->ComboBoxWindowStyle->setCurrentIndex(1);
    form.pageAlarm()->CheckBoxWinExecWait->setChecked(false);
    p->BitBtnTestWINEXEC->click();
    QTRY_VERIFY(form.trial(TrialKind::Program) == nullptr);

    EXPECT_TRUE(form.winExecTested());
    EXPECT_EQ(p->LabelWINEXECResult->text(), "Test result: Succes");
    EXPECT_EQ(form.pageAlarm()->CheckBoxWinExec->text(), "&Program (Test Succes)");
    EXPECT_TRUE(p->FilenameEditProgram->isEnabled());
    QTRY_VERIFY(fs::exists(record));
    const std::string args = test::readFile(record);
    EXPECT_NE(args.find("C:\\My Files\\a.jpg"), std::string::npos) << args;

    const std::string log = dir.read("Orv_EXE.LOG");
    EXPECT_NE(log.find("Window minimized\r\n"), std::string::npos) << log;
}

TEST_F(Trials, AMissingProgramFailsTheTest)
{
    auto& form = open();
    form.SetWinExecTested(true);
    auto* p = form.pageProgram();
    p->FilenameEditProgram->setText(QString::fromStdString(dir.dir() + "nothing-here"));
    p->BitBtnTestWINEXEC->click();
    QTRY_VERIFY(form.trial(TrialKind::Program) == nullptr);
    EXPECT_FALSE(form.winExecTested());
    EXPECT_EQ(p->LabelWINEXECResult->text(), "Test result: Not tested or Failed");
    EXPECT_NE(dir.read("Orv_EXE.LOG").find("Command: undefined or not valid !\r\n"), std::string::npos);
}

TEST_F(Trials, CloseWaitsWhileTheTestedProgramRuns)
{
    const fs::path fifo = dir.file("ready");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("ORV_RECORD_WAIT", "1", 1);
    ::setenv("ORV_RECORD_READY", fifo.c_str(), 1);
    auto& form = open();
    auto* p = form.pageProgram();
    p->FilenameEditProgram->setText(QString::fromStdString(recorder.string()));
    p->BitBtnTestWINEXEC->click();
    EXPECT_EQ(p->LabelWINEXECResult->text(), "Test result: Wait end of program");
    EXPECT_FALSE(p->FilenameEditProgram->isEnabled());
    EXPECT_FALSE(p->BitBtnTestWINEXEC->isEnabled());

    // The recorder writes its pid once it runs.
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[32] = {};
    ASSERT_GT(::read(fd, buffer, sizeof buffer - 1), 0);
    ::close(fd);
    const pid_t pid = std::atoi(buffer);
    ASSERT_GT(pid, 0);

    // The user closes the program while the second warning is up.
    onBox = [&](const MessageBoxRequest&) {
        if (boxes.size() == 2)
            ::kill(pid, SIGTERM);
    };
    EXPECT_TRUE(form.CloseQuery());
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Before, you must close the program:\rorv_record_args\rThen clic OK.");
    EXPECT_EQ(form.trial(TrialKind::Program), nullptr);
    EXPECT_TRUE(form.winExecTested());
}

} // namespace
} // namespace orv
