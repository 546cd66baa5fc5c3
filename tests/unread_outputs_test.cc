// SPDX-License-Identifier: MIT
// The real peer with standard output and standard error that nobody reads,
// and with a --run program that floods them: every poke is still answered,
// the peer's memory stays put, and once the outputs are read again each
// says how many lines it dropped.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bus_fixture.h"

using namespace std::chrono_literals;

namespace {

// Far beyond any answer the peer gives, and far short of the bus's own
// 25 seconds: a peer stuck on its output never answers at all.
constexpr auto kAnswerLimit = 5s;

// What the peer's memory may grow by while its outputs are full. Every
// line the pokes make, kept, would be more than a MiB.
constexpr long kSteadyGrowthKiB = 256;

std::string Tagged(const std::string& title) {
  return "//Mp3.Msg id3;" + title + ";Band;128;44100;250";
}

// The resident memory of process `pid`, in KiB, or -1.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return -1;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How many lines of `log` say that `output` dropped some lines.
size_t DropNotes(const std::string& log, const std::string& output) {
  const std::string head = "quillvane-peer: " + output + " was full: ";
  size_t notes = 0;
  std::stringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(head)) continue;
    std::string rest = line.substr(head.size());
    size_t digits = rest.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos &&
        (rest.substr(digits) == " lines dropped" ||
         rest.substr(digits) == " line dropped"))
      ++notes;
  }
  return notes;
}

class UnreadOutputs : public BusTest {
 protected:
  // Starts the peer with `args`. AddressSanitizer keeps freed memory aside
  // for a while, which would show as growth that is not the peer's.
  std::unique_ptr<Process> Start(std::vector<std::string> args) {
    args.insert(args.begin(), QUILLVANE_PEER_BIN);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan ? std::string(asan) + ":" : "";
    std::vector<std::string> env = BusEnv();
    env.push_back("ASAN_OPTIONS=" + options +
                  "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    auto peer = std::make_unique<Process>(args, env);
    if (!WaitForName("dde.qorlak")) ADD_FAILURE() << "the peer never started";
    return peer;
  }

  // Pokes each text on one connection; false at the first poke the peer
  // does not answer within kAnswerLimit. Records the slowest answer.
  bool PokeAll(const std::vector<std::string>& texts) {
    BusOwner bus = Connect();
    if (!bus) return false;
    sd_bus_set_method_call_timeout(
        bus.get(),
        std::chrono::duration_cast<std::chrono::microseconds>(kAnswerLimit)
            .count());
    for (const std::string& text : texts) {
      auto start = std::chrono::steady_clock::now();
      BusError error;
      sd_bus_message* reply = nullptr;
      int r = sd_bus_call_method(bus.get(), "dde.qorlak", "/COMMAND",
                                 "dde.Topic", "Poke", error.get(), &reply, "ss",
                                 "", text.c_str());
      MessageOwner reply_owner(reply);
      if (r < 0) {
        ADD_FAILURE() << "poke " << answered_
                      << " unanswered: " << std::strerror(-r);
        return false;
      }
      ++answered_;
      slowest_ = std::max(slowest_, std::chrono::steady_clock::now() - start);
    }
    return true;
  }

  // PokeAll, and the peer's memory must not grow in the second half: the
  // outputs have filled in the first. The figures go to the test's record.
  bool PokeWatchingMemory(Process& peer,
                          const std::vector<std::string>& texts) {
    size_t half = texts.size() / 2;
    long start = ResidentKiB(peer.pid());
    if (!PokeAll({texts.begin(), texts.begin() + half})) return false;
    long middle = ResidentKiB(peer.pid());
    if (!PokeAll({texts.begin() + half, texts.end()})) return false;
    long end = ResidentKiB(peer.pid());
    RecordProperty("rss_kib_" + std::to_string(++watched_),
                   std::to_string(start) + " " + std::to_string(middle) + " " +
                       std::to_string(end));
    EXPECT_LT(end - middle, kSteadyGrowthKiB)
        << start << " KiB at start, " << middle << " KiB after " << half
        << " pokes";
    return true;
  }

  // Pokes a report with `marker` in its title until standard output shows
  // it: a line that comes while an output drains is dropped with the rest.
  bool PokeUntilShown(Process& peer, const std::string& marker) {
    return WaitUntil(
        [&] {
          if (!PokeAll({Tagged(marker)})) return true;
          std::string line;
          while (peer.ReadLine(&line, 50ms)) {
            if (line.find(marker) != std::string::npos) return true;
            shown_.push_back(line);
          }
          return false;
        },
        60s);
  }

  // The same for an odd poke, which standard error shows.
  bool PokeUntilLogged(Process& peer, const std::string& odd) {
    return WaitUntil(
        [&] {
          return !PokeAll({odd}) ||
                 peer.WaitForErr("kept as text: " + odd + "\n", 50ms);
        },
        60s);
  }

  void TearDown() override {
    RecordProperty("pokes_answered", std::to_string(answered_));
    RecordProperty(
        "slowest_answer_us",
        std::to_string(
            std::chrono::duration_cast<std::chrono::microseconds>(slowest_)
                .count()));
    BusTest::TearDown();
  }

  size_t answered_ = 0;
  int watched_ = 0;
  std::vector<std::string> shown_;  // the lines PokeUntilShown read
  std::chrono::steady_clock::duration slowest_{};
};

// What the peer writes and how much of it: far more than the pipes and
// the peer's own queues hold.
TEST_F(UnreadOutputs, EveryPokeIsAnsweredAndTheDropsAreToldOnceRead) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string poked;  // the same text each time
    std::string line;   // what standard output shows for it
    bool fills_stdout, fills_stderr;
  } cases[] = {
      // Each poked text as it came, on standard output.
      {"reports",
       {},
       Tagged(std::string(200, 'r')),
       Tagged(std::string(200, 'r')),
       true,
       false},
      // With --format, the text on standard output, and for each poke in
      // neither report form a line on standard error.
      {"odd pokes",
       {"--format", std::string(200, 't') + "{title}"},
       "odd " + std::string(200, 'o'),
       std::string(200, 't'),
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown_.clear();
    auto peer = Start(c.args);
    ASSERT_TRUE(
        PokeWatchingMemory(*peer, std::vector<std::string>(10000, c.poked)));

    // Read now, both outputs go out, and then take new lines again.
    EXPECT_TRUE(PokeUntilShown(*peer, "after the pokes"));
    if (c.fills_stderr) {
      EXPECT_TRUE(PokeUntilLogged(*peer, "odd after the pokes"));
    }
    if (c.fills_stdout) {
      EXPECT_TRUE(
          peer->WaitForErr("quillvane-peer: standard output was full: ", 30s));
    }
    peer->Signal(SIGTERM);
    ProcessResult rest = peer->Wait(30s);
    EXPECT_EQ(rest.status, 0);
    // One line for each time an output filled, and here each filled once:
    // the test read neither until all the pokes were answered.
    EXPECT_EQ(DropNotes(rest.err, "standard output"), c.fills_stdout ? 1u : 0u);
    EXPECT_EQ(DropNotes(rest.err, "standard error"), c.fills_stderr ? 1u : 0u);
    // Only whole lines reach a reader, each as the peer made it.
    std::stringstream out(rest.out);
    for (std::string line; std::getline(out, line);) shown_.push_back(line);
    EXPECT_FALSE(shown_.empty());
    for (const std::string& line : shown_) ASSERT_EQ(line, c.line);
  }
}

// The program's output is the peer's standard error, which nobody reads:
// the program stops there, and the peer must still answer every poke and
// end the run at its limit, although it cannot say so.
TEST_F(UnreadOutputs, AProgramThatFloodsItsOutputHoldsUpNoPoke) {
  std::string script = dir_ + "/flood";
  std::ofstream(script) << "#!/bin/sh\n"
                           "case $QUILLVANE_TITLE in\n"
                           "flood) echo $$ >\""
                        << dir_
                        << "/flood.pid\"; exec yes flood ;;\n"
                           "last) echo done >\""
                        << dir_
                        << "/last\" ;;\n"
                           "esac\n";
  chmod(script.c_str(), 0755);
  auto peer = Start({"--run", script});
  ASSERT_TRUE(PokeAll({Tagged("flood")}));
  pid_t flood = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        flood = std::atoi(ReadWhole(dir_ + "/flood.pid").c_str());
        return flood > 0;
      },
      30s));

  // Reports, which go to standard output, and odd pokes, which the peer
  // logs beside the program's flood.
  std::vector<std::string> pokes;
  for (int i = 0; i < 5000; ++i) {
    pokes.push_back(Tagged("waiting " + std::to_string(i)));
    pokes.push_back("odd " + std::to_string(i));
  }
  pokes.push_back(Tagged("last"));
  ASSERT_TRUE(PokeWatchingMemory(*peer, pokes));

  // The limit ends the flood, which the peer reaps, and the last report
  // runs.
  EXPECT_TRUE(
      WaitUntil([&] { return kill(flood, 0) != 0 && errno == ESRCH; }, 60s));
  EXPECT_TRUE(
      WaitUntil([&] { return ReadWhole(dir_ + "/last") == "done\n"; }, 60s));
  EXPECT_TRUE(PokeUntilLogged(*peer, "odd after the flood"));
  EXPECT_TRUE(PokeUntilShown(*peer, "after the flood"));
  peer->Signal(SIGTERM);
  ProcessResult rest = peer->Wait(30s);
  EXPECT_EQ(rest.status, 0);
  EXPECT_EQ(DropNotes(rest.err, "standard output"), 1u);
  EXPECT_EQ(DropNotes(rest.err, "standard error"), 1u);
}

// With --once the report is the whole job: a peer that could not write it
// says so and fails, rather than end as if it had.
TEST_F(UnreadOutputs, OnceFailsWhenItsReportCannotBeWritten) {
  struct Case {
    const char* reader;
    bool reads_never;  // else it has gone
  } cases[] = {
      {"a reader that never reads, behind a full pipe", true},
      {"a reader that has gone", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    if (c.reads_never) {
      fcntl(fds[1], F_SETFL, O_NONBLOCK);
      std::string block(4096, 'x');
      while (write(fds[1], block.data(), block.size()) > 0) {
      }
      ASSERT_EQ(errno, EAGAIN);
      // The peer's writes wait, as on any full pipe.
      fcntl(fds[1], F_SETFL, 0);
    } else {
      close(fds[0]);
      fds[0] = -1;
    }
    // The last case's peer may still own the name as the bus sees it; this
    // one would then be refused it, and end for that.
    ASSERT_TRUE(WaitForNameGone("dde.qorlak"));
    // The pipe becomes the peer's standard output.
    fcntl(fds[1], F_SETFD, 0);
    Process once({"sh", "-c", "exec \"$0\" --once >&" + std::to_string(fds[1]),
                  QUILLVANE_PEER_BIN},
                 BusEnv());
    close(fds[1]);
    // The poke goes on until this peer has taken the name and answers.
    EXPECT_TRUE(WaitUntil([&] { return Poke(Tagged("lost")); }, 30s));
    ProcessResult rest = once.Wait(30s);
    EXPECT_EQ(rest.status, 1);
    EXPECT_EQ(rest.err,
              "quillvane-peer: the report could not be written to standard "
              "output\n");
    if (fds[0] >= 0) close(fds[0]);
  }
}

}  // namespace
