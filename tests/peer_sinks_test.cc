// SPDX-License-Identifier: MIT
// The reference peer's options and sinks, end to end: the real peer on the
// test's own bus, poked as quillvane pokes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peer/report_fields.h"
#include "tests/bar_readers.h"
#include "tests/bus_fixture.h"
#include "tests/fixtures.h"

using namespace std::chrono_literals;

namespace {

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Tagged(const std::string& title) {
  return "//Mp3.Msg id3;" + title + ";Band;128;44100;250";
}

class PeerSinks : public BusTest {
 protected:
  // A shell script in the test's folder, for --run.
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    WriteWhole(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  // The lines of a file, none when there is no file.
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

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
      {{"--once=yes"}, "quillvane-peer: --once: takes no value\n"},
      {{"--bogus"},
       "quillvane-peer: --bogus: not an option (quillvane-peer --help lists "
       "them)\n"},
      {{"--format=x", "-x\ny"},
       "quillvane-peer: -x?y: not an option (quillvane-peer --help lists "
       "them)\n"},
      {{"--run"}, "quillvane-peer: --run: no PROGRAM after it\n"},
      {{"--as", "lemonbar", "--watch"},
       "quillvane-peer: --as: not a bar this peer knows (text, waybar, "
       "i3blocks, polybar)\n"},
      {{"--as", "waybar"}, "quillvane-peer: --as: only with --watch\n"},
      {{"--run-on-change"},
       "quillvane-peer: --run-on-change: only with --run\n"},
      {{"--watch", "--notify"},
       "quillvane-peer: --watch: --once, --status-file, --run, --notify, "
       "--expire and --cover-file belong to the peer, not to a listener\n"},
      {{"--expire", "--watch"},
       "quillvane-peer: --watch: --once, --status-file, --run, --notify, "
       "--expire and --cover-file belong to the peer, not to a listener\n"},
      {{"--cover-file", "c.png", "--watch"},
       "quillvane-peer: --watch: --once, --status-file, --run, --notify, "
       "--expire and --cover-file belong to the peer, not to a listener\n"},
      {{"--cover-file"}, "quillvane-peer: --cover-file: no PATH after it\n"},
      {{"--cover-file", ""}, "quillvane-peer: --cover-file: no path\n"},
      {{"--idle-cover", "i.png"},
       "quillvane-peer: --idle-cover and --fetch-covers: only with "
       "--cover-file\n"},
      {{"--fetch-covers"},
       "quillvane-peer: --idle-cover and --fetch-covers: only with "
       "--cover-file\n"},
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

// The sentence the follower and quillvane say too, not sd-bus's errno text
// ("No medium found").
TEST_F(PeerSinks, SaysSoWhenTheEnvironmentNamesNoSessionBus) {
  const std::vector<std::string> no_bus = {"DBUS_SESSION_BUS_ADDRESS=",
                                           "XDG_RUNTIME_DIR="};
  for (const char* role : {"", "--watch"}) {
    SCOPED_TRACE(role);
    std::vector<std::string> argv = {QUILLVANE_PEER_BIN};
    if (*role) argv.push_back(role);
    ProcessResult run = RunProcess(argv, no_bus);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "quillvane-peer: no D-Bus session bus (neither "
              "DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set)\n");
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

TEST_F(PeerSinks, StatusFileIsThereFromTheStartAndNeverReadHalfWritten) {
  const std::string file = dir_ + "/now-playing.txt";
  auto peer =
      StartPeer({QUILLVANE_PEER_BIN, "--status-file", file, "--idle-text",
                 "nothing yet", "--format", "{title} {kbps}"});
  EXPECT_EQ(FileBytes(file), "nothing yet\n");

  // A reader in a loop, as OBS or conky reads, while 1,000 reports arrive.
  constexpr int kReports = 1000;
  std::set<std::string> allowed = {"nothing yet\n"};
  for (int i = 0; i < kReports; ++i)
    allowed.insert("Song " + std::to_string(i) + " 128\n");
  std::atomic<bool> stop = false;
  std::atomic<int> reads = 0;
  std::atomic<bool> saw_bad = false;
  std::string bad;  // read once the reader has ended
  std::thread reader([&] {
    while (!stop) {
      std::string text = FileBytes(file);
      if (!allowed.count(text)) {
        bad = text;
        saw_bad = true;
        return;
      }
      ++reads;
    }
  });
  for (int i = 0; i < kReports && !saw_bad; ++i) {
    ASSERT_TRUE(Poke(Tagged("Song " + std::to_string(i))));
    std::string line;
    ASSERT_TRUE(peer->ReadLine(&line, 10s));
  }
  // The reader gets a turn after the last report too.
  int before = reads;
  WaitUntil([&] { return reads > before || saw_bad; }, 30s);
  stop = true;
  reader.join();
  EXPECT_EQ(bad, "") << "a reader saw a file that was no whole report";
  EXPECT_EQ(FileBytes(file), "Song 999 128\n");

  peer->Signal(SIGTERM);
  EXPECT_EQ(peer->Wait(10s).status, 0);
  // Never removed, and nothing left beside it.
  EXPECT_EQ(FileBytes(file), "Song 999 128\n");
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    files += entry.path().filename().string().find("now-playing") !=
             std::string::npos;
  EXPECT_EQ(files, 1u);
}

TEST_F(PeerSinks, StatusFileTextIsTheDefaultTemplateAndItsLastFolderIsMade) {
  // As in a session without the user unit, which makes the folder.
  const std::string file = dir_ + "/quillvane/now-playing.txt";
  auto peer = StartPeer({QUILLVANE_PEER_BIN, "--status-file", file});
  EXPECT_EQ(FileBytes(file), "\n");
  struct stat folder {};
  ASSERT_EQ(stat((dir_ + "/quillvane").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  ASSERT_TRUE(Poke("//Mp3.Msg id3;T & <b>;A \"q\";1;2;3"));
  EXPECT_EQ(FileBytes(file), "A \"q\" – T & <b>\n");
  ASSERT_TRUE(Poke("//Mp3.Msg file;/m/x;y/a\nb.mp3;1;2;3"));
  EXPECT_EQ(FileBytes(file), "a?b.mp3\n");
  peer->Signal(SIGTERM);
  peer->Wait(10s);

  // Only the last folder is made: a path wrong from its start stays wrong.
  ProcessResult run = RunProcess(
      {QUILLVANE_PEER_BIN, "--status-file", dir_ + "/no/such/folder/status"},
      BusEnv());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quillvane-peer: cannot make a file beside " + dir_ +
                         "/no/such/folder/status: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/no"));
  // A folder there already is taken as it is.
  ASSERT_EQ(mkdir((dir_ + "/open").c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir_ + "/open").c_str(), 0755), 0);
  peer = StartPeer({QUILLVANE_PEER_BIN, "--status-file", dir_ + "/open/s"});
  EXPECT_EQ(FileBytes(dir_ + "/open/s"), "\n");
  ASSERT_EQ(stat((dir_ + "/open").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
  peer->Signal(SIGTERM);
  EXPECT_EQ(peer->Wait(10s).status, 0);
}

// Another user who may write in the folder could replace the file that
// programs read from the peer: such a folder is refused at start.
TEST_F(PeerSinks, StatusFileFolderThatOthersMayWriteInIsRefused) {
  struct Case {
    const char* name;
    mode_t mode;
    const char* refusal;  // after the folder's name; none when taken
  } cases[] = {
      {"open", 0777,
       ": others may write in it (mode 0777) and it has no "
       "sticky bit"},
      {"group", 0770,
       ": others may write in it (mode 0770) and it has no "
       "sticky bit"},
      // As /tmp: each may replace only their own files.
      {"sticky", 01777, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + "/" + c.name;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    const std::vector<std::string> argv = {QUILLVANE_PEER_BIN, "--status-file",
                                           folder + "/s"};
    if (c.refusal) {
      ProcessResult run = RunProcess(argv, BusEnv());
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "quillvane-peer: cannot use the folder " + folder +
                             c.refusal + "\n");
      EXPECT_FALSE(std::filesystem::exists(folder + "/s"));
    } else {
      auto peer = StartPeer(argv);
      EXPECT_EQ(FileBytes(folder + "/s"), "\n");
      EXPECT_EQ(StopPeer(*peer), "");
    }
  }
}

TEST_F(PeerSinks, StatusFileFolderOfAnotherUserIsRefused) {
  const std::string folder = dir_ + "/theirs";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // Only root can give a folder away.
  if (chown(folder.c_str(), 65534, 65534) != 0)
    GTEST_SKIP() << "cannot give a folder to nobody: " << std::strerror(errno);
  ProcessResult run = RunProcess(
      {QUILLVANE_PEER_BIN, "--status-file", folder + "/s"}, BusEnv());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "quillvane-peer: cannot use the folder " + folder +
                         ": it belongs to uid 65534, neither this user nor "
                         "root\n");
  EXPECT_FALSE(std::filesystem::exists(folder + "/s"));
}

TEST_F(PeerSinks, EverySinkKeepsItsBoundWhateverThePokeHolds) {
  const std::string file = dir_ + "/status", out = dir_ + "/run";
  // Each of what a run gets on a line of its own, in one step.
  const std::string record =
      Script("record",
             "printf '%s\\n' \"$1\" \"$QUILLVANE_TITLE\" \"$QUILLVANE_ARTIST\" "
             "\"$QUILLVANE_LINE\" >" +
                 out + ".new && mv " + out + ".new " + out + "\n");
  // Near the most a poke may be, by what it took to send before.
  const std::string title(32 * 1024 * 1024 - 64, 'x');
  const std::string poked = "//Mp3.Msg id3;" + title + ";Band;128;44100;250";
  struct Case {
    std::vector<std::string> max_chars;  // the option, if given
    size_t kept;
  } cases[] = {{{}, kMaxChars}, {{"--max-chars", "12"}, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    std::filesystem::remove(out);
    std::vector<std::string> peer_argv = {QUILLVANE_PEER_BIN,
                                          "--format",
                                          "{title}",
                                          "--status-file",
                                          file,
                                          "--run",
                                          record};
    peer_argv.insert(peer_argv.end(), c.max_chars.begin(), c.max_chars.end());
    auto peer = StartPeer(peer_argv);
    std::unique_ptr<Process> listeners[2];
    const char* bars[] = {"waybar", "i3blocks"};
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> argv = {
          QUILLVANE_PEER_BIN, "--watch", "--as", bars[i],
          "--format",         "{title}"};
      argv.insert(argv.end(), c.max_chars.begin(), c.max_chars.end());
      listeners[i] = std::make_unique<Process>(argv, BusEnv());
      std::string idle;  // the listener has the peer's report: it listens
      ASSERT_TRUE(listeners[i]->ReadLine(&idle, 30s)) << bars[i];
    }
    ASSERT_TRUE(Poke(poked));

    // Compared with == where a failure would print the texts.
    const std::string kept = std::string(c.kept - 1, 'x') + "…";
    std::string line;
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
    EXPECT_TRUE(line == kept) << line.size() << " bytes";
    EXPECT_TRUE(FileBytes(file) == kept + "\n");
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(out); }, 30s));
    std::vector<std::string> run = Lines(out);
    ASSERT_EQ(run.size(), 4u);
    EXPECT_TRUE(run[0] == kept);
    EXPECT_TRUE(run[1] == kept);
    EXPECT_EQ(run[2], "Band");
    EXPECT_TRUE(run[3] == "//Mp3.Msg id3;" + kept + ";Band;128;44100;250");

    std::map<std::string, std::string> object;
    std::string shown;
    ASSERT_TRUE(listeners[0]->ReadLine(&line, 30s));
    // The text and the tooltip's title, each at most 6 bytes a character
    // as Pango's entities and JSON write them.
    EXPECT_LT(line.size(), 2 * 6 * kMaxChars + 256);
    ASSERT_TRUE(bar_readers::ParseObject(line, &object));
    ASSERT_TRUE(bar_readers::PangoText(object["text"], &shown));
    EXPECT_TRUE(shown == kept);
    ASSERT_TRUE(bar_readers::PangoText(object["tooltip"], &shown));
    EXPECT_TRUE(shown == kept + "\nBand\n128 kbit/s · 44100 Hz · 4:10");
    ASSERT_TRUE(listeners[1]->ReadLine(&line, 30s));
    ASSERT_TRUE(bar_readers::ParseObject(line, &object));
    EXPECT_TRUE(object["full_text"] == kept);
    EXPECT_TRUE(object["short_text"] == kept);

    for (auto& listener : listeners) {
      listener->Signal(SIGTERM);
      EXPECT_EQ(listener->Wait(10s).status, 0);
    }
    peer->Signal(SIGTERM);
    EXPECT_EQ(peer->Wait(10s).status, 0);
  }
}

TEST_F(PeerSinks, RunGetsTheExactFieldsOfHostileTitlesWithNoShell) {
  const std::string out = dir_ + "/runs";
  const std::string program =
      Script("record",
             "{ printf '%s|' \"$#\" \"$1\" \"$QUILLVANE_TITLE\" "
             "\"$QUILLVANE_ARTIST\" \"$QUILLVANE_KBPS\" \"$QUILLVANE_HZ\" "
             "\"$QUILLVANE_SECONDS\" \"$QUILLVANE_PATH\" "
             "\"$QUILLVANE_FORM\" \"$QUILLVANE_LINE\"; echo; } >>" +
                 out + "\n[ \"$QUILLVANE_TITLE\" != fail ] || exit 3\n");
  auto peer = StartPeer({QUILLVANE_PEER_BIN, "--run", program, "--format",
                         "{title}", "--idle-text", "unused"});
  struct Case {
    std::string poked, recorded;
  } cases[] = {
      // The title ends at the first ';', and the artist is the rest.
      {"//Mp3.Msg id3;it's \"$(touch " + dir_ +
           "/pwned)\" `id`;x; rm -rf y;1;2;3",
       "1|it's \"$(touch " + dir_ + "/pwned)\" `id`|it's \"$(touch " + dir_ +
           "/pwned)\" `id`|x; rm -rf y|1|2|3||id3|//Mp3.Msg id3;it's "
           "\"$(touch " +
           dir_ + "/pwned)\" `id`;x; rm -rf y;1;2;3|"},
      {Tagged("two\nlines\\n %s $HOME"),
       "1|two?lines\\n %s $HOME|two?lines\\n %s "
       "$HOME|Band|128|44100|250||id3|" +
           Tagged("two?lines\\n %s $HOME") + "|"},
      {"//Mp3.Msg file;/m/;a b/c.mp3;32;48000;3",
       "1||||32|48000|3|/m/;a "
       "b/c.mp3|file|//Mp3.Msg file;/m/;a b/c.mp3;32;48000;3|"},
      {"-n", "1|||||||||-n|"},
      {Tagged("fail"),
       "1|fail|fail|Band|128|44100|250||id3|" + Tagged("fail") + "|"},
  };
  size_t done = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poked);
    ASSERT_TRUE(Poke(c.poked));
    ++done;
    ASSERT_TRUE(WaitUntil([&] { return Lines(out).size() == done; }, 30s));
    EXPECT_EQ(Lines(out).back(), c.recorded);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/pwned"));
  EXPECT_TRUE(peer->WaitForErr(
      "quillvane-peer: " + program + " ended with status 3\n", 10s));
  peer->Signal(SIGTERM);
  EXPECT_EQ(peer->Wait(10s).status, 0);
}

// Opens the FIFO for writing, which works once a reader has it open.
bool Release(const std::string& fifo) {
  int fd = -1;
  if (!WaitUntil(
          [&] {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0 || errno != ENXIO;
          },
          30s))
    return false;
  bool written = fd >= 0 && write(fd, "go\n", 3) == 3;
  if (fd >= 0) close(fd);
  return written;
}

TEST_F(PeerSinks, RunIsOneAtATimeAndTheNewestWaitingReportWins) {
  const std::string out = dir_ + "/runs", fifo = dir_ + "/release";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each run says it started, and waits for the test to let it go. Two at
  // once would find the lock folder taken.
  const std::string program = Script(
      "one-at-a-time", "mkdir " + dir_ + "/lock || echo overlap >>" + out +
                           "\necho \"$1\" >>" + out + "\nread -r _ <" + fifo +
                           "\nrmdir " + dir_ + "/lock\n");
  auto peer =
      StartPeer({QUILLVANE_PEER_BIN, "--run", program, "--format", "{title}"});
  ASSERT_TRUE(Poke(Tagged("first")));
  ASSERT_TRUE(WaitUntil([&] { return Lines(out).size() == 1; }, 30s));
  // The peer takes these while the first run is going.
  for (const char* title : {"second", "third", "fourth"}) {
    ASSERT_TRUE(Poke(Tagged(title)));
    std::string line;
    ASSERT_TRUE(peer->ReadLine(&line, 10s));
  }
  ASSERT_TRUE(Release(fifo));
  ASSERT_TRUE(WaitUntil([&] { return Lines(out).size() == 2; }, 30s));
  ASSERT_TRUE(Release(fifo));
  ASSERT_TRUE(Poke(Tagged("fifth")));
  ASSERT_TRUE(WaitUntil([&] { return Lines(out).size() == 3; }, 30s));
  ASSERT_TRUE(Release(fifo));
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"first", "fourth", "fifth"}));
  peer->Signal(SIGTERM);
  EXPECT_EQ(peer->Wait(10s).status, 0);
}

TEST_F(PeerSinks, RunThatHangsIsEndedAfterTenSecondsWithWhatItStarted) {
  const std::string out = dir_ + "/runs";
  // The program starts a child of its own, and both hang.
  const std::string program =
      Script("hang", "sleep 1000 &\necho \"$1 $!\" >>" + out + "\nwait\n");
  auto peer =
      StartPeer({QUILLVANE_PEER_BIN, "--run", program, "--format", "{title}"});
  ASSERT_TRUE(Poke(Tagged("stuck")));
  ASSERT_TRUE(WaitUntil([&] { return Lines(out).size() == 1; }, 30s));
  // Reports keep coming, and the peer takes each at once.
  for (const char* title : {"a", "b", "latest"}) {
    ASSERT_TRUE(Poke(Tagged(title)));
    std::string line;
    ASSERT_TRUE(peer->ReadLine(&line, 10s));
  }
  EXPECT_TRUE(peer->WaitForErr(
      "quillvane-peer: " + program + " still running after 10 seconds; ended\n",
      30s));
  // The newest report is run next, and the first run's child is gone.
  ASSERT_TRUE(WaitUntil([&] { return Lines(out).size() == 2; }, 30s));
  std::vector<std::string> runs = Lines(out);
  EXPECT_EQ(runs[1].substr(0, 7), "latest ");
  // Gone, or ended and waiting for the peer to reap it.
  auto gone = [](pid_t pid) {
    return kill(pid, 0) != 0 ||
           FileBytes("/proc/" + std::to_string(pid) + "/stat").find(") Z ") !=
               std::string::npos;
  };
  pid_t sleeper = std::stoi(runs[0].substr(runs[0].find(' ') + 1));
  EXPECT_TRUE(WaitUntil([&] { return gone(sleeper); }, 30s));
  // Ending the peer ends the run that is going.
  pid_t second = std::stoi(runs[1].substr(runs[1].find(' ') + 1));
  peer->Signal(SIGTERM);
  ProcessResult end = peer->Wait(10s);
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(WaitUntil([&] { return gone(second); }, 30s));
  // One line for the ended run, none for how it ended.
  EXPECT_EQ(end.err.find("killed"), std::string::npos) << end.err;
}

}  // namespace
