#include "core/fax/TFax.h"

#include "core/fax/ModemResponse.h"
#include "core/fax/SerialPort.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace orv {

namespace {

const char* const kNoClassTwo = "Modem not capable of Class 2 fax operation";
constexpr std::uint32_t kInitPauseMs = 1000;
constexpr std::uint32_t kPageStartPauseMs = 1000;
constexpr int kDialPolls = 45;
constexpr std::uint32_t kDialPollMs = 1000;
constexpr int kDataStartRounds = 240;
constexpr std::uint32_t kDataStartRoundMs = 1000;
constexpr int kMaxTransmissions = 3;
constexpr char kDc2 = 0x12;
constexpr std::uint8_t kXon = 0x11;
const char* const kDleEtx = "\x10\x03";
// Echo on, word results, results sent.
const char* const kDialogueSettings = "ATE1V1Q0";

// Ending a call after an abort. A modem answers DLE ETX once it has sent
// what it holds of the page (besides what our own queue still has to pass
// to it), and +FK once the far end had its DCN; one that takes longer is
// hung up by dropping DTR. A write the modem holds back longer than the
// limit is its flow control stopping us: DTR again.
constexpr std::uint32_t kPageEndAnswerMs = 3000;
constexpr std::uint32_t kSessionEndAnswerMs = 3000;
constexpr std::uint32_t kCommandAnswerMs = 1000;
constexpr std::chrono::milliseconds kAbortWriteLimit{200};

// A result code that ends a command, or the end of the call.
bool finalResult(const std::string& text)
{
    static const char* const kFinal[] = {"OK", "ERROR", "NO CARRIER", "BUSY", "NO DIALTONE", "NO ANSWER"};
    return std::find(std::begin(kFinal), std::end(kFinal), text) != std::end(kFinal) || text.starts_with("+FHNG:");
}

const char* stepMessage(PortStep step)
{
    switch (step) {
    case PortStep::Buffers: return "Error allocating serial I/O buffers";
    case PortStep::GetState: return "GetCommState call failed";
    case PortStep::BuildState: return "BuildCommDCB call failed";
    case PortStep::SetState: return "SetCommState call failed";
    case PortStep::Timeouts: return "SetCommTimeouts call failed";
    case PortStep::RaiseDtr: return "Error raising DTR signal";
    case PortStep::RaiseRts: return "Error raising RTS signal";
    }
    return "SetCommState call failed";
}

// Settings text ends up inside AT commands: a carriage return or ";" in it
// would start commands of its own, a double quote would end the quoted
// identification early. Only what belongs in each command is kept.
std::string dialString(std::string_view number)
{
    constexpr std::string_view kDialChars = "0123456789*#+,WwPpTt!@ABCDabcd";
    std::string out;
    for (const char c : number)
        if (kDialChars.find(c) != std::string_view::npos)
            out += c;
    return out;
}

std::string quotedText(std::string_view text)
{
    std::string out;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 126 && c != '"')
            out += c;
    return out;
}

std::string commandText(std::string_view text)
{
    std::string out;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 32 && c != 127)
            out += c;
    return out;
}

} // namespace

// Marks the calling thread as the one running the component, and hands an
// abort that another thread requested to it on the way in and out.
class TFax::Operation {
public:
    enum Mode { Wait, TryOnly };

    explicit Operation(TFax& fax, Mode mode = Wait) : m_fax(fax)
    {
        const auto me = std::this_thread::get_id();
        if (fax.m_owner.load() == me) {
            m_nested = true;
            return;
        }
        if (mode == TryOnly) {
            if (!fax.m_callMutex.try_lock())
                return;
        } else {
            fax.m_callMutex.lock();
        }
        m_locked = true;
        {
            std::lock_guard guard(fax.m_stateMutex);
            fax.m_owner.store(me);
            fax.m_home.store(me);
        }
        try {
            // An abort that came between operations ends what it found
            // open; this operation then starts afresh.
            fax.serviceAbort();
        } catch (...) {
            release();
            throw;
        }
        fax.m_abortCountAtStart = fax.m_abortCount.load();
    }
    ~Operation() { release(); }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    bool acquired() const { return m_nested || m_locked; }

private:
    void release() noexcept
    {
        if (!m_locked)
            return;
        m_locked = false;
        // An abort that arrived after the last check is still this thread's
        // to carry out: the owner is given up only with nothing pending.
        for (;;) {
            {
                std::lock_guard guard(m_fax.m_stateMutex);
                if (!m_fax.m_abortPending) {
                    m_fax.m_owner.store(std::thread::id());
                    break;
                }
            }
            try {
                m_fax.serviceAbort();
            } catch (...) {
            }
        }
        m_fax.m_callMutex.unlock();
    }

    TFax& m_fax;
    bool m_nested = false;
    bool m_locked = false;
};

// Streams the encoder's lines to the modem.
class TFax::PageSender : public G3Encoder::PageOutput {
public:
    explicit PageSender(TFax& fax) : m_fax(fax) {}

    void codedLine(std::span<const std::uint8_t> bytes) override
    {
        if (!write(bytes))
            return;
        // Whatever the modem says between lines is dropped, but a hang-up
        // is noticed here, line by line.
        m_fax.m_at.readLine();
    }
    void returnToControl(std::span<const std::uint8_t> bytes) override { write(bytes); }
    bool rowDone(int percent) override
    {
        if (m_fax.yieldAborted())
            return false;
        m_fax.fireProgress(percent);
        return !m_fax.aborted();
    }
    void bufferFull() override { m_fax.reportError("Group 3 encoding buffer is full"); }

private:
    bool write(std::span<const std::uint8_t> bytes)
    {
        // Until the whole line is out, the data is cut inside it: part of a
        // line, maybe half a doubled DLE, that no DLE ETX can end cleanly.
        // So it is for an abort that the failed write's report brings.
        const CallPhase phase = std::exchange(m_fax.m_phase, CallPhase::DataCut);
        if (m_fax.m_at.writeData(bytes) != WriteResult::Written)
            return false;
        m_fax.m_phase = phase;
        return true;
    }

    TFax& m_fax;
};

TFax::TFax() : TFax(std::make_unique<SerialPort>(), std::shared_ptr<Clock>(&systemClock(), [](Clock*) {})) {}

TFax::TFax(std::unique_ptr<ByteChannel> port, std::shared_ptr<Clock> clock)
    : m_port(std::move(port)), m_clock(std::move(clock)), m_at(*m_port, *m_clock, *this),
      m_home(std::this_thread::get_id())
{
}

TFax::~TFax()
{
    // No reset command and no events: the owner is letting go of us.
    m_port->close();
}

std::optional<std::string> TFax::deviceFor(TFaxDevice device)
{
    if (device < fdCOM1 || device > fdCOM10)
        return std::nullopt;
    return "/dev/ttyS" + std::to_string(static_cast<int>(device) - fdCOM1);
}

// --- status, events, errors ------------------------------------------------

void TFax::setStatus(TFaxStatus status)
{
    m_status.store(status);
    if (onStatusChange)
        onStatusChange(*this);
}

void TFax::fireProgress(int percent)
{
    if (onProgress)
        onProgress(*this, percent);
}

void TFax::transmitting(std::string& text)
{
    if (onCommTransmit)
        onCommTransmit(*this, text);
}

void TFax::received(std::string& text)
{
    if (onCommReceive)
        onCommReceive(*this, text);
}

void TFax::hangupSeen(int)
{
    // Whatever the cause, the modem is back in command mode, on hook.
    if (portOpen())
        m_phase = CallPhase::Command;
}

void TFax::reportError(const std::string& message)
{
    setStatus(fsError);
    // The host's turn: an abort waiting for this thread is carried out now.
    // Its reset command failing too says nothing new about this error.
    try {
        serviceAbort();
    } catch (const EFaxError&) {
    }
    if (onError) {
        onError(*this, message);
        return;
    }
    throw EFaxError(message);
}

// --- abort -------------------------------------------------------------------

bool TFax::aborted() const
{
    return m_status.load() == fsAborted || m_abortCount.load() != m_abortCountAtStart;
}

bool TFax::abortSeen() const { return !m_inAbortReset && aborted(); }

bool TFax::yieldAborted()
{
    serviceAbort();
    return aborted();
}

void TFax::abort()
{
    const auto me = std::this_thread::get_id();
    bool here = false;
    {
        std::lock_guard guard(m_stateMutex);
        m_abortPending = true;
        ++m_abortCount;
        m_status.store(fsAborted);
        m_port->abortWait();
        const auto owner = m_owner.load();
        here = owner == me || (owner == std::thread::id() && m_home.load() == me);
    }
    // Elsewhere the thread running (or next running) the component resets
    // and closes the port itself, so two threads never use it at once.
    if (!here)
        return;
    Operation op(*this, Operation::TryOnly);
    if (op.acquired())
        serviceAbort();
}

void TFax::serviceAbort()
{
    {
        std::lock_guard guard(m_stateMutex);
        if (!m_abortPending)
            return;
        m_abortPending = false;
    }
    m_port->clearAbort();
    setStatus(fsAborted);
    // A second abort while the call is being ended only sets the status;
    // its wake-up cuts the remaining waits short and the line is dropped.
    if (m_inAbortReset || !portOpen())
        return;
    m_inAbortReset = true;
    bool answered = false;
    try {
        answered = leaveCall();
    } catch (...) {
        // A handler of the trace events threw: the line is dropped all the same.
        m_inAbortReset = false;
        dropLine();
        throw;
    }
    m_inAbortReset = false;
    if (answered)
        closePort();
    else
        dropLine();
}

bool TFax::abortAnswer(std::uint32_t answerMs)
{
    std::string answer;
    if (!m_at.awaitLine([&answer](const std::string& text) { return finalResult(answer = text); }, answerMs))
        return false;
    // The command's own result follows a hang-up report; read now, it
    // cannot pass for the answer to the next command.
    if (answer.starts_with("+FHNG:"))
        m_at.awaitLine([](const std::string& text) { return finalResult(text) && !text.starts_with("+FHNG:"); },
                       kCommandAnswerMs);
    return true;
}

std::uint32_t TFax::drainTimeMs() const
{
    // A queue only fills when the modem holds us back, and then it empties
    // at the fax line's speed (eight bits a byte), not the port's (a start
    // bit, eight data bits and a stop bit): whichever is slower.
    const auto queued = static_cast<std::int64_t>(m_port->queuedOutput());
    const auto msAt = [queued](std::int64_t bitsPerByte, int rate) {
        const std::int64_t r = std::max(rate, 1);
        return (queued * bitsPerByte * 1000 + r - 1) / r;
    };
    const std::int64_t ms = std::max(msAt(10, m_portBaudRate), msAt(8, m_lineBitRate));
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, 600000));
}

bool TFax::abortCommand(const std::string& command, std::uint32_t answerMs)
{
    m_at.purge();
    return m_at.writeWithin("AT" + command + "\r", kAbortWriteLimit) && abortAnswer(answerMs);
}

bool TFax::leaveCall()
{
    if (m_phase == CallPhase::DataCut)
        return false;
    if (m_phase == CallPhase::PageData) {
        // The data stops at the end of a line: DLE ETX closes the page as it
        // is. Nothing is purged first, the data still queued included.
        if (!m_at.writeWithin(kDleEtx, kAbortWriteLimit))
            return false;
        m_phase = CallPhase::Call;
        if (!abortAnswer(kPageEndAnswerMs + drainTimeMs()))
            return false;
    }
    // A "+FHNG:" on the way has put the modem on hook already.
    if (m_phase == CallPhase::Call) {
        if (!abortCommand("+FK", kSessionEndAnswerMs) || !abortCommand("H0", kCommandAnswerMs))
            return false;
        m_phase = CallPhase::Command;
    }
    // In command mode: the reset leaves the modem as other programs expect
    // it. A modem that does not answer it is closed all the same.
    abortCommand(commandText(m_modemResetStr), kCommandAnswerMs);
    return true;
}

// --- port --------------------------------------------------------------------

void TFax::openPort()
{
    const TFaxStatus s = status();
    if (portOpen() || (s != fsIdle && s != fsAborted))
        return;
    std::string device = m_deviceName;
    if (device.empty()) {
        const auto named = deviceFor(m_faxDevice);
        if (!named) {
            reportError("Invalid fax communications port");
            return;
        }
        device = *named;
    }
    PortSettings settings;
    settings.flowControl = m_flowControl;
    m_portBaudRate = settings.baudRate;
    const PortOpenResult result = m_port->open(device, settings);
    if (!result.opened) {
        std::string message = "Unable to open " + device;
        if (result.inUse)
            message += result.holder > 0 ? ": in use by process " + std::to_string(result.holder)
                                         : ": in use by another program";
        reportError(message);
        setStatus(fsIdle);
        return;
    }
    m_phase = CallPhase::Command;
    setStatus(fsDeviceOpen);
    try {
        for (const auto& note : result.notes) {
            std::string line = note + "\r";
            received(line);
        }
        for (const PortStep step : result.failedSteps)
            reportError(stepMessage(step));
    } catch (const EFaxError&) {
        setStatus(fsIdle);
        closePort();
    }
}

void TFax::closePort()
{
    if (!portOpen())
        return;
    m_port->close();
    setStatus(fsDeviceClose);
}

void TFax::dropLine()
{
    if (!portOpen())
        return;
    m_port->hangUp();
    setStatus(fsDeviceClose);
}

void TFax::initialiseModem()
{
    // No echo check: the answer to the init string is simply dropped.
    m_at.rawWrite("AT" + commandText(m_modemInitStr) + "\r");
    m_at.pause(kInitPauseMs);
    m_at.purge();
    // The dialogue needs the echo and word results. A stored profile (which
    // ATZ brings back) or the user's string may have turned them off, so
    // they are set whatever that string says. Its echo cannot be counted
    // on: the answer is awaited, not checked.
    m_at.rawWrite(std::string(kDialogueSettings) + "\r");
    m_at.awaitLine(finalResult, kCommandAnswerMs);
    m_at.purge();
}

bool TFax::classTwoOffered()
{
    m_at.sendCommand("+FCLASS=?");
    const std::string response = m_at.waitResponse();
    if (offersClass(response, "2"))
        return true;
    // Nothing to judge when an abort emptied the answer.
    if (!(response.empty() && aborted()))
        reportError(kNoClassTwo);
    return false;
}

void TFax::switchXonXoff(bool on)
{
    if (const auto failed = m_port->setOutputXonXoff(on))
        reportError(stepMessage(*failed));
}

// --- the call ------------------------------------------------------------------

bool TFax::testModem()
{
    Operation op(*this);
    openPort();
    if (!portOpen())
        return false;
    setStatus(fsModemSetup);
    initialiseModem();
    m_at.sendCommand("+FCLASS=?");
    const std::string response = m_at.waitResponse();
    const bool offered = offersClass(response, "2");
    if (aborted()) {
        // The abort closed the port; an answer that came before it still counts.
        if (!offered && !response.empty())
            reportError(kNoClassTwo);
        return false;
    }
    if (portOpen()) {
        m_at.sendCommand(commandText(m_modemResetStr));
        m_at.purge();
        closePort();
    }
    if (offered) {
        setStatus(fsIdle);
        return true;
    }
    reportError(kNoClassTwo);
    return false;
}

bool TFax::beginSend()
{
    Operation op(*this);
    fireProgress(0);
    m_pageNumber = 1;
    m_remoteStationID.clear();
    m_negotiationParameters.clear();
    openPort();
    if (!portOpen())
        return false;
    setStatus(fsModemSetup);
    initialiseModem();
    classTwoOffered();
    if (aborted())
        return false;
    m_at.sendCommand("+FCLASS=2");
    m_at.sendCommand("+FLID=\"" + quotedText(m_faxIdentification) + "\"");
    m_faxMode = m_pageMode;
    m_lineBitRate = G3Encoder::bitRate(5);
    m_at.sendCommand(m_pageMode == fmFine ? "+FDCC=1" : "+FDCC=0");
    if (aborted())
        return false;
    setStatus(fsDialling);
    if (!dial())
        return false;
    setStatus(fsWaitingForConnect);
    // The called station need not identify itself: its answer may begin
    // with its capabilities.
    std::string response = m_at.waitForText("+FCSI:", "+FDIS:");
    if (response.find("+FCSI:") != std::string::npos) {
        m_remoteStationID = textAfter(response, "+FCSI:");
        response = m_at.waitForText("+FDIS:");
    }
    m_negotiationParameters = textAfter(response, "+FDIS:");
    m_at.waitForText("OK");
    // Without the port (an abort, or a handler that closed it) there is no
    // call to send pages on.
    if (aborted() || !portOpen())
        return false;
    setStatus(fsWaitingForPage);
    return true;
}

bool TFax::dial()
{
    m_phase = CallPhase::Call;
    m_at.sendCommand((m_dialType == dtPulse ? "DP" : "DT") + dialString(m_phoneNo));
    const std::string response = m_at.waitResponse(kDialPolls, kDialPollMs);
    if (response.find("+FCON") != std::string::npos)
        return true;
    // BUSY, NO CARRIER...: the modem gave up and is in command mode. After
    // silence it may still be dialling.
    if (!response.empty() && portOpen())
        m_phase = CallPhase::Command;
    // A hang-up line read here was reported already by the line reader; it
    // is reported again as the dial's answer.
    if (!(response.empty() && aborted()))
        reportError("Unable to connect. Response: " + response);
    return false;
}

void TFax::waitForDataStart()
{
    for (int round = 0; round < kDataStartRounds; ++round) {
        if (yieldAborted())
            return;
        m_at.waitData(kDataStartRoundMs);
        std::uint8_t byte = 0;
        const ReadResult r = m_at.readByte(byte);
        if (r == ReadResult::Failed) {
            reportError("Error while waiting for fax start");
            continue;
        }
        if (r == ReadResult::Byte) {
            std::string text(1, static_cast<char>(byte));
            received(text);
            if (byte == kXon || byte == static_cast<std::uint8_t>(kDc2))
                return;
        }
    }
    reportError("Timeout waiting for fax start");
}

void TFax::pageTransmission(const FaxCanvas& canvas, const FaxRect& rect, bool morePages)
{
    m_at.purge();
    // The modem's XON that starts the data must reach us as a byte, not be
    // swallowed by the driver's own flow control.
    if (m_flowControl == fcXOFF)
        switchXonXoff(false);
    m_at.pause(kPageStartPauseMs);
    m_at.sendCommand("+FDT");
    bool connected = false;
    if (m_pageNumber == 1) {
        // Some modems report +FDCS only when the parameters change, so a
        // page sent again may go straight to CONNECT.
        const std::string response = m_at.waitForText("+FDCS:", "CONNECT");
        if (response.find("+FDCS:") != std::string::npos) {
            m_curSessionParameters = textAfter(response, "+FDCS:");
            const int vr = fieldNumber(responseField(response, 1)).value_or(1);
            const int br = std::min(fieldNumber(responseField(response, 2)).value_or(5), 5);
            // Scan-time codes above 7 do not exist; the longest time is the
            // safe reading.
            const int st = std::min(fieldNumber(responseField(response, 8)).value_or(7), 7);
            m_faxMode = vr != 0 ? fmFine : fmNormal;
            setMinLineBytes(vr, br, st);
            m_lineBitRate = G3Encoder::bitRate(br);
        } else {
            connected = !response.empty();
        }
    }
    if (!connected)
        connected = m_at.waitForText("CONNECT").find("CONNECT") != std::string::npos;
    if (connected && portOpen() && m_phase == CallPhase::Call)
        m_phase = CallPhase::PageData;
    if (aborted())
        return;
    // No DC2 here: in Class 2 that is the receiving DTE's signal after
    // +FDR. A sending DTE waits for the modem's XON, and a modem takes
    // anything written after CONNECT as page data, in front of the first EOL.
    waitForDataStart();
    if (aborted())
        return;
    if (m_flowControl == fcXOFF)
        switchXonXoff(true);
    encodePage(canvas, rect);
    if (aborted())
        return;
    m_at.rawWrite(kDleEtx);
    if (m_phase == CallPhase::PageData)
        m_phase = CallPhase::Call;
    m_at.waitForText("OK");
    m_at.sendCommand(morePages ? "+FET=0" : "+FET=2");
}

bool TFax::sendPage(const FaxCanvas& canvas, const FaxRect& rect, bool morePages)
{
    Operation op(*this);
    if (!portOpen() || status() != fsWaitingForPage)
        return false;
    setStatus(fsSendingPage);
    int transmissions = 1;
    bool result = true;
    bool givenUp = false;
    for (;;) {
        pageTransmission(canvas, rect, morePages);
        int pageResult = 1;
        try {
            const std::string response = m_at.waitForText("+FPTS:");
            pageResult = fieldNumber(responseField(response, 1)).value_or(1);
            result = true;
        } catch (const EFaxError&) {
            pageResult = 1;
            result = false;
        }
        // Odd: page good (1), good after retrain (3), good with interrupt (5).
        if (pageResult % 2 != 0)
            break;
        if (++transmissions > kMaxTransmissions) {
            reportError("Too many bad pages. Transmission aborted.");
            result = false;
            morePages = false;
            givenUp = true;
            break;
        }
    }
    // An aborted page was not sent, whatever the empty answers suggest.
    if (aborted() || !portOpen())
        return false;
    if (morePages) {
        ++m_pageNumber;
        setStatus(fsWaitingForPage);
        return result;
    }
    if (givenUp) {
        // A refused page leaves the call up for another try: we end it.
        if (leaveCall())
            closePort();
        else
            dropLine();
        if (!aborted())
            setStatus(fsIdle);
        return false;
    }
    return hangUpAndClose();
}

bool TFax::hangUpAndClose()
{
    // The hang-up line itself reports a cause other than 0. Only a cause
    // that is there and 0 says the far end received the page: what a stop
    // or a failure does after it changes nothing to that.
    const std::string hangup = m_at.waitForText("+FHNG:");
    const auto cause = hangupDigits(hangup);
    const bool normalEnd = cause && !cause->empty() && fieldNumber(*cause).value_or(1) == 0;
    m_at.waitForText("OK");
    if (!portOpen())
        return normalEnd;
    m_at.sendCommand(commandText(m_modemResetStr));
    m_at.purge();
    closePort();
    if (!aborted())
        setStatus(fsIdle);
    return normalEnd;
}

void TFax::endCall()
{
    Operation op(*this);
    if (!portOpen())
        return;
    m_at.sendCommand(commandText(m_modemResetStr));
    closePort();
}

void TFax::encodePage(const FaxCanvas& canvas, const FaxRect& rect)
{
    Operation op(*this);
    fireProgress(0);
    if (m_scaleAuto) {
        if (const auto factor = G3Encoder::autoScale(rect, m_faxMode))
            m_scaleFactorX = m_scaleFactorY = *factor;
    }
    G3Encoder::PageOptions options;
    options.scaleX = m_scaleFactorX;
    options.scaleY = m_scaleFactorY;
    options.minLineBytes = m_minLineBytes;
    options.dleDoubling = true;
    // A far end that takes normal lines only gets a page drawn for fine ones
    // at its length, not twice as long; automatic scaling sized it already.
    options.halfHeight = !m_scaleAuto && m_pageMode == fmFine && m_faxMode == fmNormal;
    PageSender out(*this);
    m_encoder.encodePage(canvas, rect, options, out);
}

} // namespace orv
