/*
 * Translates NetworkManager's device and VPN connection states into the remote-access progress
 * states a dial reports. It also turns device and active-connection failure reasons into
 * remote-access error codes and messages. Each translation is a linear scan over a constexpr table
 * keyed by the NetworkManager value. A state with no row yields no progress state, and a reason
 * with no row yields a generic message carrying its number. dialFailure combines both reason
 * kinds, preferring the device's code, and falls back to kRasUnknown with the most telling reason
 * text when neither row carries a code.
 */
#include "NmDialUpStates.h"

#include "core/platform/DialUpBackend.h"

#include <NetworkManager.h>


namespace orv::nm {

namespace {

// Remote-access progress states the dial reports.
enum : std::uint16_t {
    // Only the progress states named here can be reported; a NetworkManager state with no table
    // row, such as activated or failed, maps to none of them.
    kOpenPort = 0,
    kConnectDevice = 2,
    kAllDevicesConnected = 4,
    kAuthenticate = 5,
    kAuthProject = 10,
    kProjected = 18,
};

// One row pairs a NetworkManager state value (nm) with the remote-access progress state (ras)
// reported for it; device and VPN states share this row type but are looked up in separate tables.
struct StateRow {
    std::uint32_t nm;
    std::uint16_t ras;
};

// Row order does not affect lookup, since findState scans every row and stops at the first match.
constexpr StateRow kDeviceStates[] = {
    {NM_DEVICE_STATE_PREPARE, kOpenPort},
    {NM_DEVICE_STATE_CONFIG, kConnectDevice},
    {NM_DEVICE_STATE_NEED_AUTH, kAuthenticate},
    {NM_DEVICE_STATE_IP_CONFIG, kAuthProject},
    {NM_DEVICE_STATE_IP_CHECK, kProjected},
    {NM_DEVICE_STATE_SECONDARIES, kAllDevicesConnected},
};

// States past IP_CONFIG_GET have no row here, so dialStateOfVpn returns nullopt for them.
constexpr StateRow kVpnStates[] = {
    {NM_VPN_CONNECTION_STATE_PREPARE, kOpenPort},
    {NM_VPN_CONNECTION_STATE_NEED_AUTH, kAuthenticate},
    {NM_VPN_CONNECTION_STATE_CONNECT, kConnectDevice},
    {NM_VPN_CONNECTION_STATE_IP_CONFIG_GET, kAuthProject},
};

// Pairs a NetworkManager reason with a remote-access error code and a message; text points to
// string literals with static storage, so pointers to rows and their text stay valid for the whole
// program.
struct ReasonRow {
    std::uint32_t reason;
    int code; // 0: no remote-access error plainly fits
    const char* text;
};

// Only rows with a nonzero code can decide the error code in dialFailure; the others contribute at
// most their text to the kRasUnknown message.
constexpr ReasonRow kDeviceReasons[] = {
    {NM_DEVICE_STATE_REASON_NONE, 0, "No reason given"},
    {NM_DEVICE_STATE_REASON_UNKNOWN, 0, "Unknown error"},
    {NM_DEVICE_STATE_REASON_NOW_MANAGED, 0, "Device is now managed"},
    {NM_DEVICE_STATE_REASON_NOW_UNMANAGED, 0, "Device is now unmanaged"},
    {NM_DEVICE_STATE_REASON_CONFIG_FAILED, 0, "The device could not be readied for configuration"},
    {NM_DEVICE_STATE_REASON_IP_CONFIG_UNAVAILABLE, 0, "IP configuration could not be reserved"},
    {NM_DEVICE_STATE_REASON_IP_CONFIG_EXPIRED, 0, "The IP configuration is no longer valid"},
    {NM_DEVICE_STATE_REASON_NO_SECRETS, kRasAuthenticationFailure, "Secrets were required, but not provided"},
    {NM_DEVICE_STATE_REASON_SUPPLICANT_DISCONNECT, 0, "802.1X supplicant disconnected"},
    {NM_DEVICE_STATE_REASON_SUPPLICANT_CONFIG_FAILED, 0, "802.1X supplicant configuration failed"},
    {NM_DEVICE_STATE_REASON_SUPPLICANT_FAILED, 0, "802.1X supplicant failed"},
    {NM_DEVICE_STATE_REASON_SUPPLICANT_TIMEOUT, 0, "802.1X supplicant took too long to authenticate"},
    {NM_DEVICE_STATE_REASON_PPP_START_FAILED, 0, "PPP service failed to start"},
    {NM_DEVICE_STATE_REASON_PPP_DISCONNECT, kRasRemoteDisconnection, "PPP service disconnected"},
    {NM_DEVICE_STATE_REASON_PPP_FAILED, 0, "PPP failed"},
    {NM_DEVICE_STATE_REASON_DHCP_START_FAILED, 0, "DHCP client failed to start"},
    {NM_DEVICE_STATE_REASON_DHCP_ERROR, 0, "DHCP client error"},
    {NM_DEVICE_STATE_REASON_DHCP_FAILED, 0, "DHCP client failed"},
    {NM_DEVICE_STATE_REASON_SHARED_START_FAILED, 0, "Shared connection service failed to start"},
    {NM_DEVICE_STATE_REASON_SHARED_FAILED, 0, "Shared connection service failed"},
    {NM_DEVICE_STATE_REASON_AUTOIP_START_FAILED, 0, "AutoIP service failed to start"},
    {NM_DEVICE_STATE_REASON_AUTOIP_ERROR, 0, "AutoIP service error"},
    {NM_DEVICE_STATE_REASON_AUTOIP_FAILED, 0, "AutoIP service failed"},
    {NM_DEVICE_STATE_REASON_MODEM_BUSY, kRasLineBusy, "The line is busy"},
    {NM_DEVICE_STATE_REASON_MODEM_NO_DIAL_TONE, kRasNoDialTone, "No dial tone"},
    {NM_DEVICE_STATE_REASON_MODEM_NO_CARRIER, kRasNoCarrier, "No carrier could be established"},
    {NM_DEVICE_STATE_REASON_MODEM_DIAL_TIMEOUT, kRasNoAnswer, "The dialing request timed out"},
    {NM_DEVICE_STATE_REASON_MODEM_DIAL_FAILED, kRasFromDevice, "The dialing attempt failed"},
    {NM_DEVICE_STATE_REASON_MODEM_INIT_FAILED, kRasDeviceNotReady, "Modem initialization failed"},
    {NM_DEVICE_STATE_REASON_GSM_APN_FAILED, 0, "Failed to select the specified APN"},
    {NM_DEVICE_STATE_REASON_GSM_REGISTRATION_NOT_SEARCHING, 0, "Not searching for networks"},
    {NM_DEVICE_STATE_REASON_GSM_REGISTRATION_DENIED, 0, "Network registration denied"},
    {NM_DEVICE_STATE_REASON_GSM_REGISTRATION_TIMEOUT, 0, "Network registration timed out"},
    {NM_DEVICE_STATE_REASON_GSM_REGISTRATION_FAILED, 0, "Failed to register with the requested network"},
    {NM_DEVICE_STATE_REASON_GSM_PIN_CHECK_FAILED, 0, "PIN check failed"},
    {NM_DEVICE_STATE_REASON_FIRMWARE_MISSING, 0, "Necessary firmware for the device may be missing"},
    {NM_DEVICE_STATE_REASON_REMOVED, 0, "The device was removed"},
    {NM_DEVICE_STATE_REASON_SLEEPING, 0, "NetworkManager went to sleep"},
    {NM_DEVICE_STATE_REASON_CONNECTION_REMOVED, kRasEntryNotFound, "The device's active connection disappeared"},
    {NM_DEVICE_STATE_REASON_USER_REQUESTED, kRasUserDisconnection, "Device disconnected by user or client"},
    {NM_DEVICE_STATE_REASON_CARRIER, kRasNoCarrier, "Carrier/link changed"},
    {NM_DEVICE_STATE_REASON_CONNECTION_ASSUMED, 0, "The device's existing connection was assumed"},
    {NM_DEVICE_STATE_REASON_SUPPLICANT_AVAILABLE, 0, "The supplicant is now available"},
    {NM_DEVICE_STATE_REASON_MODEM_NOT_FOUND, kRasDeviceDoesNotExist, "The modem could not be found"},
    {NM_DEVICE_STATE_REASON_BT_FAILED, 0, "The Bluetooth connection failed or timed out"},
    {NM_DEVICE_STATE_REASON_GSM_SIM_NOT_INSERTED, 0, "GSM Modem's SIM card not inserted"},
    {NM_DEVICE_STATE_REASON_GSM_SIM_PIN_REQUIRED, 0, "GSM Modem's SIM PIN required"},
    {NM_DEVICE_STATE_REASON_GSM_SIM_PUK_REQUIRED, 0, "GSM Modem's SIM PUK required"},
    {NM_DEVICE_STATE_REASON_GSM_SIM_WRONG, 0, "GSM Modem's SIM wrong"},
    {NM_DEVICE_STATE_REASON_INFINIBAND_MODE, 0, "InfiniBand device does not support connected mode"},
    {NM_DEVICE_STATE_REASON_DEPENDENCY_FAILED, 0, "A dependency of the connection failed"},
    {NM_DEVICE_STATE_REASON_BR2684_FAILED, 0, "A problem with the RFC 2684 Ethernet over ADSL bridge"},
    {NM_DEVICE_STATE_REASON_MODEM_MANAGER_UNAVAILABLE, 0, "ModemManager is unavailable"},
    {NM_DEVICE_STATE_REASON_SSID_NOT_FOUND, 0, "The Wi-Fi network could not be found"},
    {NM_DEVICE_STATE_REASON_SECONDARY_CONNECTION_FAILED, 0, "A secondary connection of the base connection failed"},
    {NM_DEVICE_STATE_REASON_DCB_FCOE_FAILED, 0, "DCB or FCoE setup failed"},
    {NM_DEVICE_STATE_REASON_TEAMD_CONTROL_FAILED, 0, "teamd control failed"},
    {NM_DEVICE_STATE_REASON_MODEM_FAILED, kRasPortOrDevice, "Modem failed or no longer available"},
    {NM_DEVICE_STATE_REASON_MODEM_AVAILABLE, 0, "Modem now ready and available"},
    {NM_DEVICE_STATE_REASON_SIM_PIN_INCORRECT, 0, "SIM PIN was incorrect"},
    {NM_DEVICE_STATE_REASON_NEW_ACTIVATION, 0, "New connection activation was enqueued"},
    {NM_DEVICE_STATE_REASON_PARENT_CHANGED, 0, "The device's parent changed"},
    {NM_DEVICE_STATE_REASON_PARENT_MANAGED_CHANGED, 0, "The device parent's management changed"},
    {NM_DEVICE_STATE_REASON_OVSDB_FAILED, 0, "Open vSwitch database connection failed"},
    {NM_DEVICE_STATE_REASON_IP_ADDRESS_DUPLICATE, 0, "A duplicate IP address was detected"},
    {NM_DEVICE_STATE_REASON_IP_METHOD_UNSUPPORTED, 0, "The selected IP method is not supported"},
    {NM_DEVICE_STATE_REASON_SRIOV_CONFIGURATION_FAILED, 0, "Failed to configure SR-IOV parameters"},
    {NM_DEVICE_STATE_REASON_PEER_NOT_FOUND, 0, "The Wi-Fi P2P peer could not be found"},
};

// Consulted after the device reason; the user-disconnect, timeout, secrets and removal rows are
// the ones that carry codes.
constexpr ReasonRow kActiveReasons[] = {
    {NM_ACTIVE_CONNECTION_STATE_REASON_UNKNOWN, 0, "Unknown reason"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_NONE, 0, "No reason given"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_USER_DISCONNECTED, kRasUserDisconnection, "Disconnected by user"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_DEVICE_DISCONNECTED, 0, "The base network connection was interrupted"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_SERVICE_STOPPED, 0, "The VPN service stopped unexpectedly"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_IP_CONFIG_INVALID, 0, "The VPN service returned invalid configuration"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_CONNECT_TIMEOUT, kRasRequestTimeout, "The connection attempt timed out"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_SERVICE_START_TIMEOUT, kRasRequestTimeout,
     "The VPN service did not start in time"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_SERVICE_START_FAILED, 0, "The VPN service failed to start"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_NO_SECRETS, kRasAuthenticationFailure, "No valid secrets"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_LOGIN_FAILED, kRasAuthenticationFailure, "Invalid secrets"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_CONNECTION_REMOVED, kRasEntryNotFound, "The connection was removed"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_DEPENDENCY_FAILED, 0, "Master connection failed"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_DEVICE_REALIZE_FAILED, 0, "Could not create a software link"},
    {NM_ACTIVE_CONNECTION_STATE_REASON_DEVICE_REMOVED, 0, "The device disappeared"},
};

// Returns the first row whose nm matches, so a later duplicate of a value would never be reached;
// N comes from the array reference, keeping the scan inside the table.
template <std::size_t N>
std::optional<std::uint16_t> findState(const StateRow (&rows)[N], std::uint32_t state)
{
    for (const StateRow& row : rows)
        if (row.nm == state)
            return row.ras;
    // An unlisted state is not an error; callers just have no progress step to report.
    return std::nullopt;
}

// Returns a pointer into the static table rather than a copy, so callers read both code and text
// from one lookup; nullptr means the value has no row.
template <std::size_t N>
const ReasonRow* findReason(const ReasonRow (&rows)[N], std::uint32_t reason)
{
    for (const ReasonRow& row : rows)
        if (row.reason == reason)
            return &row;
    return nullptr;
}

// NONE and UNKNOWN say nothing about why a dial failed.
bool tellsWhy(std::uint32_t reason) { return reason > 1; }

} // namespace

// For example, NM_DEVICE_STATE_CONFIG yields kConnectDevice, while NM_DEVICE_STATE_ACTIVATED has
// no row and yields nullopt.
std::optional<std::uint16_t> dialStateOfDevice(std::uint32_t deviceState) { return findState(kDeviceStates, deviceState); }

std::optional<std::uint16_t> dialStateOfVpn(std::uint32_t vpnState) { return findState(kVpnStates, vpnState); }

// The fallback keeps the raw reason number, so an unlisted reason still gives a traceable message:
// 99 becomes "Device state reason 99".
std::string deviceReasonText(std::uint32_t reason)
{
    const ReasonRow* row = findReason(kDeviceReasons, reason);
    return row ? row->text : "Device state reason " + std::to_string(reason);
}

// Same lookup as deviceReasonText but over the active-connection table, with its own prefix so the
// two kinds of unlisted reason can be told apart.
std::string activeReasonText(std::uint32_t reason)
{
    const ReasonRow* row = findReason(kActiveReasons, reason);
    return row ? row->text : "Connection state reason " + std::to_string(reason);
}

// Tries the device row first and the active row second, returning the first with a nonzero code.
// Example: deviceReason MODEM_BUSY gives kRasLineBusy whatever the active reason is; DHCP_FAILED
// has code 0, so an activeReason of CONNECT_TIMEOUT decides kRasRequestTimeout instead. The device
// reason is skipped when tellsWhy rejects it; the active reason is always looked up, but its NONE
// and UNKNOWN rows have code 0 and so never decide the code.
DialFailure dialFailure(std::uint32_t deviceReason, std::uint32_t activeReason)
{
    // The device knows more (busy line, no carrier) than the connection,
    // which mostly says that its device went down.
    for (const ReasonRow* row : {tellsWhy(deviceReason) ? findReason(kDeviceReasons, deviceReason) : nullptr,
                                 findReason(kActiveReasons, activeReason)})
        if (row && row->code != 0)
            return {row->code, dialUpErrorText(row->code)};
    // Reached when neither row has a code. The message comes from the device reason when it tells
    // why, else from the active one: DHCP_FAILED with DEVICE_DISCONNECTED yields kRasUnknown with
    // "DHCP client failed", and a device reason of NONE with SERVICE_STOPPED yields "The VPN
    // service stopped unexpectedly". A device reason with no row still wins here, giving the
    // numbered fallback text.
    return {kRasUnknown, dialUpUnknownErrorText(tellsWhy(deviceReason) ? deviceReasonText(deviceReason)
                                                                        : activeReasonText(activeReason))};
}

} // namespace orv::nm
