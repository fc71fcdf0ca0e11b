/*
 * Tests the single-instance handling of runApplication against a temporary runtime folder. In the
 * first test, a SingleInstance and an InstanceChannel owned by the test play the running copy.
 * runApplication then shows the "already in use" box, asks the running copy to come to the front
 * only after the box is answered, and makes neither a window nor a file. In the second test,
 * runApplication is the running copy: from inside its event loop the test checks the lock,
 * minimises the window, sends a front request from a thread, and ends the loop with code 7.
 */
#include "TempDir.h"
#include "gui/AppMessageBox.h"
#include "gui/AppStartup.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <poll.h>

namespace orv {
namespace {

using test::namesIn;
using test::TempDir;
namespace fs = std::filesystem;

TEST(AppStartup, ASecondCopyShowsTheBoxAsksTheRunningCopyAndTouchesNoFile)
{
    TempDir runtime;
    TempDir program;
    const SettingsFileSet files(program.dir() + "orvsetup", "");

    // The running copy (or the scanner): holds the lock and listens.
    SingleInstance running(kInstanceName, runtime.path());
    ASSERT_FALSE(running.anotherRunning());
    InstanceChannel channel(runtime.path());
    std::atomic<bool> asked{false};
    // The listener waits up to 10 s for a request on the channel and records whether one was
    // accepted.
    std::thread listener([&] {
        pollfd p{channel.fd(), POLLIN, 0};
        if (::poll(&p, 1, 10000) == 1)
            asked = channel.acceptRequest();
    });

    std::vector<MessageBoxRequest> boxes;
    bool askedBeforeTheBoxClosed = false;
    ScopedMessageBoxAnswerer answer([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        // Read inside the answerer, this shows whether the request had already arrived while the
        // box was open.
        askedBeforeTheBoxClosed = asked;
        return int(IdOk);
    });
    bool windowMade = false;
    const int code = runApplication(
        files,
        [&](const SettingsFileSet&) {
            windowMade = true;
            return std::make_unique<QMainWindow>();
        },
        runtime.path());
    // The thread is joined before asked is checked, so its write is complete.
    listener.join();

    EXPECT_EQ(code, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString("\"i-Orvalis\" or \"Setup i-Orvalis\"\ralready in use"));
    EXPECT_EQ(boxes[0].title, QString("i-Orvalis Setup"));
    EXPECT_EQ(boxes[0].icon, int(BoxIcon::Information));
    EXPECT_EQ(boxes[0].buttons, int(BoxButtons::Ok));
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_TRUE(asked) << "the running copy was asked to come to the front";
    EXPECT_FALSE(askedBeforeTheBoxClosed) << "only after the box was closed";
    EXPECT_FALSE(windowMade);
    EXPECT_TRUE(namesIn(program.path()).empty()) << "no file of the program directory touched";
    // The runtime folder holds exactly these two names and nothing else.
    EXPECT_EQ(namesIn(runtime.path()), (std::vector<std::string>{"I_ORVALIS", "WM_Orvalis"}));
}

TEST(AppStartup, TheRunningCopyHoldsTheLockAndComesToTheFrontWhenAsked)
{
    TempDir runtime;
    TempDir program;
    const SettingsFileSet files(program.dir() + "orvsetup", "");
    QWidget* window = nullptr;
    bool lockedWhileRunning = false;
    bool minimisedBeforeTheRequest = false;
    // Each flag starts at the opposite of its expected value, so a step that never ran fails its
    // check.
    bool minimisedAfterTheRequest = true;
    std::atomic<bool> answered{false};
    std::atomic<bool> done{false};
    std::thread second;

    QTimer poll;
    poll.setInterval(10);
    // Every 10 ms on the GUI thread, the timer checks whether the request has been answered; only
    // then does it read the window's state and end the loop with 7.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!done)
            return;
        poll.stop();
        minimisedAfterTheRequest = window->isMinimized();
        QCoreApplication::exit(7);
    });
    // The zero-delay timer runs once the event loop is running, after the factory has set window.
    QTimer::singleShot(0, [&] {
        lockedWhileRunning = SingleInstance(kInstanceName, runtime.path()).anotherRunning();
        window->showMinimized();
        minimisedBeforeTheRequest = window->isMinimized();
        // The request is sent from a thread because sendRequest blocks for up to 5000 ms while the
        // event loop must serve it.
        second = std::thread([&] {
            answered = InstanceChannel::sendRequest(runtime.path(), 5000);
            done = true;
        });
        poll.start();
    });
    const int code = runApplication(
        files,
        [&](const SettingsFileSet& f) {
            EXPECT_EQ(&f, &files);
            auto w = std::make_unique<QMainWindow>();
            window = w.get();
            return w;
        },
        runtime.path());
    // second is joinable only if the zero-delay timer started it.
    if (second.joinable())
        second.join();

    EXPECT_EQ(code, 7) << "the event loop's result";
    EXPECT_TRUE(lockedWhileRunning);
    EXPECT_TRUE(minimisedBeforeTheRequest);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(minimisedAfterTheRequest) << "restored when asked";
    // Once runApplication returns, the lock can be taken again and the WM_Orvalis file is gone.
    EXPECT_FALSE(SingleInstance(kInstanceName, runtime.path()).anotherRunning()) << "released at the end";
    EXPECT_FALSE(fs::exists(runtime.file("WM_Orvalis")));
}

} // namespace
} // namespace orv
