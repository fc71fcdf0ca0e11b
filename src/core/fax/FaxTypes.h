#pragma once

// Enumerations of the fax component. Their order fixes the numeric values
// that settings and the fax job's progress codes rely on.

namespace orv {

enum TFaxDevice : int {
    fdCOM1, fdCOM2, fdCOM3, fdCOM4, fdCOM5, fdCOM6, fdCOM7, fdCOM8, fdCOM9, fdCOM10
};

enum TFlowControl : int { fcNone, fcCTS, fcDSR, fcXOFF };

enum TDialType : int { dtTone, dtPulse };

enum TFaxMode : int { fmNormal, fmFine };

enum TFaxStatus : int {
    fsIdle,
    fsDeviceOpen,
    fsDeviceClose,
    fsModemSetup,
    fsDialling,
    fsWaitingForConnect,
    fsWaitingForPage,
    fsSendingPage,
    fsAborted,
    fsError
};

} // namespace orv
