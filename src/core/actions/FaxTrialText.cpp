/*
 * Turns fax progress codes and their values into the status text shown after a trial, and copies
 * the stored fax settings onto a TFax component, replacing out-of-range settings with defaults.
 */
#include "FaxTrialText.h"

#include "core/actions/TFaxThread.h"
#include "core/fax/TFax.h"
#include "core/settings/Settings.h"
#include "core/worker/LogDate.h"

#include <algorithm>
#include <cstdio>

namespace orv {

namespace {

// The settings' order of the flow-control list is not the component's.
constexpr TFlowControl kFlowBySetting[] = {fcNone, fcCTS, fcXOFF, fcDSR};
constexpr int kScaleByQuality[] = {1, 2, 3};

} // namespace

std::string faxProgressText(int code, std::intptr_t value)
{
    switch (code) {
    case kFaxReady: return "Fax ready";
    case kFaxDeviceOpen: return "Device open";
    case kFaxDeviceClose: return "Device close";
    case kFaxModemSetup: return "Modem setup...";
    case kFaxDialling: return "Dialling...";
    case kFaxWaitingForConnect: return "Wainting for connect...";
    case kFaxWaitingForPage: return "Wainting for page...";
    case kFaxSendingPage: return "Sending page...";
    case kFaxPageSent: return "Sending page " + std::to_string(value) + "%";
    case kFaxAborted: return "Aborted";
    case kFaxError: return "Error";
    case kFaxPreparing: {
        char text[32];
        // The value packs two 16-bit fields printed low first; e.g. 0x00190032 gives low 50 and
        // high 25, "50.25".
        std::snprintf(text, sizeof text, "%d.%02d", static_cast<int>(value & 0xFFFF),
                      static_cast<int>((value >> 16) & 0xFFFF));
        return "Prepare page " + std::string(text) + "%";
    }
    case kFaxRetryWait: {
        // The value is in milliseconds, with a negative one taken as 0; e.g. 3 725 000 ms is 3725
        // s, shown as 1 h 2 min 5 s. Hours wrap at 24.
        const long long seconds = std::max<long long>(0, value) / 1000;
        return "Reattempt in " + formatUserTime(static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60),
                                                static_cast<int>(seconds % 60));
    }
    case kFaxOtherStatus: return "Unknow";
    default: return "";
    }
}

void applyFaxSettings(const FaxSettings& s, TFax& fax)
{
    // Ports outside 0..9 are clamped to the nearest end.
    fax.setFaxDevice(static_cast<TFaxDevice>(fdCOM1 + std::clamp(s.port, 0, 9)));
    fax.setDeviceName(s.device);
    fax.setDialType(s.dialType == 0 ? dtTone : dtPulse);
    // A flow setting outside 0..3 falls back to CTS; quality below falls back to scale 2 the same
    // way.
    fax.setFlowControl(s.flow >= 0 && s.flow <= 3 ? kFlowBySetting[s.flow] : fcCTS);
    if (!s.init.empty())
        fax.setModemInitStr(s.init);
    const int scale = s.quality >= 0 && s.quality < 3 ? kScaleByQuality[s.quality] : 2;
    fax.setScaleFactorX(scale);
    fax.setScaleFactorY(scale);
    fax.setFaxIdentification(leftChars(s.ident, 16));
    fax.setFaxMode(fmFine);
    fax.setModemResetStr("Z");
    fax.setScaleAuto(false);
}

} // namespace orv
