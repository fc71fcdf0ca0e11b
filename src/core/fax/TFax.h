#pragma once

#include "core/fax/AtCommandLayer.h"
#include "core/fax/ByteChannel.h"
#include "core/fax/EFaxError.h"
#include "core/fax/FaxCanvas.h"
#include "core/base/Clock.h"
#include "core/fax/FaxTypes.h"
#include "core/fax/G3Encoder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orv {

class TFax;

using TCommReceiveEvent = std::function<void(TFax& sender, std::string& s)>;
using TCommTransmitEvent = std::function<void(TFax& sender, std::string& s)>;
using TStatusChangeEvent = std::function<void(TFax& sender)>;
using TProgressEvent = std::function<void(TFax& sender, int progress)>;
using TErrorEvent = std::function<void(TFax& sender, const std::string& error)>;

// A Class 2 fax modem on a serial port: capability test, call set-up, page
// sending in T.4 one-dimensional coding, hang-up.
//
// Threads. Operations (testModem, beginSend, sendPage, endCall) run on the
// caller's thread and are serialised by the component; events run on the
// thread of the operation that fires them, so a caller may hold its own
// lock around each call. abort() may come from any thread at any time: it
// sets fsAborted and wakes the running wait at once, but the reset command
// and the closing of the port happen on the operation's thread (at its next
// check, or on entry to the next operation when none runs), so the port is
// never used by two threads. Only the thread that last ran an operation
// resets and closes inside abort() itself. status() may be read from any
// thread; properties are set between operations.
//
// Ending a call that an abort interrupts: page data is closed with DLE ETX
// (never with command text inside the image), the session ended with
// AT+FK, the line hung up with ATH0, the modem reset; each step waits a
// bounded time for the modem's answer, and a modem that does not answer,
// or holds the data back, is hung up by dropping DTR.
class TFax : private AtCommandLayer::Host {
public:
    TFax();
    TFax(std::unique_ptr<ByteChannel> port, std::shared_ptr<Clock> clock);
    ~TFax() override;
    TFax(const TFax&) = delete;
    TFax& operator=(const TFax&) = delete;

    // --- properties, in their published order -------------------------------
    const std::string& curSessionParameters() const { return m_curSessionParameters; }
    TDialType dialType() const { return m_dialType; }
    void setDialType(TDialType v) { m_dialType = v; }
    TFaxDevice faxDevice() const { return m_faxDevice; }
    void setFaxDevice(TFaxDevice v) { m_faxDevice = v; }
    const std::string& faxIdentification() const { return m_faxIdentification; }
    void setFaxIdentification(const std::string& v) { m_faxIdentification = v; }
    // The resolution asked for, and after a call's first page the one the
    // far end accepted.
    TFaxMode faxMode() const { return m_faxMode; }
    void setFaxMode(TFaxMode v) { m_faxMode = m_pageMode = v; }
    TFlowControl flowControl() const { return m_flowControl; }
    void setFlowControl(TFlowControl v) { m_flowControl = v; }
    const std::string& negotiationParameters() const { return m_negotiationParameters; }
    const std::string& modemInitStr() const { return m_modemInitStr; }
    void setModemInitStr(const std::string& v) { m_modemInitStr = v; }
    const std::string& modemResetStr() const { return m_modemResetStr; }
    void setModemResetStr(const std::string& v) { m_modemResetStr = v; }
    int pageHeight() const { return m_faxMode == fmFine ? G3Encoder::kPageHeightFine : G3Encoder::kPageHeightNormal; }
    int pageNumber() const { return m_pageNumber; }
    int pageWidth() const { return G3Encoder::kLineWidth; }
    const std::string& phoneNo() const { return m_phoneNo; }
    void setPhoneNo(const std::string& v) { m_phoneNo = v; }
    const std::string& remoteStationID() const { return m_remoteStationID; }
    bool scaleAuto() const { return m_scaleAuto; }
    void setScaleAuto(bool v) { m_scaleAuto = v; }
    int scaleFactorX() const { return m_scaleFactorX; }
    void setScaleFactorX(int v) { m_scaleFactorX = v; }
    int scaleFactorY() const { return m_scaleFactorY; }
    void setScaleFactorY(int v) { m_scaleFactorY = v; }
    TFaxStatus status() const { return m_status.load(); }
    // The serial device to open instead of the one FaxDevice names; empty
    // by default.
    const std::string& deviceName() const { return m_deviceName; }
    void setDeviceName(const std::string& v) { m_deviceName = v; }

    // --- events, in their published order -----------------------------------
    TCommReceiveEvent onCommReceive;
    TCommTransmitEvent onCommTransmit;
    TStatusChangeEvent onStatusChange;
    TProgressEvent onProgress;
    TErrorEvent onError;

    // --- operations ----------------------------------------------------------
    bool testModem();
    bool beginSend();
    bool sendPage(const FaxCanvas& canvas, const FaxRect& rect, bool morePages);
    void endCall();
    void abort();

    // --- the layers below the call, for the call itself and for tests -------
    // Codes the rectangle and streams it to the modem, return-to-control
    // included unless the page is aborted.
    void encodePage(const FaxCanvas& canvas, const FaxRect& rect);
    int minLineBytes() const { return m_minLineBytes; }
    // From the +FDCS values of a call; see G3Encoder::minLineBytes.
    void setMinLineBytes(int vr, int br, int st) { m_minLineBytes = G3Encoder::minLineBytes(vr, br, st); }
    bool portOpen() const { return m_port->isOpen(); }
    // The device FaxDevice names ("/dev/ttyS0" for fdCOM1), or nothing
    // outside the enumeration.
    static std::optional<std::string> deviceFor(TFaxDevice device);

private:
    class Operation;
    class PageSender;

    // How far the modem's dialogue has gone: what ending it takes.
    enum class CallPhase {
        Command,  // command mode, no call
        Call,     // dialling or connected, between pages
        PageData, // after CONNECT of a page: the modem takes data until DLE ETX
        DataCut   // page data ended inside a line (a write held back or failed)
    };

    // AtCommandLayer::Host
    void reportError(const std::string& message) override;
    bool yieldAborted() override;
    bool abortSeen() const override;
    void transmitting(std::string& text) override;
    void received(std::string& text) override;
    void hangupSeen(int cause) override;

    void setStatus(TFaxStatus status);
    void fireProgress(int percent);
    bool aborted() const;
    // Runs an abort that another thread requested; only on the thread that
    // owns the current operation.
    void serviceAbort();

    void openPort();
    void closePort();
    // Drops DTR and closes at once.
    void dropLine();
    // Brings the modem back to command mode and resets it, bounded in
    // time; false when it does not answer and the line must be dropped.
    bool leaveCall();
    bool abortCommand(const std::string& command, std::uint32_t answerMs);
    bool abortAnswer(std::uint32_t answerMs);
    // How long the data still queued for the port takes to leave the modem.
    std::uint32_t drainTimeMs() const;
    void initialiseModem();
    bool classTwoOffered();
    bool dial();
    void pageTransmission(const FaxCanvas& canvas, const FaxRect& rect, bool morePages);
    void switchXonXoff(bool on);
    void waitForDataStart();
    // The end of a call after its last page; false when the modem reports
    // a cause other than a normal end.
    bool hangUpAndClose();

    std::unique_ptr<ByteChannel> m_port;
    std::shared_ptr<Clock> m_clock;
    AtCommandLayer m_at;
    G3Encoder m_encoder;

    std::string m_curSessionParameters;
    TDialType m_dialType = dtTone;
    TFaxDevice m_faxDevice = fdCOM1;
    std::string m_faxIdentification;
    TFaxMode m_faxMode = fmFine;
    // What the caller set: the lines the pages are drawn for, asked for at
    // every call whatever an earlier one agreed on.
    TFaxMode m_pageMode = fmFine;
    TFlowControl m_flowControl = fcXOFF;
    std::string m_negotiationParameters;
    std::string m_modemInitStr = "&E1Q0V1S0=0";
    std::string m_modemResetStr = "Z";
    int m_pageNumber = 0;
    std::string m_phoneNo;
    std::string m_remoteStationID;
    bool m_scaleAuto = true;
    int m_scaleFactorX = 2;
    int m_scaleFactorY = 2;
    std::atomic<TFaxStatus> m_status{fsIdle};
    std::string m_deviceName;
    int m_minLineBytes = 0;
    int m_lineBitRate = G3Encoder::bitRate(5);
    int m_portBaudRate = PortSettings{}.baudRate;

    // Abort hand-over between threads. m_stateMutex guards m_abortPending
    // and the owner's hand-over; m_callMutex serialises operations.
    std::mutex m_callMutex;
    std::mutex m_stateMutex;
    bool m_abortPending = false;
    std::atomic<std::thread::id> m_owner{};
    std::atomic<std::thread::id> m_home;
    std::atomic<unsigned> m_abortCount{0};
    unsigned m_abortCountAtStart = 0; // owner only
    bool m_inAbortReset = false;      // owner only
    CallPhase m_phase = CallPhase::Command; // owner only
};

} // namespace orv
