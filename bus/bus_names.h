// SPDX-License-Identifier: MIT
// How a DDE link topic is found on D-Bus: the service "qorlak" is the bus
// name "dde.qorlak", the topic "COMMAND" the object path "/COMMAND", and a
// poke the method Poke(s item, s data) of the interface "dde.Topic". The
// programs take the names from here; the tests that check the wire write
// them out by hand (see link_names.h).
#ifndef QUILLVANE_BUS_BUS_NAMES_H_
#define QUILLVANE_BUS_BUS_NAMES_H_

#include <string>
#include <string_view>

inline constexpr char kTopicInterface[] = "dde.Topic";
inline constexpr char kPokeMethod[] = "Poke";

// The bus's own service: its name is also the name of its interface.
inline constexpr char kBusDriver[] = "org.freedesktop.DBus";
inline constexpr char kBusDriverPath[] = "/org/freedesktop/DBus";
inline constexpr char kPropertiesInterface[] =
    "org.freedesktop.DBus.Properties";

// What every program says when the environment names no session bus:
// quillvane, and the peer, its listener and the follower as they start
// (bus/session.h).
inline constexpr char kNoSessionBus[] =
    "no D-Bus session bus (neither DBUS_SESSION_BUS_ADDRESS nor "
    "XDG_RUNTIME_DIR is set)";

// What they say when the bus the environment names cannot be reached, for
// `cause`: which address was tried and where it came from, as sd-bus finds
// it, DBUS_SESSION_BUS_ADDRESS when set, else $XDG_RUNTIME_DIR/bus. A bus
// socket missing under a runtime folder that is not the session's (a root
// shell, a chroot) is the usual case.
std::string CannotReachSessionBus(std::string_view cause);

struct BusAddress {
  std::string name;  // well-known bus name
  std::string path;  // object path
};

// Maps "service|topic" to its bus address. False when either half is empty
// or holds a character that cannot stand in a bus name or object path.
bool BusAddressForTopic(std::string_view link_topic, BusAddress* address);

#endif  // QUILLVANE_BUS_BUS_NAMES_H_
