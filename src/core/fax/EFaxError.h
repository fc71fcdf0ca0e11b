#pragma once

#include <stdexcept>
#include <string>

namespace orv {

// Raised by the fax component when no error handler is assigned; what() is
// the message shown to the user.
class EFaxError : public std::runtime_error {
public:
    explicit EFaxError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace orv
