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
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "follow/file_url.h"
#include "follow/mpris.h"
#include "follow/play_state.h"
#include "follow/reporter.h"
#include "run/bus_names.h"
#include "run/sd_bus_owners.h"
#include "text/message_line.h"

namespace {

constexpr char kUsage[] =
    "usage: quillvane-follow [--player NAME] | --version | --help\n";
constexpr char kHelp[] =
    "Follows the MPRIS media players on the session bus and runs\n"
    "`quillvane PATH` once for each new local (file://) track that one of\n"
    "them starts playing. Pause, resume and seek report nothing. A player\n"
    "has at most one report waiting, its newest track, so after a burst of\n"
    "changes the last report is the track it plays. A failed report is\n"
    "logged on standard error with the player and the path, and not\n"
    "retried. Ends on SIGINT or SIGTERM, or when the bus goes away.\n"
    "\n"
    "  --player NAME  follow only the players that own\n"
    "                 org.mpris.MediaPlayer2.NAME or NAME.instance...\n"
    "  --version      print the version\n"
    "  --help         print this\n";

struct Follower;

// One connection on the bus that owns one or more MPRIS names: a player
// may own several (mpv-mpris takes NAME.instancePID beside NAME), and it
// is followed while it owns any of them.
struct Player {
  Player(Follower* f, std::string u) : follower(f), unique_name(std::move(u)) {}

  // For the log: the first of its names, the shortest where one is the
  // other's prefix.
  const std::string& name() const { return *names.begin(); }

  Follower* follower;
  std::string unique_name;
  std::set<std::string> names;  // each the part after kMprisPrefix
  PlayState state;
  // The one GetAll that may be outstanding, and whether a new need came
  // while it was: its answer may predate that change, so one more question
  // follows it.
  SlotOwner question;
  bool ask_again = false;
};

struct Follower {
  std::string only;  // --player
  // Declared in the order they are made: each is freed before what it
  // lives on, the players' questions before the bus, the runs' watch before
  // the loop.
  EventOwner event;
  FlushingBusOwner bus;
  std::unique_ptr<Reporter> reporter;
  // By the unique name of the connection, which PropertiesChanged comes
  // from.
  std::map<std::string, Player> players;
};

void Log(const std::string& line) {
  std::fprintf(stderr, "quillvane-follow: %s\n", line.c_str());
}

// The part of a followed MPRIS name after the prefix, or "" for a name
// that is not followed.
std::string_view FollowedName(const Follower& f, std::string_view bus_name) {
  if (!bus_name.starts_with(kMprisPrefix)) return "";
  std::string_view name = bus_name.substr(kMprisPrefix.size());
  if (f.only.empty() || name == f.only ||
      (name.starts_with(f.only) && name[f.only.size()] == '.'))
    return name;
  return "";
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void ReportTrack(const Player& player) {
  const std::string& url = player.state.track().url;
  std::string path, err;
  if (url.empty())
    Log(MessageLineText(player.name()) +
        ": the new track has no xesam:url; not reported");
  else if (!LocalFileFromUrl(url, Exists, &path, &err))
    Log(MessageLineText(player.name()) + ": " + MessageLineText(url) +
        ": not reported: " + err);
  else
    player.follower->reporter->Report(player.unique_name, player.name(), path);
}

void Apply(Player& player, const PlayerProperties& properties) {
  if (player.state.Apply(properties.status, properties.track))
    ReportTrack(player);
}

void AskForState(Player& player);

// Whether an error answer means only that the player does not serve the
// Player interface on its object, or not yet: Audacious takes its name a
// moment before it serves the object. That is no failure to log.
bool IsNotServedYet(const sd_bus_error& e) {
  for (const char* name :
       {SD_BUS_ERROR_UNKNOWN_OBJECT, SD_BUS_ERROR_UNKNOWN_INTERFACE,
        SD_BUS_ERROR_UNKNOWN_METHOD})
    if (sd_bus_error_has_name(&e, name)) return true;
  return false;
}

int OnGetAll(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  auto& player = *static_cast<Player*>(userdata);
  player.question.reset();
  bool again = std::exchange(player.ask_again, false);
  // A player that left before answering is gone from the table by now,
  // and with it this question. One that does not answer, or cannot, still
  // tells its tracks by PropertiesChanged: it is not asked again for the
  // need that came meanwhile.
  if (const sd_bus_error* e = sd_bus_message_get_error(m)) {
    if (!IsNotServedYet(*e))
      Log(MessageLineText(player.name()) +
          ": no answer to the question for its state: " +
          MessageLineText(e->message ? e->message : e->name));
    return 0;
  }
  PlayerProperties properties;
  if (ReadGetAll(m, &properties) < 0)
    Log(MessageLineText(player.name()) +
        ": cannot read the player's properties");
  else
    Apply(player, properties);
  if (again) AskForState(player);
  return 0;
}

void AskForState(Player& player) {
  if (player.question) {
    player.ask_again = true;
    return;
  }
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_call_method_async(player.follower->bus.get(), &slot,
                                   player.unique_name.c_str(), kMprisPath,
                                   kPropertiesInterface, "GetAll", OnGetAll,
                                   &player, "s", kMprisPlayerInterface);
  player.question.reset(slot);
  if (r < 0)
    Log(MessageLineText(player.name()) +
        ": cannot ask for the player's state: " + std::strerror(-r));
}

void AddName(Follower& f, std::string_view name, const std::string& owner) {
  auto [it, added] = f.players.try_emplace(owner, &f, owner);
  it->second.names.emplace(name);
  // The match for PropertiesChanged is in place already, so nothing that
  // changes after this question is missed.
  if (added) AskForState(it->second);
}

void RemoveName(Follower& f, std::string_view name, const std::string& owner) {
  auto it = f.players.find(owner);
  if (it == f.players.end()) return;
  auto& names = it->second.names;
  if (auto n = names.find(std::string(name)); n != names.end()) names.erase(n);
  if (names.empty()) f.players.erase(it);
}

int OnNameOwnerChanged(sd_bus_message* m, void* userdata,
                       sd_bus_error* /*error*/) {
  auto& f = *static_cast<Follower*>(userdata);
  const char *bus_name, *old_owner, *new_owner;
  if (sd_bus_message_read(m, "sss", &bus_name, &old_owner, &new_owner) < 0)
    return 0;
  std::string_view name = FollowedName(f, bus_name);
  if (name.empty()) return 0;
  if (*old_owner) RemoveName(f, name, old_owner);
  if (*new_owner) AddName(f, name, new_owner);
  return 0;
}

int OnPropertiesChanged(sd_bus_message* m, void* userdata,
                        sd_bus_error* /*error*/) {
  auto& f = *static_cast<Follower*>(userdata);
  const char* sender = sd_bus_message_get_sender(m);
  auto it = sender ? f.players.find(sender) : f.players.end();
  if (it == f.players.end()) return 0;
  Player& player = it->second;

  PlayerProperties properties;
  if (ReadPropertiesChanged(m, &properties) < 0) {
    Log(MessageLineText(player.name()) +
        ": cannot read a PropertiesChanged signal");
    return 0;
  }
  Apply(player, properties);
  if (properties.invalidated) AskForState(player);
  return 0;
}

int OnDisconnected(sd_bus_message* /*m*/, void* userdata,
                   sd_bus_error* /*error*/) {
  Log("the session bus went away");
  sd_event_exit(static_cast<Follower*>(userdata)->event.get(), 1);
  return 0;
}

// The players that are there already.
int FindPlayers(Follower& f) {
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(f.bus.get(), "org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "ListNames", nullptr, &reply, "");
  MessageOwner list(reply);
  char** names = nullptr;
  if (r >= 0) r = sd_bus_message_read_strv(list.get(), &names);
  if (r < 0) return r;
  for (char** p = names; p && *p; ++p) {
    if (std::string_view name = FollowedName(f, *p); !name.empty()) {
      const char* owner;
      reply = nullptr;
      // A name may be gone again by now; then there is nothing to follow.
      r = sd_bus_call_method(f.bus.get(), "org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", nullptr, &reply, "s", *p);
      MessageOwner owner_reply(reply);
      if (r >= 0 && sd_bus_message_read(reply, "s", &owner) >= 0)
        AddName(f, name, owner);
    }
    free(*p);
  }
  free(names);
  return 0;
}

// Logs why the follower cannot go on; the owners free what was made.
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

  // The event loop takes the ends of the runs, and SIGINT and SIGTERM.
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, nullptr);
  sd_event* event = nullptr;
  int r = sd_event_default(&event);
  f.event.reset(event);
  if (r >= 0) r = sd_event_set_signal_exit(event, true);
  if (r < 0) return Fail("cannot make an event loop", r);
  f.reporter = std::make_unique<Reporter>(event, QuillvaneProgram());

  sd_bus* bus = nullptr;
  r = sd_bus_open_user(&bus);
  f.bus.reset(bus);
  if (r == -ENOMEDIUM) {
    Log(kNoSessionBus);
    return 1;
  }
  if (r < 0) return Fail("cannot reach the D-Bus session bus", r);
  r = sd_bus_match_signal(
      bus, nullptr, "org.freedesktop.DBus.Local", "/org/freedesktop/DBus/Local",
      "org.freedesktop.DBus.Local", "Disconnected", OnDisconnected, &f);
  if (r >= 0)
    r = sd_bus_add_match(bus, nullptr, PlayerNamesMatch().c_str(),
                         OnNameOwnerChanged, &f);
  if (r >= 0)
    r = sd_bus_add_match(bus, nullptr, PlayerPropertiesMatch().c_str(),
                         OnPropertiesChanged, &f);
  if (r < 0) return Fail("cannot watch the session bus", r);
  r = FindPlayers(f);
  if (r < 0) return Fail("cannot list the names on the session bus", r);
  r = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL);
  if (r < 0) return Fail("cannot attach to the event loop", r);

  r = sd_event_loop(event);
  if (r < 0) return Fail("event loop failed", r);
  return r;
}
