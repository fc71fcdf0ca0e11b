#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv::nm {

// What NetworkManager's states and reasons mean for a dial: the
// remote-access state codes and error codes of the dial-up component.

// The dial progress state that a device state stands for, if any
// (preparing → opening the port, config → connecting, ...).
std::optional<std::uint16_t> dialStateOfDevice(std::uint32_t deviceState);
// The same for a VPN connection's own states.
std::optional<std::uint16_t> dialStateOfVpn(std::uint32_t vpnState);

struct DialFailure {
    int code = 0;
    std::string text;
    bool operator==(const DialFailure&) const = default;
};

// Why a dial ended, from the last failure reason of its device and the
// reason its active connection went down: the closest remote-access error
// where one plainly fits, else 635 with NetworkManager's own reason.
DialFailure dialFailure(std::uint32_t deviceReason, std::uint32_t activeReason);

// NetworkManager's reasons in words.
std::string deviceReasonText(std::uint32_t reason);
std::string activeReasonText(std::uint32_t reason);

} // namespace orv::nm
