#pragma once

namespace orv {

// Who asks for the dial-up line before going on line: each caller has its
// own banner, suffix and failure texts in the connection log.
enum class DialUpCaller { Email, Ftp, Version };

} // namespace orv
