/*
 * Runs libcurl's process-wide set-up a single time, however many threads call, and reports a
 * failure to every caller.
 */
#include "CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace orv {

void initCurlOnce()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    // The stored result is checked on each call, so a failed first attempt throws again instead of
    // being retried.
    if (result != CURLE_OK)
        throw std::runtime_error(std::string("libcurl cannot start: ") + curl_easy_strerror(result));
}

} // namespace orv
