// SPDX-License-Identifier: MIT
// Follows the media players on the session bus that speak MPRIS and makes
// one report for each new local track any of them starts playing, exactly
// as `quillvane PATH` would: by running the installed quillvane.
//
// Running quillvane, rather than its run sequence in this process, keeps a
// single code path: the run sequence fills the one process-wide record and
// ends with its process, and the program run here is the very one a
// player's own hook runs, so a report made by the follower is a report made
// by quillvane, messages and exit statuses included. It also keeps this
// loop free while a run waits up to 5 seconds for the peer.
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "follow/file_url.h"
#include "follow/play_state.h"
#include "follow/reporter.h"
#include "run/sd_bus_owners.h"
#include "text/message_line.h"

namespace {

constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr char kPlayerPath[] = "/org/mpris/MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

constexpr char kUsage[] =
    "usage: quillvane-follow [--player NAME] | --version | --help\n";
constexpr char kHelp[] =
    "Follows the MPRIS media players on the session bus and runs\n"
    "`quillvane PATH` once for each new local (file://) track that one of\n"
    "them starts playing. Pause, resume and seek report nothing. A failed\n"
    "report is logged on standard error with the player and the path, and\n"
    "not retried. Ends on SIGINT or SIGTERM, or when the bus goes away.\n"
    "\n"
    "  --player NAME  follow only org.mpris.MediaPlayer2.NAME (and its\n"
    "                 instances, NAME.instance...)\n"
    "  --version      print the version\n"
    "  --help         print this\n";

struct Follower;

struct Player {
  Player(Follower* f, std::string n) : follower(f), name(std::move(n)) {}
  ~Player() { sd_bus_slot_unref(pending); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  Follower* follower;
  std::string name;  // the part after org.mpris.MediaPlayer2.
  PlayState state;
  sd_bus_slot* pending = nullptr;  // an unanswered GetAll
};

struct Follower {
  sd_event* event = nullptr;
  sd_bus* bus = nullptr;
  std::string only;  // --player
  // By the unique name of the connection, which PropertiesChanged comes
  // from; a player that owns more than one MPRIS name is followed once.
  std::map<std::string, Player> players;
  std::unique_ptr<Reporter> reporter;
};

void Log(const std::string& line) {
  std::fprintf(stderr, "quillvane-follow: %s\n", line.c_str());
}

bool IsFollowed(const Follower& f, std::string_view bus_name) {
  if (!bus_name.starts_with(kPlayerPrefix)) return false;
  std::string_view name = bus_name.substr(kPlayerPrefix.size());
  if (name.empty()) return false;
  if (f.only.empty()) return true;
  return name == f.only ||
         (name.starts_with(f.only) && name[f.only.size()] == '.');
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
  if (r >= 0) *out = s;
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

// Track ids that stand for no track at all: MPRIS's own, and the one
// mpv-mpris sends, with PlaybackStatus "Playing", before mpv has loaded its
// first file.
bool IsNoTrack(std::string_view track_id) {
  return track_id == "/org/mpris/MediaPlayer2/TrackList/NoTrack" ||
         track_id == "/noplaylist";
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
  r = ReadDictionary(m, [&](const char* key) {
    if (std::strcmp(key, "xesam:url") == 0)
      return ReadVariantString(m, "s", &url);
    if (std::strcmp(key, "mpris:trackid") == 0)
      return ReadVariantString(m, "os", &track_id);
    return sd_bus_message_skip(m, "v");
  });
  if (r < 0) return r;
  *track = TrackKey{url.value_or(""), track_id.value_or("")};
  if ((*track)->url.empty() && IsNoTrack((*track)->track_id))
    *track = TrackKey{};
  return sd_bus_message_exit_container(m);
}

// The a{sv} of player properties that comes next, as in PropertiesChanged
// and the answer to GetAll.
int ReadProperties(sd_bus_message* m, std::optional<std::string>* status,
                   std::optional<TrackKey>* track) {
  return ReadDictionary(m, [&](const char* name) {
    if (std::strcmp(name, "PlaybackStatus") == 0)
      return ReadVariantString(m, "s", status);
    if (std::strcmp(name, "Metadata") == 0) return ReadMetadata(m, track);
    return sd_bus_message_skip(m, "v");
  });
}

void ReportTrack(Follower& f, const Player& player) {
  const std::string& url = player.state.track().url;
  std::string path, err;
  if (url.empty())
    Log(MessageLineText(player.name) +
        ": the new track has no xesam:url; not reported");
  else if (!LocalPathFromUrl(url, &path, &err))
    Log(MessageLineText(player.name) + ": " + MessageLineText(url) +
        ": not reported: " + err);
  else
    f.reporter->Report(player.name, path);
}

void Apply(Player& player, const std::optional<std::string>& status,
           const std::optional<TrackKey>& track) {
  if (player.state.Apply(status, track)) ReportTrack(*player.follower, player);
}

int OnGetAll(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  auto& player = *static_cast<Player*>(userdata);
  player.pending = sd_bus_slot_unref(player.pending);
  // A player that left before answering, or that has no Player interface,
  // still tells its tracks by PropertiesChanged if it is there at all.
  if (sd_bus_message_is_method_error(m, nullptr)) return 0;
  std::optional<std::string> status;
  std::optional<TrackKey> track;
  if (ReadProperties(m, &status, &track) < 0) {
    Log(MessageLineText(player.name) + ": cannot read the player's properties");
    return 0;
  }
  Apply(player, status, track);
  return 0;
}

void AskForState(Follower& f, const std::string& owner, Player& player) {
  player.pending = sd_bus_slot_unref(player.pending);
  int r = sd_bus_call_method_async(f.bus, &player.pending, owner.c_str(),
                                   kPlayerPath, kPropertiesInterface, "GetAll",
                                   OnGetAll, &player, "s", kPlayerInterface);
  if (r < 0)
    Log(MessageLineText(player.name) +
        ": cannot ask for the player's state: " + std::strerror(-r));
}

void AddPlayer(Follower& f, std::string_view bus_name,
               const std::string& owner) {
  std::string name(bus_name.substr(kPlayerPrefix.size()));
  auto [it, added] = f.players.try_emplace(owner, &f, name);
  // The match for PropertiesChanged is in place already, so nothing that
  // changes after this question is missed.
  if (added) AskForState(f, owner, it->second);
}

void RemovePlayer(Follower& f, std::string_view bus_name,
                  const std::string& owner) {
  auto it = f.players.find(owner);
  if (it != f.players.end() &&
      it->second.name == bus_name.substr(kPlayerPrefix.size()))
    f.players.erase(it);
}

int OnNameOwnerChanged(sd_bus_message* m, void* userdata,
                       sd_bus_error* /*error*/) {
  auto& f = *static_cast<Follower*>(userdata);
  const char *name, *old_owner, *new_owner;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 ||
      !IsFollowed(f, name))
    return 0;
  if (*old_owner) RemovePlayer(f, name, old_owner);
  if (*new_owner) AddPlayer(f, name, new_owner);
  return 0;
}

int OnPropertiesChanged(sd_bus_message* m, void* userdata,
                        sd_bus_error* /*error*/) {
  auto& f = *static_cast<Follower*>(userdata);
  const char* sender = sd_bus_message_get_sender(m);
  auto it = sender ? f.players.find(sender) : f.players.end();
  if (it == f.players.end()) return 0;
  Player& player = it->second;

  std::optional<std::string> status;
  std::optional<TrackKey> track;
  int r = sd_bus_message_skip(m, "s");  // the interface, matched already
  if (r >= 0) r = ReadProperties(m, &status, &track);
  if (r < 0) {
    Log(MessageLineText(player.name) +
        ": cannot read a PropertiesChanged signal");
    return 0;
  }
  Apply(player, status, track);

  // A player may send only the names of what changed; then it is asked.
  char** invalidated = nullptr;
  if (sd_bus_message_read_strv(m, &invalidated) >= 0 && invalidated) {
    bool ask = false;
    for (char** p = invalidated; *p; ++p) {
      ask |= std::strcmp(*p, "PlaybackStatus") == 0 ||
             std::strcmp(*p, "Metadata") == 0;
      free(*p);
    }
    free(invalidated);
    if (ask) AskForState(f, it->first, player);
  }
  return 0;
}

int OnDisconnected(sd_bus_message* /*m*/, void* userdata,
                   sd_bus_error* /*error*/) {
  Log("the session bus went away");
  sd_event_exit(static_cast<Follower*>(userdata)->event, 1);
  return 0;
}

// The players that are there already.
int FindPlayers(Follower& f) {
  BusError error;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(f.bus, "org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "ListNames", error.get(), &reply, "");
  MessageOwner list(reply);
  char** names = nullptr;
  if (r >= 0) r = sd_bus_message_read_strv(list.get(), &names);
  if (r < 0) return r;
  for (char** p = names; p && *p; ++p) {
    if (IsFollowed(f, *p)) {
      const char* owner;
      reply = nullptr;
      // A name may be gone again by now; then there is nothing to follow.
      r = sd_bus_call_method(f.bus, "org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", nullptr, &reply, "s", *p);
      MessageOwner owner_reply(reply);
      if (r >= 0 && sd_bus_message_read(reply, "s", &owner) >= 0)
        AddPlayer(f, *p, owner);
    }
    free(*p);
  }
  free(names);
  return 0;
}

int Fail(const char* what, int r) {
  Log(std::string(what) + ": " + std::strerror(-r));
  return 1;
}

// Returns -1 when the follower is to start, else the exit status.
int ReadCommandLine(int argc, char** argv, std::string* only) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("quillvane-follow %s\n", QUILLVANE_VERSION);
      return 0;
    }
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--player" && i + 1 < argc && *argv[i + 1]) {
      *only = argv[++i];
      continue;
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Follower f;
  if (int status = ReadCommandLine(argc, argv, &f.only); status >= 0)
    return status;

  // The event loop takes the signals and the ends of the runs.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGCHLD);
  sigprocmask(SIG_BLOCK, &signals, nullptr);

  int r = sd_event_default(&f.event);
  if (r < 0) return Fail("cannot make an event loop", r);
  EventOwner event_owner(f.event);
  sd_event_add_signal(f.event, nullptr, SIGINT, nullptr, nullptr);
  sd_event_add_signal(f.event, nullptr, SIGTERM, nullptr, nullptr);
  f.reporter = std::make_unique<Reporter>(f.event, QuillvaneProgram());

  r = sd_bus_open_user(&f.bus);
  if (r == -ENOMEDIUM) {
    Log("no D-Bus session bus (neither DBUS_SESSION_BUS_ADDRESS nor "
        "XDG_RUNTIME_DIR is set)");
    return 1;
  }
  if (r < 0) return Fail("cannot reach the D-Bus session bus", r);
  FlushingBusOwner bus_owner(f.bus);
  r = sd_bus_match_signal(f.bus, nullptr, "org.freedesktop.DBus.Local",
                          "/org/freedesktop/DBus/Local",
                          "org.freedesktop.DBus.Local", "Disconnected",
                          OnDisconnected, &f);
  if (r >= 0)
    r = sd_bus_add_match(
        f.bus, nullptr,
        "type='signal',sender='org.freedesktop.DBus',"
        "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'",
        OnNameOwnerChanged, &f);
  if (r >= 0)
    r = sd_bus_add_match(
        f.bus, nullptr,
        "type='signal',path='/org/mpris/MediaPlayer2',"
        "interface='org.freedesktop.DBus.Properties',"
        "member='PropertiesChanged',arg0='org.mpris.MediaPlayer2.Player'",
        OnPropertiesChanged, &f);
  if (r < 0) return Fail("cannot watch the session bus", r);
  r = FindPlayers(f);
  if (r < 0) return Fail("cannot list the names on the session bus", r);
  r = sd_bus_attach_event(f.bus, f.event, SD_EVENT_PRIORITY_NORMAL);
  if (r < 0) return Fail("cannot attach to the event loop", r);

  r = sd_event_loop(f.event);
  if (r < 0) return Fail("event loop failed", r);
  // Players are dropped before the bus their pending calls are on.
  f.players.clear();
  return r;
}
