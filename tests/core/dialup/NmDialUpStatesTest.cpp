/*
 * Checks the tables that turn NetworkManager device and VPN states into the dial progress codes,
 * and a failed activation's device and connection reasons into a Remote Access error code with its
 * text.
 */
#include "core/platform/linux/NmDialUpStates.h"

#include <NetworkManager.h>
#include <gtest/gtest.h>

namespace orv::nm {
namespace {

TEST(NmDialUpStates, DeviceAndVpnStepsBecomeTheDialProgressStates)
{
    const struct {
        unsigned nm;
        std::optional<std::uint16_t> ras;
    } devices[] = {
        {NM_DEVICE_STATE_DISCONNECTED, std::nullopt}, {NM_DEVICE_STATE_PREPARE, 0},   {NM_DEVICE_STATE_CONFIG, 2},
        {NM_DEVICE_STATE_NEED_AUTH, 5},               {NM_DEVICE_STATE_IP_CONFIG, 10}, {NM_DEVICE_STATE_IP_CHECK, 18},
        {NM_DEVICE_STATE_SECONDARIES, 4},             {NM_DEVICE_STATE_ACTIVATED, std::nullopt},
        {NM_DEVICE_STATE_FAILED, std::nullopt},
    };
    for (const auto& row : devices)
        EXPECT_EQ(dialStateOfDevice(row.nm), row.ras) << row.nm;
    // VPN steps share the device codes: need-auth is 5 like the device's, and connect is 2 like
    // the device's config step.
    EXPECT_EQ(dialStateOfVpn(NM_VPN_CONNECTION_STATE_PREPARE), 0);
    EXPECT_EQ(dialStateOfVpn(NM_VPN_CONNECTION_STATE_NEED_AUTH), 5);
    EXPECT_EQ(dialStateOfVpn(NM_VPN_CONNECTION_STATE_CONNECT), 2);
    EXPECT_EQ(dialStateOfVpn(NM_VPN_CONNECTION_STATE_IP_CONFIG_GET), 10);
    EXPECT_EQ(dialStateOfVpn(NM_VPN_CONNECTION_STATE_ACTIVATED), std::nullopt);
}

TEST(NmDialUpStates, FailureTakesThePlainRemoteAccessErrorElseTheReasonText)
{
    const struct {
        unsigned device;
        unsigned active;
        DialFailure expected;
    } rows[] = {
        {NM_DEVICE_STATE_REASON_MODEM_BUSY, NM_ACTIVE_CONNECTION_STATE_REASON_DEVICE_DISCONNECTED,
         {676, "The line is busy."}},
        {NM_DEVICE_STATE_REASON_MODEM_NO_CARRIER, 0, {679, "Cannot detect carrier."}},
        {NM_DEVICE_STATE_REASON_MODEM_DIAL_TIMEOUT, 0, {678, "There is no answer."}},
        {NM_DEVICE_STATE_REASON_MODEM_NO_DIAL_TONE, 0, {680, "There is no dialtone."}},
        {NM_DEVICE_STATE_REASON_MODEM_NOT_FOUND, 0, {608, "The device does not exist."}},
        {NM_DEVICE_STATE_REASON_NO_SECRETS, 0,
         {691, "Access denied because username and/or password is invalid on the domain."}},
        // The device says nothing: the connection's reason decides.
        {NM_DEVICE_STATE_REASON_NONE, NM_ACTIVE_CONNECTION_STATE_REASON_LOGIN_FAILED,
         {691, "Access denied because username and/or password is invalid on the domain."}},
        {NM_DEVICE_STATE_REASON_PPP_FAILED, NM_ACTIVE_CONNECTION_STATE_REASON_CONNECT_TIMEOUT,
         {638, "The request has timed out."}},
        // Nothing plainly fits: 635 with NetworkManager's own words.
        {NM_DEVICE_STATE_REASON_PPP_FAILED, NM_ACTIVE_CONNECTION_STATE_REASON_DEVICE_DISCONNECTED,
         {635, "RAS: Erreur inconnue: PPP failed"}},
        {NM_DEVICE_STATE_REASON_NONE, NM_ACTIVE_CONNECTION_STATE_REASON_DEVICE_DISCONNECTED,
         {635, "RAS: Erreur inconnue: The base network connection was interrupted"}},
        {NM_DEVICE_STATE_REASON_UNKNOWN, NM_ACTIVE_CONNECTION_STATE_REASON_UNKNOWN,
         {635, "RAS: Erreur inconnue: Unknown reason"}},
        {999, 0, {635, "RAS: Erreur inconnue: Device state reason 999"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(dialFailure(row.device, row.active), row.expected) << row.device << "/" << row.active;
}

} // namespace
} // namespace orv::nm
