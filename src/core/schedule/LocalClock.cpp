#include "LocalClock.h"

#include <algorithm>
#include <ctime>

namespace orv {

LocalMoment systemLocalMoment()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return {};
    // tm_sec reaches 60 on a leap second; the last quarter hour still holds it.
    const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return {local.tm_wday + 1, std::clamp(seconds, 0, 86399)};
}

} // namespace orv
