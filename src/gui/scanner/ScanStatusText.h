#pragma once

// The texts the scanner's window and tray show for the engine's state.

#include "core/base/Clock.h"
#include "core/scan/ScanEngine.h"

#include <QString>

namespace orv {

// The status line: "Scanning", "Starting in N min", "Waiting for the
// schedule (next period: <day time>)", "Camera lost, retrying in N s",
// "Paused"... `now`: the local time the status was read at.
QString scanStatusLine(const scan::ScanStatus& status, const LocalDateTime& now);
// "Last detection: 2026-12-16 21:30:05", or "Last detection: none".
QString lastDetectionText(const scan::ScanStatus& status);
// "Pictures stored today: N".
QString picturesTodayText(const scan::ScanStatus& status);
// The local time `after` from `now`: "Monday 08:00".
QString dayTimeAfter(const LocalDateTime& now, std::chrono::milliseconds after);

} // namespace orv
