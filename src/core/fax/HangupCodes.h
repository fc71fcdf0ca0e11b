#pragma once

#include <optional>
#include <string>

namespace orv {

// The text of a Class 2 hang-up cause (the number after "+FHNG:"); nothing
// for a code the table does not know.
std::optional<std::string> hangupText(int code);

} // namespace orv
