#include "core/fax/AtCommandLayer.h"

#include "core/fax/HangupCodes.h"
#include "core/fax/ModemResponse.h"

#include <algorithm>
#include <exception>

namespace orv {

namespace {

const char* const kReadError = "Error reading from communications port";
const char* const kWriteError = "Error writing to communications port";
const char* const kGarbage = "The modem sends garbage: no line end in 4096 bytes";

bool hasPrintable(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 32 && c != 127; });
}

} // namespace

void AtCommandLayer::rawWrite(std::string text)
{
    m_host.transmitting(text);
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    if (m_port.write({p, text.size()}) == WriteResult::Failed)
        m_host.reportError(kWriteError);
}

WriteResult AtCommandLayer::writeData(std::span<const std::uint8_t> bytes)
{
    const WriteResult result = m_port.write(bytes);
    if (result == WriteResult::Failed)
        m_host.reportError(kWriteError);
    return result;
}

std::string AtCommandLayer::readLine() { return readLine(true, nullptr); }

std::string AtCommandLayer::readLine(bool report, bool* failed)
{
    std::string line;
    std::size_t count = 0;
    bool cut = false;
    for (;;) {
        std::uint8_t byte = 0;
        const ReadResult r = m_port.read(byte, kByteTimeout);
        if (r == ReadResult::Failed) {
            if (failed)
                *failed = true;
            if (report)
                m_host.reportError(kReadError);
            break;
        }
        if (r == ReadResult::NoByte) {
            // A modem (or a USB adapter's latency timer) that pauses inside
            // a response would otherwise split it into two responses, and a
            // split "CONNECT" is never seen.
            if (hasPrintable(line)) {
                const WaitResult w = m_host.abortSeen() ? WaitResult::Aborted : m_port.waitReadable(kLineRestTimeout);
                if (w == WaitResult::Ready)
                    continue;
                cut = w == WaitResult::Aborted || m_host.abortSeen();
            }
            break;
        }
        if (byte != '\n')
            line += static_cast<char>(byte);
        if (byte == '\r')
            break;
        // Every byte counts, line feeds too: a device sending nothing else
        // must not keep us here.
        if (++count >= kMaxLineBytes) {
            // No answer will come out of it: for the bounded waits that end
            // a call, as good as a port that failed.
            if (failed)
                *failed = true;
            if (report)
                m_host.reportError(kGarbage);
            break;
        }
        // A stream that never pauses never reaches the waits that look for
        // an abort.
        if (m_host.abortSeen()) {
            cut = true;
            break;
        }
    }
    if (!line.empty()) {
        std::string copy = line;
        m_host.received(copy);
    }
    // What an abort cut short is no answer: "+FC" of "+FCON" or "+FHNG:1"
    // of "+FHNG:10" would read as one.
    if (cut)
        return {};
    checkHangup(line, report);
    return line;
}

void AtCommandLayer::checkHangup(const std::string& line, bool report)
{
    const auto digits = hangupDigits(line);
    if (!digits)
        return;
    const int code = fieldNumber(*digits).value_or(0);
    m_host.hangupSeen(code);
    if (code == 0 || !report)
        return;
    m_host.reportError("Modem hangup: " + hangupText(code).value_or("Error " + *digits));
}

void AtCommandLayer::sendCommand(const std::string& command)
{
    const std::string full = "AT" + command;
    purge();
    rawWrite(full + "\r");
    pause(kEchoPauseMs);
    for (int i = 0; i < kEchoReads; ++i) {
        if (readLine().starts_with(full))
            return;
        if (m_host.yieldAborted())
            return;
        waitData(kEchoPauseMs);
    }
    m_host.reportError("Timeout waiting for command echo: " + full);
}

std::string AtCommandLayer::waitResponse(int count, std::uint32_t pauseMs)
{
    // After an abort the port is gone: nothing to read, nothing to report.
    if (m_host.yieldAborted())
        return {};
    for (int i = 0; i < count; ++i) {
        std::string text = printableText(readLine());
        if (!text.empty())
            return text;
        if (m_host.yieldAborted())
            return {};
        waitData(pauseMs);
    }
    m_host.reportError("No response from modem");
    return {};
}

std::string AtCommandLayer::waitForText(const std::string& text, const std::string& orText)
{
    try {
        for (int other = 0; other <= kMaxOtherResponses; ++other) {
            std::string response = waitResponse();
            if (response.empty() || response.find(text) != std::string::npos
                || (!orText.empty() && response.find(orText) != std::string::npos))
                return response;
        }
        // A modem that keeps talking without ever giving the answer.
    } catch (const std::exception&) {
    }
    m_host.reportError("Error waiting for " + text + " response");
    return {};
}

bool AtCommandLayer::writeWithin(std::string text, std::chrono::milliseconds limit)
{
    m_host.transmitting(text);
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    return m_port.writeWithin({p, text.size()}, limit) == WriteResult::Written;
}

bool AtCommandLayer::awaitLine(const std::function<bool(const std::string&)>& accept, std::uint32_t ms)
{
    const auto end = m_clock.steady() + std::chrono::milliseconds(ms);
    for (;;) {
        bool failed = false;
        const std::string text = printableText(readLine(false, &failed));
        if (failed)
            return false;
        if (!text.empty() && accept(text))
            return true;
        const auto now = m_clock.steady();
        if (now >= end)
            return false;
        if (!text.empty())
            continue;
        bool interrupted = false;
        m_clock.sleep(end - now, [&](std::chrono::milliseconds d) {
            const WaitResult r = m_port.waitReadable(d);
            interrupted = r == WaitResult::Aborted;
            return r != WaitResult::TimedOut;
        });
        // A second stop request while the call is being ended: no more
        // waiting for the modem.
        if (interrupted)
            return false;
    }
}

void AtCommandLayer::pause(std::uint32_t ms)
{
    if (m_host.abortSeen())
        return;
    const std::chrono::milliseconds total(ms);
    const auto start = m_clock.steady();
    for (;;) {
        const auto elapsed = m_clock.steady() - start;
        if (elapsed >= total)
            return;
        const bool woken = m_clock.sleep(total - elapsed, [this](std::chrono::milliseconds d) {
            return m_port.waitAbort(d) == WaitResult::Aborted;
        });
        if (woken)
            return;
    }
}

bool AtCommandLayer::waitData(std::uint32_t ms)
{
    if (m_host.abortSeen())
        return true;
    return m_clock.sleep(std::chrono::milliseconds(ms), [this](std::chrono::milliseconds d) { return m_port.waitReadable(d) != WaitResult::TimedOut; });
}

} // namespace orv
