// SPDX-License-Identifier: MIT
#include "follow/mpris.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace {

// Reads the string in the variant that comes next if it holds one of
// `types`, and skips the variant otherwise.
int ReadVariantString(sd_bus_message* m, std::string_view types,
                      std::optional<std::string>* out) {
  char type;
  const char* contents;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r < 0) return r;
  if (std::strlen(contents) != 1 || types.find(contents[0]) == types.npos)
    return sd_bus_message_skip(m, "v");
  r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents);
  const char* s;
  if (r >= 0) r = sd_bus_message_read_basic(m, contents[0], &s);
  if (r >= 0) *out = s;
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

// Walks the a{sv} that comes next: `read_value` reads or skips the variant
// of each entry, by its key.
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

// Metadata, a{sv} inside the variant that comes next.
int ReadMetadata(sd_bus_message* m, std::optional<TrackKey>* track) {
  char type;
  const char* contents;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r < 0) return r;
  if (std::strcmp(contents, "a{sv}") != 0) return sd_bus_message_skip(m, "v");
  r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "a{sv}");
  if (r < 0) return r;
  std::optional<std::string> url, track_id;
  bool described = false;
  r = ReadDictionary(m, [&](const char* key) {
    if (std::strcmp(key, "mpris:trackid") == 0)
      return ReadVariantString(m, "os", &track_id);
    described = true;
    if (std::strcmp(key, "xesam:url") == 0)
      return ReadVariantString(m, "s", &url);
    return sd_bus_message_skip(m, "v");
  });
  if (r < 0) return r;
  *track = TrackOfMetadata(url.value_or(""), track_id.value_or(""), described);
  return sd_bus_message_exit_container(m);
}

int ReadProperties(sd_bus_message* m, PlayerProperties* properties) {
  return ReadDictionary(m, [&](const char* name) {
    if (std::strcmp(name, "PlaybackStatus") == 0)
      return ReadVariantString(m, "s", &properties->status);
    if (std::strcmp(name, "Metadata") == 0)
      return ReadMetadata(m, &properties->track);
    return sd_bus_message_skip(m, "v");
  });
}

}  // namespace

std::string PlayerNamesMatch() {
  // arg0namespace takes the prefix without its final dot.
  return "type='signal',sender='org.freedesktop.DBus',"
         "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
         "member='NameOwnerChanged',arg0namespace='" +
         std::string(kMprisPrefix.substr(0, kMprisPrefix.size() - 1)) + "'";
}

std::string PlayerPropertiesMatch() {
  return std::string("type='signal',path='") + kMprisPath + "',interface='" +
         kPropertiesInterface + "',member='PropertiesChanged',arg0='" +
         kMprisPlayerInterface + "'";
}

int ReadGetAll(sd_bus_message* m, PlayerProperties* properties) {
  return ReadProperties(m, properties);
}

int ReadPropertiesChanged(sd_bus_message* m, PlayerProperties* properties) {
  int r = sd_bus_message_skip(m, "s");  // the interface, matched already
  if (r >= 0) r = ReadProperties(m, properties);
  if (r < 0) return r;
  // A player may send only the names of what changed; then it is asked. A
  // signal without the list still says what it says.
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s") <= 0) return 0;
  const char* name;
  while ((r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &name)) > 0)
    properties->invalidated |= std::strcmp(name, "PlaybackStatus") == 0 ||
                               std::strcmp(name, "Metadata") == 0;
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}
