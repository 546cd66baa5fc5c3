// SPDX-License-Identifier: MIT
// One poke at the peer over D-Bus, as quillvane and the follower make it:
// the call, its time limit and the words for what went wrong.
#ifndef QUILLVANE_BUS_POKE_H_
#define QUILLVANE_BUS_POKE_H_

#include <cstdint>
#include <string>

#include "bus/bus_names.h"
#include "bus/link_names.h"
#include "bus/sd_bus_owners.h"

inline constexpr uint64_t kAnswerTimeoutUsec =
    static_cast<uint64_t>(kAnswerTimeoutSeconds) * 1'000'000;

// Sends Poke("", `text`) to the peer at `peer`; `on_answer` gets its answer,
// or sd-bus's own error once `timeout_usec` have passed, and *slot holds the
// call until then. The bus refuses the call when nobody owns the name: it
// never starts a program for it. False, with the cause in *err, when the
// poke never left.
bool SendPoke(sd_bus* bus, const BusAddress& peer, const std::string& text,
              uint64_t timeout_usec, sd_bus_message_handler_t on_answer,
              void* userdata, sd_bus_slot** slot, std::string* err);

// What an error answer to a poke means, in the words of the messages.
void PokeFault(const BusAddress& peer, const sd_bus_error& error,
               std::string* fault);

// Why a report cannot reach `peer`: nobody has its name.
void NoOwnerFault(const BusAddress& peer, std::string* fault);

#endif  // QUILLVANE_BUS_POKE_H_
