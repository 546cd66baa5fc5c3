// SPDX-License-Identifier: MIT
// Follows the media players on the session bus that speak MPRIS and makes
// one report for each new track any of them starts playing. A local file
// is reported exactly as `quillvane PATH` would report it: by running the
// installed quillvane. A track without one (a stream, a music service, a
// browser's tab) has no file to read, so the line is made here from what
// the player says, by the code quillvane makes its line with, and poked at
// the peer over this program's own connection.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "bus/bus_names.h"
#include "bus/sd_bus_owners.h"
#include "follow/file_url.h"
#include "follow/log.h"
#include "follow/mpris.h"
#include "follow/play_state.h"
#include "follow/reporter.h"
#include "follow/stream_report.h"
#include "text/message_line.h"

namespace {

constexpr char kUsage[] =
    "usage: quillvane-follow [--player NAME] [--local-only] | --version | "
    "--help\n";
constexpr char kHelp[] =
    "Follows the MPRIS media players on the session bus and reports each\n"
    "new track that one of them starts playing: `quillvane PATH` runs on a\n"
    "local file; a stream, a music service's track or a browser's tab is\n"
    "poked at the peer from what the player says of it, once its title has\n"
    "settled. Pause, resume and seek report nothing. A player has at most\n"
    "one report waiting, its newest track, so after a burst of changes the\n"
    "last report is the track it plays. A failed report is logged on\n"
    "standard error with the player and the track, and not retried. Ends\n"
    "on SIGINT or SIGTERM, or when the bus goes away.\n"
    "\n"
    "  --player NAME  follow only the players that own\n"
    "                 org.mpris.MediaPlayer2.NAME or NAME.instance...\n"
    "  --local-only   report local files only\n"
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
  // When the track settles.
  EventSourceOwner settle;
  // The process behind the connection, once the bus has said (0: it
  // could not); a report waits for it, in `Follower::held`.
  SlotOwner pid_question;
  int64_t pid = -1;
  bool report_held = false;
  // The report another connection of the same process has just made: this
  // one announces the same track, and makes it no second time.
  std::string owed;
  std::string last_report;  // the last one it made
};

struct Follower {
  std::string only;  // --player
  bool local_only = false;
  // Declared in the order they are made: each is freed before what it
  // lives on, the players' questions before the bus, the runs' watch before
  // the loop.
  EventOwner event;
  FlushingBusOwner bus;
  std::unique_ptr<Reporter> reporter;
  // By the unique name of the connection, which PropertiesChanged comes
  // from.
  std::map<std::string, Player> players;
  // The players whose reports wait, in the order they came: the first for
  // the bus to say whose connection it is, the rest behind it, so that
  // reports reach the queue in the order their tracks did. One entry per
  // player; each makes its newest track's report when its turn comes.
  std::deque<std::string> held;
};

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

// mpv announces its standard input as file://$PWD/-, and a deleted file
// keeps its URL: neither is a file quillvane could read.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// With --local-only, every track goes as a file did before streams were
// reported: a URL that names no file is logged, a missing file is run and
// fails.
void ReportLocalOnly(const Player& player) {
  const std::string& url = player.state.track().key.url;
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

// Whether a report `what` is one another connection of the same process
// has made just now; the rest of them are told to expect it.
bool MadeByTwin(Follower& f, Player& player, const std::string& what) {
  if (player.pid <= 0) return false;
  if (std::exchange(player.owed, "") == what) return true;
  player.last_report = what;
  for (auto& [name, other] : f.players)
    if (&other != &player && other.pid == player.pid) other.owed = what;
  return false;
}

void MakeReport(Player& player) {
  Follower& f = *player.follower;
  const PlayerTrack& track = player.state.track();
  std::string path, err;
  if (track.from_file &&
      LocalFileFromUrl(track.key.url, IsRegularFile, &path, &err)) {
    if (!MadeByTwin(f, player, path))
      f.reporter->Report(player.unique_name, player.name(), path);
    return;
  }
  std::string line = StreamReportLine(track, player.state.Seconds());
  if (!MadeByTwin(f, player, line))
    f.reporter->Poke(player.unique_name, player.name(), StreamSubject(track),
                     line);
}

// Makes the waiting reports whose players' processes are known, up to
// the first that is not.
void ReportHeld(Follower& f) {
  while (!f.held.empty()) {
    auto it = f.players.find(f.held.front());
    if (it != f.players.end()) {
      if (it->second.pid < 0) return;
      it->second.report_held = false;
      MakeReport(it->second);
    }
    f.held.pop_front();
  }
}

void ReportTrack(Player& player) {
  Follower& f = *player.follower;
  if (f.local_only) return ReportLocalOnly(player);
  // Two connections of one process (VLC) announce each track twice; which
  // is first is only known once the bus has said whose they are.
  if (player.pid < 0 || !f.held.empty()) {
    if (!std::exchange(player.report_held, true))
      f.held.push_back(player.unique_name);
    return;
  }
  MakeReport(player);
}

void Follow(Player& player, PlayState::Next next);

int OnSettled(sd_event_source* /*source*/, uint64_t now, void* userdata) {
  auto& player = *static_cast<Player*>(userdata);
  player.settle.reset();
  Follow(player, player.state.Wake(now));
  return 0;
}

// Does what the state says is next.
void Follow(Player& player, PlayState::Next next) {
  if (next.report) ReportTrack(player);
  if (next.wake_at == 0) {
    player.settle.reset();
    return;
  }
  sd_event* event = player.follower->event.get();
  int r = player.settle
              ? sd_event_source_set_time(player.settle.get(), next.wake_at)
              : sd_event_add_time(event, OutPtr(player.settle), CLOCK_MONOTONIC,
                                  next.wake_at, 0, OnSettled, &player);
  if (r >= 0)
    r = sd_event_source_set_enabled(player.settle.get(), SD_EVENT_ONESHOT);
  if (r < 0)
    Log(MessageLineText(player.name()) +
        ": cannot wait for the track to settle: " + std::strerror(-r));
}

void Apply(Player& player, PlayerProperties& properties) {
  Follower& f = *player.follower;
  if (properties.track) {
    // --local-only takes every track as it took them before there were
    // reports of tracks without a file.
    std::string path, err;
    properties.track->from_file =
        f.local_only || (LocalFileFromUrl(properties.track->key.url,
                                          IsRegularFile, &path, &err) &&
                         IsRegularFile(path));
  }
  uint64_t now = 0;
  sd_event_now(f.event.get(), CLOCK_MONOTONIC, &now);
  Follow(player, player.state.Apply(properties.status, properties.track, now));
}

int OnProcessId(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
  auto& player = *static_cast<Player*>(userdata);
  player.pid_question.reset();
  uint32_t pid = 0;
  // A bus that cannot tell leaves each connection a player of its own.
  if (sd_bus_message_is_method_error(m, nullptr) ||
      sd_bus_message_read(m, "u", &pid) < 0)
    pid = 0;
  player.pid = pid;
  // A twin whose process was known first may have made the report already.
  for (auto& [name, other] : player.follower->players)
    if (pid > 0 && &other != &player && other.pid == player.pid &&
        !other.last_report.empty())
      player.owed = other.last_report;
  ReportHeld(*player.follower);
  return 0;
}

void AskForProcess(Player& player) {
  int r = sd_bus_call_method_async(
      player.follower->bus.get(), OutPtr(player.pid_question), kBusDriver,
      kBusDriverPath, kBusDriver, "GetConnectionUnixProcessID", OnProcessId,
      &player, "s", player.unique_name.c_str());
  if (r < 0) player.pid = 0;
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
  int r = sd_bus_call_method_async(
      player.follower->bus.get(), OutPtr(player.question),
      player.unique_name.c_str(), kMprisPath, kPropertiesInterface, "GetAll",
      OnGetAll, &player, "s", kMprisPlayerInterface);
  if (r < 0)
    Log(MessageLineText(player.name()) +
        ": cannot ask for the player's state: " + std::strerror(-r));
}

void AddName(Follower& f, std::string_view name, const std::string& owner) {
  auto [it, added] = f.players.try_emplace(owner, &f, owner);
  it->second.names.emplace(name);
  if (added) AskForProcess(it->second);
  // The match for PropertiesChanged is in place already, so nothing that
  // changes after this question is missed.
  if (added) AskForState(it->second);
}

void RemoveName(Follower& f, std::string_view name, const std::string& owner) {
  auto it = f.players.find(owner);
  if (it == f.players.end()) return;
  auto& names = it->second.names;
  if (auto n = names.find(std::string(name)); n != names.end()) names.erase(n);
  if (names.empty()) {
    f.reporter->Forget(owner);
    f.players.erase(it);
  }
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
  MessageOwner list;
  int r =
      sd_bus_call_method(f.bus.get(), kBusDriver, kBusDriverPath, kBusDriver,
                         "ListNames", nullptr, OutPtr(list), "");
  char** names = nullptr;
  if (r >= 0) r = sd_bus_message_read_strv(list.get(), &names);
  if (r < 0) return r;
  for (char** p = names; p && *p; ++p) {
    if (std::string_view name = FollowedName(f, *p); !name.empty()) {
      const char* owner;
      MessageOwner reply;
      // A name may be gone again by now; then there is nothing to follow.
      r = sd_bus_call_method(f.bus.get(), kBusDriver, kBusDriverPath,
                             kBusDriver, "GetNameOwner", nullptr, OutPtr(reply),
                             "s", *p);
      if (r >= 0 && sd_bus_message_read(reply.get(), "s", &owner) >= 0)
        AddName(f, name, owner);
    }
    free(*p);
  }
  free(names);
  return 0;
}

// Returns -1 when the follower is to start, else the exit status.
int ReadCommandLine(int argc, char** argv, Follower* f) {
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
      f->only = argv[++i];
      continue;
    }
    if (arg == "--local-only") {
      f->local_only = true;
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
  if (int status = ReadCommandLine(argc, argv, &f); status >= 0) return status;

  // The event loop takes the ends of the runs, and SIGINT and SIGTERM.
  BlockChildSignals();
  int r = sd_event_default(OutPtr(f.event));
  sd_event* event = f.event.get();
  if (r >= 0) r = EndLoopOnSignals(event);
  if (r < 0) return Fail("cannot make an event loop", r);

  r = sd_bus_open_user(OutPtr(f.bus));
  sd_bus* bus = f.bus.get();
  if (r == -ENOMEDIUM) {
    Log(kNoSessionBus);
    return 1;
  }
  if (r < 0) return Fail("cannot reach the D-Bus session bus", r);
  f.reporter = std::make_unique<Reporter>(bus, QuillvaneProgram());
  r = sd_bus_match_signal(bus, nullptr, kLocalInterface, kLocalPath,
                          kLocalInterface, kDisconnected, OnDisconnected, &f);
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
