// SPDX-License-Identifier: MIT
// The reference peer's options and sinks, end to end: the real peer on the
// test's own bus, poked as quillvane pokes it.
#include <string>
#include <vector>

#include "tests/bus_fixture.h"

using namespace std::chrono_literals;

namespace {

class PeerSinks : public BusTest {};

TEST_F(PeerSinks, RefusesABadOptionAtStartNamingTheFault) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--format", "{title} {titel}"},
       "quillvane-peer: --format: unknown field {titel} at character 9\n"},
      {{"--format=[{title}"},
       "quillvane-peer: --format: the group opened at character 1 is not "
       "closed\n"},
      {{"--max-chars", "0"},
       "quillvane-peer: --max-chars: not a number of characters from 1 up\n"},
      {{"--max-chars", "-3"},
       "quillvane-peer: --max-chars: not a number of characters from 1 up\n"},
      {{"--idle-text", "a\nb"},
       "quillvane-peer: --idle-text: not one line of UTF-8 text\n"},
      {{"--status-file="}, "quillvane-peer: --status-file: no path\n"},
      {{"--once=yes"},
       "usage: quillvane-peer [--once] [--format TEMPLATE] [--max-chars N] "
       "[--idle-text TEXT] [--status-file PATH] [--run PROGRAM] [--notify] "
       "[--expire] [--watch] [--as text|waybar|i3blocks|polybar] | "
       "--version\n"},
      {{"--as", "lemonbar", "--watch"},
       "quillvane-peer: --as: not a bar this peer knows\n"},
      {{"--as", "waybar"}, "quillvane-peer: --as: only with --watch\n"},
      {{"--watch", "--notify"},
       "quillvane-peer: --watch: --once, --status-file, --run, --notify and "
       "--expire belong to the peer, not to a listener\n"},
      {{"--expire", "--watch"},
       "quillvane-peer: --watch: --once, --status-file, --run, --notify and "
       "--expire belong to the peer, not to a listener\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {QUILLVANE_PEER_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult run = RunProcess(argv, BusEnv());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(PeerSinks, FormatShowsTheTextOnStandardOutput) {
  auto peer = StartPeer({QUILLVANE_PEER_BIN, "--format",
                         "[{artist} – {title}][{file}] {duration}",
                         "--max-chars", "16"});
  struct Case {
    std::string poked, line;
  } cases[] = {
      {"//Mp3.Msg id3;Song;Band;128;44100;250", "Band – Song 4:10"},
      {"//Mp3.Msg id3;A long song;Band;128;44100;250", "Band – A long s…"},
      {"//Mp3.Msg file;/m/x;y/a.mp3;32;48000;3725", "a.mp3 1:02:05"},
      // A line in neither form is logged and shows only what is not a field.
      {"hello\nworld", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poked);
    ASSERT_TRUE(Poke(c.poked));
    std::string line;
    ASSERT_TRUE(peer->ReadLine(&line, 10s));
    EXPECT_EQ(line, c.line);
  }
  EXPECT_TRUE(peer->WaitForErr(
      "quillvane-peer: a poke in neither report form, kept as text: "
      "hello?world\n",
      10s));
  peer->Signal(SIGTERM);
  EXPECT_EQ(peer->Wait(10s).status, 0);
}

}  // namespace
