// SPDX-License-Identifier: MIT
#include "bus/poke.h"

#include <cstring>

#include "text/joined_text.h"

bool SendPoke(sd_bus* bus, const BusAddress& peer, const std::string& text,
              uint64_t timeout_usec, sd_bus_message_handler_t on_answer,
              void* userdata, sd_bus_slot** slot, std::string* err) {
  MessageOwner m;
  int r = sd_bus_message_new_method_call(bus, OutPtr(m), peer.name.c_str(),
                                         peer.path.c_str(), kTopicInterface,
                                         kPokeMethod);
  if (r >= 0) r = sd_bus_message_set_auto_start(m.get(), 0);
  if (r >= 0) r = sd_bus_message_append(m.get(), "ss", "", text.c_str());
  // A fault on this side, not the peer's.
  if (r < 0) {
    JoinText({"the poke could not be made into a D-Bus message: ",
              std::strerror(-r)},
             err);
    return false;
  }
  r = sd_bus_call_async(bus, slot, m.get(), on_answer, userdata, timeout_usec);
  if (r < 0) {
    JoinText({"the poke could not be sent: ", std::strerror(-r)}, err);
    return false;
  }
  return true;
}

void PokeFault(const BusAddress& peer, const sd_bus_error& error,
               std::string* fault) {
  const char* message = error.message ? error.message : "";
  // The bus's answer for a name that lost its owner before the poke came.
  if (sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
      sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
    NoOwnerFault(peer, fault);
  // NoReply comes from the bus when the peer left without answering.
  else if (sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY))
    JoinText({"the peer gave no answer to the poke: ", message}, fault);
  else
    JoinText({"the peer refused the poke: ", error.name, ": ", message}, fault);
}

void NoOwnerFault(const BusAddress& peer, std::string* fault) {
  JoinText({"no program owns ", peer.name, " on the session bus"}, fault);
}
