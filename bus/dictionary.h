// SPDX-License-Identifier: MIT
// The walk of an a{sv}, the dictionary of named values that D-Bus
// properties come in.
#ifndef QUILLVANE_BUS_DICTIONARY_H_
#define QUILLVANE_BUS_DICTIONARY_H_

#include <systemd/sd-bus.h>

// Walks the a{sv} that comes next in `m`: `read_value(key)` reads or skips
// the variant of each entry, and returns what sd-bus returned for it.
// Negative errno when the message cannot be read.
template <typename ReadValue>
int ReadDictionary(sd_bus_message* m, ReadValue read_value) {
  int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) >
         0) {
    const char* key;
    r = sd_bus_message_read(m, "s", &key);
    if (r >= 0) r = read_value(key);
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

#endif  // QUILLVANE_BUS_DICTIONARY_H_
