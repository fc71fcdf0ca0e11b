#pragma once

#include <cstdint>
#include <functional>

namespace orv {

// Numbers of the messages workers post to the dialog (and the stop-alarm
// window sends). The scanner-era numbering is kept so logs and tools agree.
enum WorkerMessage : std::uint32_t {
    WM_SOUND_END = 0x193E,      // wParam IsTest, lParam always 1
    WM_STOP_ALARM = 0x193F,     // sent by the stop-alarm window, 0 / 0
    WM_PROGRAM_END = 0x1940,    // wParam IsTest, lParam 1 success / 0 failure
    WM_EMAIL_END = 0x1941,      // wParam IsTest, lParam 1 / 0
    WM_EMAIL_PROGRESS = 0x1942, // wParam step 1..6
    WM_FTP_END = 0x1943,        // wParam IsTest, lParam 1 / 0
    WM_FTP_PROGRESS = 0x1944,   // wParam step 1..9, lParam step value
    WM_FAX_END = 0x1945,
    WM_FAX_PROGRESS = 0x1946,
};

// Where a worker reports to. The dialog implements it by posting an event
// to its own thread, so messages arrive there in posting order; workers
// never touch a widget. postMessage may be called from any thread.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void postMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) = 0;
};

// A window that handles a message at once, on the sender's thread (the
// stop-alarm window's synchronous send). Empty: nothing to send to.
using MessageHandler = std::function<void(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)>;

} // namespace orv
