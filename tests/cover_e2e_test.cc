// SPDX-License-Identifier: MIT
// The cover file through the real peer: tracks poked and their records
// sent on the test's own bus, pictures in made files, beside them and from
// a loopback server, and what names the cover (the notification, the
// template, --run, the listeners' property).
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peer/cover_fetch.h"
#include "peer/cover_file.h"
#include "tests/bus_fixture.h"
#include "tests/desk_fixture.h"
#include "tests/fixtures.h"
#include "tests/notification_server.h"
#include "tests/picture_fixtures.h"
#include "tests/record_sender.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the real peer with a cover file and checks, byte for byte, what that file holds as tracks
// come and go. A test makes its pictures first, starts the peer, then plays tracks: the line goes
// to the peer through Poke, and the record follows over the player's own connection. The outcome
// is read from the cover file, the status file, the log and the notifications. Many tests put a
// known picture in place before the step that matters, so that the expected cover is a change and
// not a leftover.
std::string Tagged(const std::string& title) {
  return "//Mp3.Msg id3;" + title + ";Band;128;44100;250";
}

// Missing parent folders are made on the way, and a file already there is replaced. The stream is
// a temporary, so the bytes are written out and the file is closed when the statement ends.
void Put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A picture fetch of the test's own, to see where the server's log is.
class Discard : public PictureSink {
 public:
  bool Take(std::string_view) override { return true; }
};

class CoverRecords : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    // The cover gets a folder to itself: one test counts the renames into it and another removes
    // it, and neither may touch the music or the status file.
    cover_ = dir_ + "/out/cover";
    fs::create_directories(dir_ + "/out");
  }

  std::unique_ptr<Process> StartCoverPeer(std::vector<std::string> extra) {
    std::vector<std::string> argv = {QUILLVANE_PEER_BIN, "--cover-file",
                                     cover_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto peer = StartPeer(argv);
    player_ = Connect();
    // Known as a sender, so that each line waits for its record.
    EXPECT_EQ(Send(player_.get(), {{"id", "p"}}), "");
    return peer;
  }

  // A new track of the player: its line, then its record.
  void Play(const std::string& line, const std::string& url,
            const std::string& art_url) {
    // The line goes first, and a failed ASSERT leaves this method, so no record follows a line
    // that the peer did not answer.
    ASSERT_TRUE(Poke(line));
    Entries record = {{"id", "p"}, {"status", "playing"}, {"new_track", true}};
    // An empty argument leaves its entry out of the record altogether, instead of sending an empty
    // string.
    if (!url.empty()) record.push_back({"url", url});
    if (!art_url.empty()) record.push_back({"art_url", art_url});
    ASSERT_EQ(Send(player_.get(), record), "");
  }

  ::testing::AssertionResult CoverIs(const std::string& bytes) {
    return FileHolds(cover_, bytes);
  }

  // Stops the peer, which must end cleanly, and returns what it logged.
  static std::string StopPeerLog(Process& peer) {
    // Unlike BusTest::StopPeer, this returns standard error, where the peer logs, and ignores the
    // track lines left on standard output.
    peer.Signal(SIGTERM);
    ProcessResult rest = peer.Wait(10s);
    EXPECT_EQ(rest.status, 0) << "the peer did not end cleanly: " << rest.err;
    return rest.err;
  }

  std::string cover_;
  // Null until StartCoverPeer, or the test itself, connects it; Play sends over it and so needs it
  // set.
  BusOwner player_;
};

const std::string kIdle(kIdleCover);

// One peer goes through all the steps, so each could see what the last one left. Each step
// therefore expects a cover different from the one before it, and where two sources compete, as
// with Jpeg(800, 3) in the file and Png(500, 4) beside it, their pictures differ too, so a wrong
// choice shows.
TEST_F(CoverRecords, EachTrackGetsTheFirstPictureOfItsSourcesInOrder) {
  const std::string m = dir_ + "/music";
  struct Step {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string line, url, art_url;
    std::string shows;
  } steps[] = {
      {"the record's file's own picture",
       {{"own/a.mp3", Mp3With(Jpeg(700, 1))}},
       Tagged("A"),
       "file://" + m + "/own/a.mp3",
       "",
       Jpeg(700, 1)},
      {"the folder's picture, in any case",
       {{"plain/b.mp3", Mp3With("")}, {"plain/Cover.JPG", Png(600, 2)}},
       Tagged("B"),
       "file://" + m + "/plain/b.mp3",
       "",
       Png(600, 2)},
      {"the file's own before the folder's",
       {{"both/c.mp3", Mp3With(Jpeg(800, 3))}, {"both/cover.jpg", Png(500, 4)}},
       Tagged("C"),
       "file://" + m + "/both/c.mp3",
       "",
       Jpeg(800, 3)},
      {"neither: the idle cover, never the last track's",
       {{"bare/d.mp3", Mp3With("")}},
       Tagged("D"),
       "file://" + m + "/bare/d.mp3",
       "",
       kIdle},
      {"a URL with escapes",
       {{"with space/e%f.mp3", Mp3With(Jpeg(900, 5))}},
       Tagged("E"),
       "file://" + m + "/with%20space/e%25f.mp3",
       "",
       Jpeg(900, 5)},
      {"a browser's page with a picture in its cache",
       {{"cache/0a1b2c", Png(700, 6)}},
       Tagged("F"),
       "https://music.example/watch?v=1",
       "file://" + m + "/cache/0a1b2c",
       Png(700, 6)},
      {"the line's path, where the record's URL names no file",
       {{"line/g.mp3", Mp3With(Jpeg(750, 7))}},
       "//Mp3.Msg file;" + m + "/line/g.mp3;128;44100;250",
       "file://" + m + "/gone.mp3",
       "",
       Jpeg(750, 7)},
      {"the file's own before the player's",
       {{"art/h.mp3", Mp3With(Jpeg(650, 8))}, {"art/p.png", Png(650, 9)}},
       Tagged("H"),
       "file://" + m + "/art/h.mp3",
       "file://" + m + "/art/p.png",
       Jpeg(650, 8)},
      {"the player's when the file has none",
       {{"art2/i.mp3", Mp3With("")}, {"art2/p.png", Png(550, 10)}},
       Tagged("I"),
       "file://" + m + "/art2/i.mp3",
       "file://" + m + "/art2/p.png",
       Png(550, 10)},
  };
  auto peer = StartCoverPeer({});
  ASSERT_TRUE(CoverIs(kIdle)) << "at start";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The files have to exist before the track is played, since the peer may look for them as soon
    // as it hears of it.
    for (const auto& [name, bytes] : step.files) Put(m + "/" + name, bytes);
    Play(step.line, step.url, step.art_url);
    EXPECT_TRUE(CoverIs(step.shows));
    std::string line;
    // The track must also have been printed as a line; a right cover alone is not enough.
    ASSERT_TRUE(peer->ReadLine(&line, 30s));
  }
  // One step's record names a file that does not exist, gone.mp3, and even that must leave the log
  // empty.
  EXPECT_EQ(StopPeerLog(*peer), "");
}

TEST_F(CoverRecords, TheNotificationDrawsEachTracksOwnCover) {
  NotificationServer server;
  // The server is up before the peer starts, so that the first notification has somewhere to go.
  ASSERT_TRUE(server.Start(Connect()));
  const std::string m = dir_ + "/music";
  Put(m + "/a/a.mp3", Mp3With(Jpeg(5000, 1)));
  Put(m + "/b/b.mp3", Mp3With(""));
  Put(m + "/b/folder.png", Png(4000, 2));
  auto peer = StartCoverPeer({"--notify"});
  // The first track comes back at the end, so a picture shown before must be put in place again
  // after another has replaced it.
  const struct {
    std::string title, url, shows;
  } tracks[] = {
      {"A", "file://" + m + "/a/a.mp3", Jpeg(5000, 1)},
      {"B", "file://" + m + "/b/b.mp3", Png(4000, 2)},
      {"A", "file://" + m + "/a/a.mp3", Jpeg(5000, 1)},
  };
  // The number of images seen by the end of the last track. If the first track caused two
  // notifications, this is 2, and the second track has to wait for a third. Asking Has first also
  // keeps back() away from an empty list.
  size_t count = 0;
  for (const auto& track : tracks) {
    SCOPED_TRACE(track.title);
    Play(Tagged(track.title), track.url, "");
    // A line claimed late is notified again: the last one counts.
    ASSERT_TRUE(WaitUntil(
        [&] {
          return server.Has(count + 1) &&
                 server.images.back().bytes == track.shows;
        },
        30s));
    count = server.images.size();
    // The path is the same for each track, so only the bytes can tell one cover from another.
    for (const auto& image : server.images) EXPECT_EQ(image.path, cover_);
  }
  // Every notification showed a cover whole: the one of its track, else
  // the one before it, never a part.
  for (const auto& image : server.images)
    EXPECT_TRUE(image.bytes == Jpeg(5000, 1) || image.bytes == Png(4000, 2));
  StopPeerLog(*peer);
}

TEST_F(CoverRecords,
       TheCoverIsNamedByTheTemplateTheRunAndTheListenersProperty) {
  const std::string m = dir_ + "/music";
  Put(m + "/a.mp3", Mp3With(Jpeg(700, 1)));
  // The idle picture is just the signature GIF89a and 40 filler bytes, 46 in all, and is expected
  // in the cover file unchanged.
  Put(m + "/idle.gif", "GIF89a" + std::string(40, 'x'));
  const std::string status = dir_ + "/status", run_out = dir_ + "/run";
  const std::string program = dir_ + "/program";
  // The script writes beside its target and renames the result, so the test finds either no file
  // or a whole one. printf adds no newline, which lets the content be compared with the path
  // itself.
  Put(program, "#!/bin/sh\nprintf %s \"$QUILLVANE_COVER\" > " + run_out +
                   ".part && mv " + run_out + ".part " + run_out + "\n");
  fs::permissions(program, fs::perms::owner_all);
  auto peer =
      StartCoverPeer({"--idle-cover", m + "/idle.gif", "--status-file", status,
                      "--format", "{title} {cover}", "--run", program});
  ASSERT_TRUE(CoverIs(FileBytes(m + "/idle.gif")));
  Play(Tagged("A"), "file://" + m + "/a.mp3", "");
  EXPECT_TRUE(CoverIs(Jpeg(700, 1)));
  // The template gives the title, a space and the cover's path; the newline at the end is not part
  // of it but is expected in the file.
  EXPECT_TRUE(
      WaitUntil([&] { return FileBytes(status) == "A " + cover_ + "\n"; }, 30s))
      << FileBytes(status);
  EXPECT_TRUE(WaitUntil([&] { return FileBytes(run_out) == cover_; }, 30s))
      << FileBytes(run_out);
  char* value = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ASSERT_GE(sd_bus_get_property_string(
                player_.get(), "dde.qorlak", "/quillvane/NowPlaying",
                "quillvane.NowPlaying1", "Cover", &error, &value),
            0)
      << (error.message ? error.message : "");
  EXPECT_EQ(std::string(value), cover_);
  // sd-bus allocated the string for the caller, so it is freed here once it has been compared.
  free(value);
  sd_bus_error_free(&error);
  // The track stops: the idle cover, given.
  ASSERT_EQ(Send(player_.get(), {{"id", "p"}, {"status", "stopped"}}), "");
  EXPECT_TRUE(CoverIs(FileBytes(m + "/idle.gif")));
  StopPeerLog(*peer);
}

TEST_F(CoverRecords, APauseOrAPositionWritesNoNewCover) {
  const std::string m = dir_ + "/music";
  Put(m + "/a.mp3", Mp3With(Jpeg(700, 1)));
  Put(m + "/b.mp3", Mp3With(Jpeg(800, 2)));
  auto peer = StartCoverPeer(
      {"--status-file", dir_ + "/status", "--format", "[{status} ]{title}"});
  Play(Tagged("A"), "file://" + m + "/a.mp3", "");
  ASSERT_TRUE(CoverIs(Jpeg(700, 1)));
  // The watch starts only after the first track's cover is in place, so that one is not counted.
  // IN_MOVED_TO reports a file renamed into the folder, which is how a new cover takes the old
  // one's place. Without IN_NONBLOCK the read further down would hang once the events ran out.
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (dir_ + "/out").c_str(), IN_MOVED_TO), 0);
  for (const char* status : {"paused", "playing"}) {
    ASSERT_EQ(Send(player_.get(),
                   {{"id", "p"}, {"status", status}, {"position", int64_t{5}}}),
              "");
    // The status file shows that the peer has handled the record, so the next one is not sent
    // until this one has had its effect.
    EXPECT_TRUE(WaitUntil(
        [&] {
          return FileBytes(dir_ + "/status") == std::string(status) + " A\n";
        },
        30s));
  }
  // The end marker: a new track's cover, which comes after any that the
  // pause would have made.
  Play(Tagged("B"), "file://" + m + "/b.mp3", "");
  ASSERT_TRUE(CoverIs(Jpeg(800, 2)));
  int renames = 0;
  // The buffer is read as inotify_event structures, so it must be aligned like one.
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
    for (ssize_t at = 0; at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(buf + at);
      if (event->len > 0 && std::string_view(event->name) == "cover") ++renames;
      // Events differ in length: a fixed header, then `len` bytes of name with its padding. With a
      // header of 16 bytes and "cover" padded to 16, the next event starts 32 bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  close(watch);
  EXPECT_EQ(renames, 1) << "only the new track replaced the file";
  StopPeerLog(*peer);
}

// The loopback server of tests/cover_server.py, serving `folder`.
class CoverServer {
 public:
  // The server's first line is its port. When none comes, base_ stays empty, and the tests check
  // for that before they go on.
  explicit CoverServer(const std::string& folder)
      : process_({"python3", QUILLVANE_COVER_SERVER, folder}, {},
                 Process::Input::kPipe) {
    std::string port;
    if (process_.ReadLine(&port, 30s)) base_ = "http://127.0.0.1:" + port;
  }
  const std::string& base() const { return base_; }
  // The paths asked for up to now, and a request of the test's own, which
  // marks the end of what came before.
  std::vector<std::string> Requests() {
    Discard sink;
    std::string why;
    // Only the request matters here, as a mark in the server's log, so the result of the fetch is
    // not looked at.
    FetchPicture(
        base_ + "/end", &sink, [] { return true; }, &why);
    std::vector<std::string> paths;
    std::string line;
    // The lines are used up as they are read, so a second call returns only what was asked for
    // after the first. The loop also ends when the server prints nothing for 30 seconds.
    while (process_.ReadLine(&line, 30s) && line != "GET /end")
      paths.push_back(line);
    return paths;
  }
  // Lines before the wanted one are read and dropped, so a later Requests no longer sees them.
  bool WaitFor(const std::string& request) {
    std::string line;
    while (process_.ReadLine(&line, 30s))
      if (line == request) return true;
    return false;
  }
  // The word goes to the server's standard input, which is why its process is started with a pipe.
  void Release() { process_.Write("release\n"); }

 private:
  Process process_;
  std::string base_;
};

TEST_F(CoverRecords, AWebCoverIsNoneWithoutFetchCovers) {
  const std::string m = dir_ + "/music";
  Put(m + "/p.png", Png(600, 1));
  Put(m + "/s.jpg", Jpeg(700, 2));
  CoverServer server(m);
  ASSERT_FALSE(server.base().empty()) << "the cover server did not start";
  std::string err;
  // The test process fetches a picture itself, in Requests, and so has to start fetching for
  // itself, apart from what the peer does.
  ASSERT_TRUE(StartFetching(&err)) << err;
  auto peer = StartCoverPeer({});
  // A local picture comes first, so that the idle cover expected next is a change and not the
  // state at the start.
  Play(Tagged("A"), "", "file://" + m + "/p.png");
  ASSERT_TRUE(CoverIs(Png(600, 1)));
  Play(Tagged("B"), "https://music.example/b",
       server.base() + "/pictures/s.jpg");
  EXPECT_TRUE(CoverIs(kIdle));
  // The idle cover alone could also come from a fetch that failed; the empty list shows that the
  // peer never asked.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{});
  // Silently.
  EXPECT_EQ(StopPeerLog(*peer), "");
}

TEST_F(CoverRecords, AWebCoverIsFetchedWithinItsBoundsAndOnlyOverHttp) {
  const std::string m = dir_ + "/music";
  Put(m + "/p.png", Png(600, 1));
  Put(m + "/s.jpg", Jpeg(700, 2));
  Put(m + "/cover.jpg", Jpeg(900, 3));  // where /to-file leads
  CoverServer server(m);
  ASSERT_FALSE(server.base().empty()) << "the cover server did not start";
  auto peer = StartCoverPeer({"--fetch-covers"});
  const std::string& web = server.base();
  // Steps that end in a picture alternate with steps that end in the idle cover, so no step can
  // pass on what the one before left. The 20 MiB pictures are over the limit in two ways: with a
  // length the excess can be known at the start, without one only by counting the bytes that
  // arrive.
  struct Step {
    const char* what;
    std::string art_url, shows, logged;
  } steps[] = {
      {"a picture", web + "/pictures/s.jpg", Jpeg(700, 2), ""},
      {"20 MiB with its length", web + "/big", kIdle,
       "a picture larger than 16 MiB"},
      {"a local picture", "file://" + m + "/p.png", Png(600, 1), ""},
      {"20 MiB without its length", web + "/big-unsized", kIdle,
       "a picture larger than 16 MiB"},
      {"a picture again", web + "/pictures/s.jpg", Jpeg(700, 2), ""},
      {"a redirect to a file", web + "/to-file", kIdle,
       "/to-file: Unsupported protocol"},
      {"a local picture again", "file://" + m + "/p.png", Png(600, 1), ""},
      {"a missing picture", web + "/pictures/none.jpg", kIdle, "404"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Play(Tagged(step.what), "https://music.example/", step.art_url);
    EXPECT_TRUE(CoverIs(step.shows));
    // An empty `logged` means that the log is not checked for this step, not that it has to be
    // silent.
    if (!step.logged.empty()) {
      EXPECT_TRUE(peer->WaitForErr(step.logged, 30s));
    }
  }
  StopPeerLog(*peer);
}

TEST_F(CoverRecords, ASlowFetchHoldsUpNeitherTheAnswersNorTheNextTrack) {
  const std::string m = dir_ + "/music";
  Put(m + "/p.png", Png(600, 1));
  CoverServer server(m);
  ASSERT_FALSE(server.base().empty()) << "the cover server did not start";
  const std::string status = dir_ + "/status";
  auto peer = StartCoverPeer(
      {"--fetch-covers", "--status-file", status, "--format", "{title}"});
  Play(Tagged("Stalled"), "https://music.example/", server.base() + "/stalled");
  // The next track must come while the fetch is under way, so the test goes on only after the
  // server has seen the request.
  ASSERT_TRUE(server.WaitFor("GET /stalled"));
  // While the fetch waits on the server, the peer answers and shows the
  // next track, with its own cover: the stalled one, no longer wanted, is
  // dropped.
  Play(Tagged("Next"), "", "file://" + m + "/p.png");
  EXPECT_TRUE(WaitUntil([&] { return FileBytes(status) == "Next\n"; }, 30s));
  EXPECT_TRUE(CoverIs(Png(600, 1)));
  // The server is released only after both checks, so neither the status nor the cover can have
  // waited for its answer.
  server.Release();
  StopPeerLog(*peer);
}

TEST_F(CoverRecords, APictureFileThatIsNoPictureIsNoneAndThePeerGoesOn) {
  const std::string m = dir_ + "/music";
  Put(m + "/good.png", Png(600, 1));
  Put(m + "/bare/t.mp3", Mp3With(""));
  // A plain open of a FIFO for reading blocks until someone writes, and nobody does here.
  // /dev/zero, linked below, is the opposite trap: reading it never comes to an end.
  ASSERT_EQ(mkfifo((m + "/fifo").c_str(), 0600), 0);
  fs::create_directories(m + "/folder.jpg");
  fs::create_symlink("/dev/zero", m + "/zero.jpg");
  Put(m + "/unreadable.jpg", Jpeg(500, 2));
  fs::permissions(m + "/unreadable.jpg", fs::perms::none);
  Put(m + "/text.jpg", "not a picture at all");
  // Beside a track: a FIFO under the first name, a link to /dev/zero under
  // the next, a folder under the last.
  Put(m + "/odd/t.mp3", Mp3With(""));
  ASSERT_EQ(mkfifo((m + "/odd/cover.jpg").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", m + "/odd/folder.jpg");
  fs::create_directories(m + "/odd/front.png");
  struct Case {
    const char* what;
    std::string url, art_url;
  } cases[] = {
      {"a FIFO", "", "file://" + m + "/fifo"},
      {"a device", "", "file:///dev/null"},
      {"/proc/self/mem", "", "file:///proc/self/mem"},
      {"a link to /dev/zero", "", "file://" + m + "/zero.jpg"},
      {"a folder", "", "file://" + m + "/folder.jpg"},
      {"a file that is no picture", "", "file://" + m + "/text.jpg"},
      {"odd files beside the track", "file://" + m + "/odd/t.mp3", ""},
      {"a file that cannot be read", "", "file://" + m + "/unreadable.jpg"},
  };
  // Root reads every file: for root the last case is one more picture.
  const size_t count = std::size(cases) - (geteuid() == 0 ? 1 : 0);
  const std::string status = dir_ + "/status";
  auto peer = StartCoverPeer({"--status-file", status, "--format", "{title}"});
  // Each round shows a good picture first, so the idle cover has to be put back for each odd file.
  // Of the eight cases root runs seven, by leaving out the last, so the unreadable file has to
  // stay at the end of the table.
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].what);
    Play(Tagged("good"), "", "file://" + m + "/good.png");
    ASSERT_TRUE(CoverIs(Png(600, 1)));
    Play(Tagged(cases[i].what), cases[i].url, cases[i].art_url);
    EXPECT_TRUE(CoverIs(kIdle));
    // It still answers and shows.
    EXPECT_TRUE(WaitUntil(
        [&] { return FileBytes(status) == std::string(cases[i].what) + "\n"; },
        30s));
  }
  std::string log = StopPeerLog(*peer);
  EXPECT_NE(log.find("not a JPEG, PNG, GIF or WebP picture"), std::string::npos)
      << log;
}

// The peer is started through a shell that ignores SIGXFSZ, and an ignored signal stays ignored
// across exec. A write past the limit then fails with "File too large" instead of killing the
// peer. exec also keeps the PID, so the signal that stops the peer reaches it and not a shell in
// between.
TEST_F(CoverRecords, ACoverFolderThatIsGoneOrFullIsLoggedOnceAndThePeerGoesOn) {
  const std::string m = dir_ + "/music";
  Put(m + "/small.png", Png(600, 1));
  // This is too large for either reading of the limit, 32 KiB or 64 KiB, while the two small
  // pictures fit both.
  Put(m + "/large.jpg", Jpeg(300'000, 2));
  Put(m + "/small.jpg", Jpeg(700, 3));
  const std::string status = dir_ + "/status";
  // A file system that takes no file over 64 KiB (a shell's ulimit in
  // blocks of 512 or 1024 bytes), where a larger write fails as on a full
  // disk.
  auto peer = StartPeer({"/bin/sh", "-c",
                         "trap '' XFSZ; ulimit -f 64 && exec \"$0\" \"$@\"",
                         QUILLVANE_PEER_BIN, "--cover-file", cover_,
                         "--status-file", status, "--format", "{title}"});
  player_ = Connect();
  ASSERT_EQ(Send(player_.get(), {{"id", "p"}}), "");
  Play(Tagged("Small"), "", "file://" + m + "/small.png");
  ASSERT_TRUE(CoverIs(Png(600, 1)));
  // Two tracks fail in the same way, which is what makes the count of one log line at the end mean
  // something.
  for (const char* title : {"Large", "Large again"}) {
    Play(Tagged(title), "", "file://" + m + "/large.jpg");
    EXPECT_TRUE(WaitUntil(
        [&] { return FileBytes(status) == title + std::string("\n"); }, 30s));
  }
  EXPECT_TRUE(peer->WaitForErr("File too large", 30s));
  // The end marker: once a small picture is in place, the large ones have
  // been tried; the cover was whole all along.
  Play(Tagged("Small again"), "", "file://" + m + "/small.jpg");
  // This picture differs from the first small one, so the check cannot pass on the cover that was
  // there before the large ones.
  ASSERT_TRUE(CoverIs(Jpeg(700, 3)));
  // The folder goes away, and comes back.
  fs::remove_all(dir_ + "/out");
  Play(Tagged("Gone"), "", "file://" + m + "/small.png");
  EXPECT_TRUE(WaitUntil([&] { return FileBytes(status) == "Gone\n"; }, 30s));
  EXPECT_TRUE(peer->WaitForErr("cannot make a file beside", 30s));
  fs::create_directories(dir_ + "/out");
  Play(Tagged("Back"), "", "file://" + m + "/small.png");
  EXPECT_TRUE(CoverIs(Png(600, 1)));
  std::string log = StopPeerLog(*peer);
  // One line for each outage, not one for each track.
  size_t lines = 0;
  // Each search starts one character past the last hit. With a single message the first search
  // finds it and the second gives npos, so `lines` ends at 1.
  for (size_t at = 0;
       (at = log.find("File too large", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

TEST_F(CoverRecords, ACoverFolderThatOthersMayWriteIsRefusedAtStart) {
  const std::string open_folder = dir_ + "/open";
  fs::create_directories(open_folder);
  // The mode is set explicitly because the umask would otherwise take the write permission for
  // others away from a new folder.
  fs::permissions(open_folder, fs::perms::all);
  struct Case {
    std::string path;
    // The two refusals end differently: 2 for a folder that others may write to, 1 for one that
    // does not exist.
    int status;
  } cases[] = {
      {open_folder + "/cover", 2},
      {dir_ + "/no/such/cover", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ProcessResult run =
        RunProcess({QUILLVANE_PEER_BIN, "--cover-file", c.path}, BusEnv());
    // Both messages must also name the folder, not just the cover's file name.
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(fs::path(c.path).parent_path().string()),
              std::string::npos)
        << run.err;
  }
}

}  // namespace
