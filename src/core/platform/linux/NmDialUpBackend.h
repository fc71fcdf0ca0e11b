#pragma once

#include "core/platform/DialUpBackend.h"

#include <chrono>
#include <memory>
#include <string>

namespace orv {

// NetworkManager as the phone book: its saved connections of the kinds a
// user brings up on demand (gsm, cdma, pppoe, bluetooth DUN, adsl, vpn,
// wireguard), named by their ids.
//
// libnm runs on a thread of the backend's own, with a GLib main context of
// its own, so the owner's event loop needs no GLib and never runs libnm's
// callbacks; the owner reads snapshots and gets the listener's reports.
//
// busAddress: the D-Bus address of the system bus, empty for the usual one
// (DBUS_SYSTEM_BUS_ADDRESS, else the system socket). The constructor waits
// at most startWait for NetworkManager's first answer; a later answer
// arrives as a change of the entries.
std::unique_ptr<DialUpBackend> createNetworkManagerBackend(
    const std::string& busAddress = {}, std::chrono::milliseconds startWait = std::chrono::milliseconds(1000));

} // namespace orv
