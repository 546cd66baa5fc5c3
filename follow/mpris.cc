// SPDX-License-Identifier: MIT
#include "follow/mpris.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>

#include "bus/bus_names.h"
#include "bus/dictionary.h"
#include "bus/match_rule.h"

namespace {

// `text` cut to kMaxTextBytes, between two characters: the bus passes on
// valid UTF-8 only.
std::string_view Kept(std::string_view text) {
  if (text.size() <= kMaxTextBytes) return text;
  size_t end = kMaxTextBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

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
  if (r >= 0) *out = Kept(s);
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

// Reads the number in the variant that comes next if it holds one, and
// skips the variant otherwise. MPRIS wants mpris:length as "x" and
// xesam:audioBitrate as "i"; players send other kinds of number too.
int ReadVariantNumber(sd_bus_message* m, int64_t* out) {
  char type;
  const char* contents;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r < 0) return r;
  char kind = std::strlen(contents) == 1 ? contents[0] : '\0';
  if (!kind || std::strchr("nqiuxtd", kind) == nullptr)
    return sd_bus_message_skip(m, "v");
  r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents);
  if (r < 0) return r;
  union {
    int16_t n;
    uint16_t q;
    int32_t i;
    uint32_t u;
    int64_t x;
    uint64_t t;
    double d;
  } v;
  r = sd_bus_message_read_basic(m, kind, &v);
  if (r < 0) return r;
  switch (kind) {
    case 'n':
      *out = v.n;
      break;
    case 'q':
      *out = v.q;
      break;
    case 'i':
      *out = v.i;
      break;
    case 'u':
      *out = v.u;
      break;
    case 'x':
      *out = v.x;
      break;
    case 't':
      *out = v.t > INT64_MAX ? INT64_MAX : static_cast<int64_t>(v.t);
      break;
    default:
      // NaN and the infinities are no figure.
      *out = v.d > 0 && v.d < 9e18 ? static_cast<int64_t>(v.d) : 0;
  }
  return sd_bus_message_exit_container(m);
}

// Reads the double in the variant that comes next if it holds one, and
// skips the variant otherwise.
int ReadVariantDouble(sd_bus_message* m, std::optional<double>* out) {
  char type;
  const char* contents;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r < 0) return r;
  if (std::strcmp(contents, "d") != 0) return sd_bus_message_skip(m, "v");
  double d = 0;
  r = sd_bus_message_read(m, "v", "d", &d);
  if (r >= 0) *out = d;
  return r;
}

// The first artist, from the "as" MPRIS gives or the "s" some players send.
int ReadArtist(sd_bus_message* m, std::string* artist) {
  char type;
  const char* contents;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r < 0) return r;
  if (std::strcmp(contents, "s") == 0) {
    std::optional<std::string> one;
    r = ReadVariantString(m, "s", &one);
    if (r >= 0 && one) *artist = *one;
    return r;
  }
  if (std::strcmp(contents, "as") != 0) return sd_bus_message_skip(m, "v");
  r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "as");
  if (r >= 0) r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s");
  const char* first = nullptr;
  if (r >= 0) r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &first);
  if (r > 0) *artist = Kept(first);
  if (r >= 0) r = sd_bus_message_skip(m, nullptr);
  if (r >= 0) r = sd_bus_message_exit_container(m);
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

// Metadata, a{sv} inside the variant that comes next.
int ReadMetadata(sd_bus_message* m, std::optional<PlayerTrack>* track) {
  char type;
  const char* contents;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r < 0) return r;
  if (std::strcmp(contents, "a{sv}") != 0) return sd_bus_message_skip(m, "v");
  r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "a{sv}");
  if (r < 0) return r;
  std::optional<std::string> url, track_id, title, now_playing, album, art_url;
  PlayerTrack read;
  bool described = false;
  r = ReadDictionary(m, [&](const char* key) {
    if (std::strcmp(key, "mpris:trackid") == 0)
      return ReadVariantString(m, "os", &track_id);
    described = true;
    if (std::strcmp(key, "xesam:url") == 0)
      return ReadVariantString(m, "s", &url);
    if (std::strcmp(key, "xesam:title") == 0)
      return ReadVariantString(m, "s", &title);
    if (std::strcmp(key, "xesam:artist") == 0)
      return ReadArtist(m, &read.tags.artist);
    if (std::strcmp(key, "vlc:nowplaying") == 0)
      return ReadVariantString(m, "s", &now_playing);
    if (std::strcmp(key, "xesam:audioBitrate") == 0)
      return ReadVariantNumber(m, &read.tags.bitrate);
    if (std::strcmp(key, "mpris:length") == 0)
      return ReadVariantNumber(m, &read.tags.length);
    if (std::strcmp(key, "xesam:album") == 0)
      return ReadVariantString(m, "s", &album);
    if (std::strcmp(key, "mpris:artUrl") == 0)
      return ReadVariantString(m, "s", &art_url);
    return sd_bus_message_skip(m, "v");
  });
  if (r < 0) return r;
  read.key =
      TrackOfMetadata(url.value_or(""), track_id.value_or(""), described);
  read.tags.title = title.value_or("");
  read.tags.now_playing = now_playing.value_or("");
  read.tags.album = album.value_or("");
  read.tags.art_url = art_url.value_or("");
  *track = std::move(read);
  return sd_bus_message_exit_container(m);
}

int ReadProperties(sd_bus_message* m, PlayerProperties* properties) {
  return ReadDictionary(m, [&](const char* name) {
    if (std::strcmp(name, "PlaybackStatus") == 0)
      return ReadVariantString(m, "s", &properties->status);
    if (std::strcmp(name, "Metadata") == 0)
      return ReadMetadata(m, &properties->track);
    if (std::strcmp(name, "Rate") == 0)
      return ReadVariantDouble(m, &properties->rate);
    return sd_bus_message_skip(m, "v");
  });
}

}  // namespace

std::string PlayerNamesMatch() {
  // arg0namespace takes the prefix without its final dot.
  return MatchRule(
      {.sender = kBusDriver,
       .path = kBusDriverPath,
       .interface = kBusDriver,
       .member = "NameOwnerChanged",
       .arg0namespace = kMprisPrefix.substr(0, kMprisPrefix.size() - 1)});
}

std::string PlayerPropertiesMatch() {
  return MatchRule({.path = kMprisPath,
                    .interface = kPropertiesInterface,
                    .member = "PropertiesChanged",
                    .arg0 = kMprisPlayerInterface});
}

std::string PlayerSeekedMatch() {
  return MatchRule({.path = kMprisPath,
                    .interface = kMprisPlayerInterface,
                    .member = "Seeked"});
}

int ReadGetAll(sd_bus_message* m, PlayerProperties* properties) {
  return ReadProperties(m, properties);
}

int ReadMetadataAnswer(sd_bus_message* m, PlayerProperties* properties) {
  return ReadMetadata(m, &properties->track);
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
