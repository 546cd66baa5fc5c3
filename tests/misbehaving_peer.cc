// SPDX-License-Identifier: MIT
// A peer that owns the name and serves the topic like the reference peer,
// but mistreats every poke: --error answers with an error (whose message is
// the next argument, if there is one), --silent never answers, --exit
// leaves in the middle of the call.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bus/bus_names.h"
#include "bus/link_names.h"
#include "bus/sd_bus_owners.h"

namespace {

enum class Mode { kError, kSilent, kExit };
Mode mode;
const char* error_message = "not now";

int OnPoke(sd_bus_message* m, void*, sd_bus_error* error) {
  switch (mode) {
    case Mode::kError:
      return sd_bus_error_set(error, "dde.Error.Refused", error_message);
    case Mode::kSilent:
      sd_bus_message_ref(m);  // keep the call open, unanswered
      return 1;
    case Mode::kExit:
      std::_Exit(0);
  }
  return 0;
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Poke", "ss", "", OnPoke, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  std::string_view arg = argc > 1 ? argv[1] : "";
  if (arg == "--error")
    mode = Mode::kError;
  else if (arg == "--silent")
    mode = Mode::kSilent;
  else if (arg == "--exit")
    mode = Mode::kExit;
  else
    return 2;
  if (mode == Mode::kError && argc > 2) error_message = argv[2];

  BusAddress address;
  sd_bus* bus = nullptr;
  if (!BusAddressForTopic(kLinkTopic, &address) || sd_bus_open_user(&bus) < 0)
    return 1;
  BusOwner owner(bus);
  if (sd_bus_add_object_vtable(bus, nullptr, address.path.c_str(),
                               kTopicInterface, kVtable, nullptr) < 0 ||
      sd_bus_request_name(bus, address.name.c_str(), 0) < 0)
    return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
