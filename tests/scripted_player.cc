// SPDX-License-Identifier: MIT
// An MPRIS player that does what its standard input says, for what a real
// player cannot be made to do on demand. It owns org.mpris.MediaPlayer2.NAME
// and serves PlaybackStatus and Metadata on /org/mpris/MediaPlayer2; each
// line it reads is one step, answered with "ok" once its signal is out:
//   play URL ID   Metadata becomes URL and track ID, PlaybackStatus Playing
//   meta URL ID   Metadata only
//   tag KEY TEXT  sets title, artist, nowplaying (vlc:nowplaying), bitrate or
//                 length (microseconds) to the rest of the line, and sends
//                 Metadata; an empty TEXT leaves it out again, and a TEXT
//                 of "" makes it the empty text (Firefox's artist)
//   silent KEY TEXT
//                 sets a tag as `tag` does and sends nothing, as VLC changes
//                 a stream's vlc:nowplaying
//   long KEY N    sets a tag to N letters "x", and sends Metadata
//   status S      PlaybackStatus only
//   seek US       the position becomes US microseconds, with a Seeked signal
//   rate R        Rate becomes R
//   burst N URL [URL2]
//                 plays URL1 ... URLN, ids /1 ... /N, one signal each, as
//                 fast as it can; URL is cut at its last ".", where the
//                 number goes; with URL2 the even numbers go into that
//   invalidate N  N signals that name Metadata as changed, without its value
//   garble        a PropertiesChanged whose properties are a{si}
//   own NAME      takes org.mpris.MediaPlayer2.NAME too
//   release NAME  lets go of org.mpris.MediaPlayer2.NAME
//   exit          leave at once, without letting go of the name
//   on 1|2 STEP   STEP with its signals from the first connection only, or
//                 from the twin's, as two players of one process send theirs
//   gets          answers "gets N M": N questions for Metadata alone, and M
//                 for all properties (GetAll), have been answered on its
//                 connections, those that came before this step included
// URL "-" leaves xesam:url out. With --vanish-on-get it reads no steps and
// leaves at once when asked for its properties, before answering; with
// --mute it never answers that question; with --playing=URL it is playing
// URL as track /0 when it takes its name; with --twin=NAME2 a second
// connection of the same process owns org.mpris.MediaPlayer2.NAME2 and sends
// each signal too, as VLC does. It answers Identity "Scripted NAME",
// Position (0 again with each track, as a player starts it, with no
// Seeked) and Rate, but with --bare none of the three; with --mute-get it
// serves them and never answers a Get.
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bus/sd_bus_owners.h"

namespace {

constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kInterface[] = "org.mpris.MediaPlayer2.Player";

struct Player {
  sd_bus* bus = nullptr;
  sd_bus* twin = nullptr;
  sd_event* event = nullptr;
  bool vanish_on_get = false;
  bool mute = false;
  std::string identity;
  int64_t position = 0;  // microseconds
  double rate = 1.0;
  std::string status = "Stopped";
  std::string url = "-";
  std::string track_id = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
  std::map<std::string, std::string> tags;  // by the key of `tag`
  std::string input;
  sd_bus* only = nullptr;  // the one connection that signals, if not both
  int metadata_gets = 0;
  int getalls = 0;
};

// The connections that send the step's signals.
std::vector<sd_bus*> Signalling(const Player& p) {
  if (p.only) return {p.only};
  if (p.twin) return {p.bus, p.twin};
  return {p.bus};
}

int GetStatus(sd_bus*, const char*, const char*, const char*,
              sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& p = *static_cast<Player*>(userdata);
  if (p.vanish_on_get) std::_Exit(0);
  return sd_bus_message_append(reply, "s", p.status.c_str());
}

int GetMetadata(sd_bus* bus, const char*, const char*, const char*,
                sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& p = *static_cast<Player*>(userdata);
  if (p.vanish_on_get) std::_Exit(0);
  // A signal's values come from here too, with no question.
  if (sd_bus_message* question = sd_bus_get_current_message(bus)) {
    p.metadata_gets += sd_bus_message_is_method_call(
        question, "org.freedesktop.DBus.Properties", "Get");
    p.getalls += sd_bus_message_is_method_call(
        question, "org.freedesktop.DBus.Properties", "GetAll");
  }
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r >= 0)
    r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o",
                              p.track_id.c_str());
  if (r >= 0 && p.url != "-")
    r = sd_bus_message_append(reply, "{sv}", "xesam:url", "s", p.url.c_str());
  // Something the follower must pass over.
  if (r >= 0)
    r = sd_bus_message_append(reply, "{sv}", "xesam:album", "s", "Album");
  for (const auto& [key, text] : p.tags) {
    if (r < 0) break;
    if (key == "title")
      r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s",
                                text.c_str());
    else if (key == "artist")
      r = sd_bus_message_append(reply, "{sv}", "xesam:artist", "as", 1,
                                text.c_str());
    else if (key == "nowplaying")
      r = sd_bus_message_append(reply, "{sv}", "vlc:nowplaying", "s",
                                text.c_str());
    else if (key == "bitrate")
      r = sd_bus_message_append(reply, "{sv}", "xesam:audioBitrate", "i",
                                std::atoi(text.c_str()));
    else if (key == "length")
      r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x",
                                static_cast<int64_t>(std::atoll(text.c_str())));
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

int GetPosition(sd_bus*, const char*, const char*, const char*,
                sd_bus_message* reply, void* userdata, sd_bus_error*) {
  return sd_bus_message_append(reply, "x",
                               static_cast<Player*>(userdata)->position);
}

int GetRate(sd_bus*, const char*, const char*, const char*,
            sd_bus_message* reply, void* userdata, sd_bus_error*) {
  return sd_bus_message_append(reply, "d",
                               static_cast<Player*>(userdata)->rate);
}

// What a full player has beside the above.
const sd_bus_vtable kPlaybackVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Position", "x", GetPosition, 0, 0),
    SD_BUS_PROPERTY("Rate", "d", GetRate, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_VTABLE_END,
};

int GetIdentity(sd_bus*, const char*, const char*, const char*,
                sd_bus_message* reply, void* userdata, sd_bus_error*) {
  return sd_bus_message_append(
      reply, "s", static_cast<Player*>(userdata)->identity.c_str());
}

const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Returns once the bus has passed on what was sent: the bus handles a
// connection's messages in order, so when it answers this Ping, the
// signals are with the follower, ahead of anything sent after "ok".
int Passed(Player& p) {
  int r = 0;
  for (sd_bus* bus : Signalling(p))
    if (r >= 0)
      r = sd_bus_call_method(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
          "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, "");
  return r;
}

int Emit(Player& p, const char* first, const char* second = nullptr) {
  int r = 0;
  for (sd_bus* bus : Signalling(p))
    if (r >= 0)
      r = sd_bus_emit_properties_changed(bus, kPath, kInterface, first, second,
                                         nullptr);
  return r < 0 ? r : Passed(p);
}

// Sends a PropertiesChanged signal of the types `types`, with the values
// that follow, as sd_bus_message_append takes them.
template <typename... Values>
int SendChanged(Player& p, const char* types, Values... values) {
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_signal(
      p.bus, &m, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
  MessageOwner signal(m);
  if (r >= 0) r = sd_bus_message_append(m, types, kInterface, values...);
  if (r >= 0) r = sd_bus_send(p.bus, m, nullptr);
  return r;
}

// A filter sees the question before the object does: taking it here
// leaves it unanswered.
int SwallowGetAll(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties",
                                       "GetAll");
}
int SwallowGet(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties",
                                       "Get");
}

std::string FullName(const std::string& name) {
  return "org.mpris.MediaPlayer2." + name;
}

bool Step(Player& p, const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  int r = 0;
  if (verb == "play") {
    words >> p.url >> p.track_id;
    p.status = "Playing";
    p.position = 0;
    r = Emit(p, "PlaybackStatus", "Metadata");
  } else if (verb == "meta") {
    words >> p.url >> p.track_id;
    r = Emit(p, "Metadata");
  } else if (verb == "tag") {
    std::string key, text;
    words >> key;
    std::getline(words >> std::ws, text);
    if (text.empty())
      p.tags.erase(key);
    else
      p.tags[key] = text == "\"\"" ? "" : text;
    r = Emit(p, "Metadata");
  } else if (verb == "silent") {
    std::string key, text;
    words >> key;
    std::getline(words >> std::ws, text);
    p.tags[key] = text;
  } else if (verb == "long") {
    std::string key;
    size_t n = 0;
    words >> key >> n;
    p.tags[key] = std::string(n, 'x');
    r = Emit(p, "Metadata");
  } else if (verb == "on") {
    int which = 0;
    std::string step;
    words >> which;
    std::getline(words >> std::ws, step);
    p.only = which == 1 ? p.bus : p.twin;
    bool done = p.only && Step(p, step);
    p.only = nullptr;
    return done;
  } else if (verb == "gets") {
    for (sd_bus* bus : {p.bus, p.twin})
      while (bus && (r = sd_bus_process(bus, nullptr)) > 0) {
      }
    if (r < 0) return false;
    std::printf("gets %d %d\n", p.metadata_gets, p.getalls);
    std::fflush(stdout);
    return true;
  } else if (verb == "status") {
    words >> p.status;
    r = Emit(p, "PlaybackStatus");
  } else if (verb == "seek") {
    words >> p.position;
    r = sd_bus_emit_signal(p.bus, kPath, kInterface, "Seeked", "x", p.position);
    if (r >= 0) r = Passed(p);
  } else if (verb == "rate") {
    words >> p.rate;
    r = Emit(p, "Rate");
  } else if (verb == "burst") {
    int n = 0;
    std::string odd, even;
    words >> n >> odd >> even;
    if (even.empty()) even = odd;
    p.status = "Playing";
    for (int i = 1; i <= n && r >= 0; ++i) {
      const std::string& url = i % 2 ? odd : even;
      size_t dot = url.rfind('.');
      p.url = url.substr(0, dot) + std::to_string(i) + url.substr(dot);
      p.track_id = "/" + std::to_string(i);
      r = sd_bus_emit_properties_changed(p.bus, kPath, kInterface,
                                         "PlaybackStatus", "Metadata", nullptr);
    }
    if (r >= 0) r = Passed(p);
  } else if (verb == "invalidate") {
    int n = 0;
    words >> n;
    for (int i = 0; i < n && r >= 0; ++i)
      r = SendChanged(p, "sa{sv}as", 0, 1, "Metadata");
    if (r >= 0) r = Passed(p);
  } else if (verb == "garble") {
    r = SendChanged(p, "sa{si}", 1, "PlaybackStatus", 1);
    if (r >= 0) r = Passed(p);
  } else if (verb == "own" || verb == "release") {
    std::string name;
    words >> name;
    r = verb == "own" ? sd_bus_request_name(p.bus, FullName(name).c_str(), 0)
                      : sd_bus_release_name(p.bus, FullName(name).c_str());
  } else if (verb == "exit") {
    std::_Exit(0);
  } else {
    std::fprintf(stderr, "scripted-player: what is \"%s\"?\n", line.c_str());
    return false;
  }
  if (r < 0) return false;
  std::printf("ok\n");
  std::fflush(stdout);
  return true;
}

int OnInput(sd_event_source*, int fd, uint32_t, void* userdata) {
  auto& p = *static_cast<Player*>(userdata);
  char buf[4096];
  ssize_t got = read(fd, buf, sizeof buf);
  if (got <= 0) return sd_event_exit(p.event, 0);
  p.input.append(buf, static_cast<size_t>(got));
  for (size_t nl; (nl = p.input.find('\n')) != std::string::npos;) {
    std::string line = p.input.substr(0, nl);
    p.input.erase(0, nl + 1);
    if (!Step(p, line)) return sd_event_exit(p.event, 1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Player p;
  if (argc < 2) return 2;
  p.vanish_on_get = argc > 2 && std::string_view(argv[2]) == "--vanish-on-get";
  p.mute = argc > 2 && std::string_view(argv[2]) == "--mute";
  if (argc > 2 && std::string_view(argv[2]).starts_with("--playing=")) {
    p.status = "Playing";
    p.url = argv[2] + std::strlen("--playing=");
    p.track_id = "/0";
  }
  std::string twin_name;
  if (argc > 2 && std::string_view(argv[2]).starts_with("--twin="))
    twin_name = FullName(argv[2] + std::strlen("--twin="));
  bool bare = argc > 2 && std::string_view(argv[2]) == "--bare";
  p.identity = std::string("Scripted ") + argv[1];
  std::string name = FullName(argv[1]);
  int r = sd_event_default(&p.event);
  EventOwner event_owner(p.event);
  if (r >= 0) r = sd_bus_open_user(&p.bus);
  FlushingBusOwner bus_owner(p.bus);
  if (r >= 0)
    r = sd_bus_add_object_vtable(p.bus, nullptr, kPath, kInterface, kVtable,
                                 &p);
  if (r >= 0 && !bare)
    r = sd_bus_add_object_vtable(p.bus, nullptr, kPath, kInterface,
                                 kPlaybackVtable, &p);
  if (r >= 0 && !bare)
    r = sd_bus_add_object_vtable(p.bus, nullptr, kPath,
                                 "org.mpris.MediaPlayer2", kRootVtable, &p);
  FlushingBusOwner twin_owner;
  if (r >= 0 && !twin_name.empty()) {
    r = sd_bus_open_user(&p.twin);
    twin_owner.reset(p.twin);
    if (r >= 0)
      r = sd_bus_add_object_vtable(p.twin, nullptr, kPath, kInterface, kVtable,
                                   &p);
    if (r >= 0) r = sd_bus_request_name(p.twin, twin_name.c_str(), 0);
    if (r >= 0) r = sd_bus_attach_event(p.twin, p.event, 0);
  }
  if (r >= 0 && p.mute)
    r = sd_bus_add_filter(p.bus, nullptr, SwallowGetAll, &p);
  if (r >= 0 && argc > 2 && std::string_view(argv[2]) == "--mute-get")
    r = sd_bus_add_filter(p.bus, nullptr, SwallowGet, &p);
  if (r >= 0) r = sd_bus_request_name(p.bus, name.c_str(), 0);
  if (r >= 0) r = sd_bus_attach_event(p.bus, p.event, 0);
  if (r >= 0 && !p.vanish_on_get)
    r = sd_event_add_io(p.event, nullptr, 0, EPOLLIN, OnInput, &p);
  if (r >= 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    r = sd_event_loop(p.event);
  }
  return r == 0 ? 0 : 1;
}
