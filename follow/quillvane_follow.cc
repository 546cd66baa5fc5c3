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
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <optional>
#include <string>
#include <string_view>

#include "bus/option_table.h"
#include "bus/sd_bus_owners.h"
#include "bus/session.h"
#include "follow/follower.h"
#include "follow/log.h"
#include "follow/playback_records.h"
#include "follow/player_names.h"
#include "follow/player_questions.h"
#include "follow/reporter.h"
#include "follow/settle_timers.h"

namespace {

struct Options {
  PlayerFilter players;  // --player, --ignore
  bool local_only = false;
};

// The follower's parts, on one loop and one bus, which outlive them. Each
// is made after what it keeps a pointer to, but for the model, which is
// given the reporter and the timers first: it calls them only from the
// loop, and is freed after them, as a run that ends may still ask it whose
// turn is next.
struct Parts {
  Parts(sd_event* event, sd_bus* bus, const Options& options)
      : follower(&reporter, &timers, options.local_only),
        records(event, bus, &follower),
        reporter(bus, QuillvaneProgram(), &follower),
        timers(event, &follower),
        questions(event, bus, &follower),
        names(bus, options.players, &follower, &questions) {
    follower.TellPlayback(&records);
    reporter.TellLines(&records);
  }

  Follower follower;
  // Before the reporter, which tells it of the lines that have gone, up
  // to a run ended as it is freed.
  PlaybackRecords records;
  Reporter reporter;
  SettleTimers timers;
  PlayerQuestions questions;
  PlayerNames names;
};

constexpr char kHelpHead[] =
    "usage: quillvane-follow [--player NAME] [--ignore NAME]... "
    "[--local-only]\n"
    "       | --version | --help\n"
    "Follows the MPRIS media players on the session bus and reports each\n"
    "new track that one of them starts playing: `quillvane PATH` runs on a\n"
    "local file; a stream, a music service's track or a browser's tab is\n"
    "poked at the peer from what the player says of it, once its title has\n"
    "settled. After each line it sends the peer a record of the player's\n"
    "playback (its name, status, album, position), and again when it\n"
    "pauses, resumes, stops, seeks or leaves; those make no line. A player\n"
    "has at most one report waiting, its newest track, so after a burst of\n"
    "changes the last report is the track it plays. A failed report is\n"
    "logged on standard error with the player and the track, and not\n"
    "retried. Ends on SIGINT or SIGTERM, or when the bus goes away.\n";

const Option<Options> kOptions[] = {
    {"--player", "NAME",
     [](std::string_view v, Options* o, std::string* err) {
       if (v.empty()) *err = "no name";
       o->players.only = v;
       return !v.empty();
     },
     "Options",
     "follow only the players that own\n"
     "org.mpris.MediaPlayer2.NAME or NAME.instance..."},
    {"--ignore", "NAME",
     [](std::string_view v, Options* o, std::string* err) {
       if (v.empty()) *err = "no name";
       o->players.ignore.emplace_back(v);
       return !v.empty();
     },
     "", "never report the players --player NAME would\nfollow; repeatable"},
    {"--local-only", "",
     [](std::string_view, Options* o, std::string*) {
       return o->local_only = true;
     },
     "", "report local files only"},
};

// Returns -1 when the follower is to start, else the exit status.
int ReadCommandLine(int argc, char** argv, Options* options) {
  const ProgramText program = {"quillvane-follow", QUILLVANE_VERSION, kHelpHead,
                               "\nThe rest: quillvane-follow(1).\n"};
  std::string err;
  int status = ReadOptions(argc, argv, program, kOptions, options, &err);
  if (status == 2) Log(err);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = ReadCommandLine(argc, argv, &options); status >= 0)
    return status;
  // Declared in the order they are made: each is freed before what it
  // lives on, the players' questions before the bus, the runs' watch before
  // the loop.
  EventOwner event_owner;
  FlushingBusOwner bus_owner;
  std::optional<Parts> parts;

  // The event loop takes the ends of the runs, and SIGINT and SIGTERM.
  BlockChildSignals();
  std::string err;
  if (!MakeEventLoop(OutPtr(event_owner), &err) ||
      !ConnectToSessionBus(OutPtr(bus_owner), &err)) {
    Log(err);
    return 1;
  }
  sd_event* event = event_owner.get();
  sd_bus* bus = bus_owner.get();
  Parts& p = parts.emplace(event, bus, options);
  int r = p.names.Watch();
  if (r >= 0) r = p.questions.Watch();
  if (r >= 0) r = p.records.Watch();
  if (r < 0) return Fail("cannot watch the session bus", r);
  r = p.names.FindPlayers();
  if (r < 0) return Fail("cannot list the names on the session bus", r);

  int status = RunSession(event, bus, "the session bus went away", &err);
  if (!err.empty()) Log(err);
  return status;
}
