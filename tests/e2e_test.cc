// SPDX-License-Identifier: MIT
// The real quillvane against the real peer on a private session bus.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/bus_fixture.h"
#include "tests/fixtures.h"

using namespace std::chrono_literals;

namespace {

class EndToEnd : public BusTest {};

const std::string kManualPointer =
    "quillvane takes no options: its whole command line is the path of an "
    "audio file (see quillvane(1))\n";
const std::string kHiddenPointer =
    "quillvane passes over hidden files, whose names start with \".\": "
    "rename the file, or link to it under another name (see quillvane(1))\n";
const std::string kNoPeer =
    "Mp3 Error: 110: qorlak|COMMAND: no program owns dde.qorlak on the "
    "session bus\n";
const std::string kPeerPointer =
    "quillvane reports to a peer that is running: start one, such as "
    "quillvane-peer (see quillvane(1))\n";

TEST_F(EndToEnd, ReportReachesThePeerExactly) {
  // Files with nothing to analyse, so the report is the file form with
  // zeros; what matters here is the path as it travels.
  struct Case {
    std::string name;
    std::string sent;  // how the peer must see the name
  } cases[] = {
      {"plain.mp3", "plain.mp3"},
      {"semi;colon.mp3", "semi;colon.mp3"},
      {"Song [Live].mp3", "Song [Live].mp3"},
      {"line\nbreak.mp3", "line?break.mp3"},
      {"tab\tand\x7f"
       "del.mp3",
       "tab?and?del.mp3"},
      {"old\xe9"
       "disk.mp3",
       "old\xef\xbf\xbd"
       "disk.mp3"},
      {"caf\xc3\xa9.mp3", "caf\xc3\xa9.mp3"},
      // Noncharacters, which sd-bus will not carry: U+FFFE, U+FDD0, U+1FFFF.
      {"non\xef\xbf\xbe\xef\xb7\x90\xf0\x9f\xbf\xbf.mp3",
       "non\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.mp3"},
      // U+2028 and U+2029, line breaks to many peers' splitters.
      {"line\xe2\x80\xa8para\xe2\x80\xa9.mp3", "line?para?.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    std::string path = dir_ + "/" + c.name;
    WriteZeros(path);
    auto peer = StartPeer({QUILLVANE_PEER_BIN, "--once"});
    ProcessResult run = RunQuillvane({path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(StopPeer(*peer),
              "//Mp3.Msg file;" + dir_ + "/" + c.sent + ";0;0;0\n");
  }
}

TEST_F(EndToEnd, WordsOfAnUnquotedPathAreJoinedAgain) {
  WriteZeros(dir_ + "/My Song.mp3");
  auto peer = StartPeer({QUILLVANE_PEER_BIN, "--once"});
  ProcessResult run = RunQuillvane({dir_ + "/My", "Song.mp3"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(StopPeer(*peer), "//Mp3.Msg file;" + dir_ + "/My Song.mp3;0;0;0\n");
}

TEST_F(EndToEnd, ArgumentErrorsShowTheirMessageAndPokeNothing) {
  WriteZeros(dir_ + "/.hidden.mp3");
  std::filesystem::create_directory(dir_ + "/.folder.mp3");
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string message;
  } cases[] = {
      {{}, 101, "Mp3 Error: 101: No File Specified\n"},
      {{""}, 101, "Mp3 Error: 101: No File Specified\n"},
      {{"/nonexistent/none.mp3"}, 103, "Mp3 Error: 103: File Not Found\n"},
      {{dir_ + "/*.nothing"}, 103, "Mp3 Error: 103: File Not Found\n"},
      {{dir_}, 103, "Mp3 Error: 103: File Not Found\n"},
      // Someone looking for help: the manual is pointed to, the status and
      // the first line stay those of any name that is no file.
      {{"--help"}, 103, "Mp3 Error: 103: File Not Found\n" + kManualPointer},
      {{"-v", "x.mp3"},
       103,
       "Mp3 Error: 103: File Not Found\n" + kManualPointer},
      {{"x-y.mp3"}, 103, "Mp3 Error: 103: File Not Found\n"},
      // Hidden entries and folders are not found, whatever they hold.
      {{dir_ + "/.hidden.mp3"}, 103, "Mp3 Error: 103: File Not Found\n"},
      {{dir_ + "/.folder.mp3"}, 103, "Mp3 Error: 103: File Not Found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto peer = StartPeer({QUILLVANE_PEER_BIN, "--once"});
    ProcessResult run = RunQuillvane(c.words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(StopPeer(*peer), "");
  }
}

TEST_F(EndToEnd, WithoutAnAddressTheBusUnderXdgRuntimeDirIsUsed) {
  WriteZeros(dir_ + "/a.mp3");
  // The user's bus is XDG_RUNTIME_DIR/bus; the blank and the ";" in the
  // folder's name must be escaped in the address made from it.
  const std::string runtime_dir = dir_ + "/run time;1";
  std::filesystem::create_directory(runtime_dir);
  const std::string address = BusEnv()[0];
  const size_t path = address.find("unix:path=") + 10;
  std::filesystem::create_symlink(
      address.substr(path, address.find(',', path) - path),
      runtime_dir + "/bus");
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  ProcessResult run = RunQuillvane(
      {dir_ + "/a.mp3"},
      {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + runtime_dir});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(StopPeer(*peer),
            ReportLine("file;{};0;0;0", dir_ + "/a.mp3") + "\n");
}

TEST_F(EndToEnd, UnreachablePeerFailsClearlyAndSoon) {
  WriteZeros(dir_ + "/a.mp3");
  struct Case {
    std::vector<std::string> peer;  // empty: no peer at all
    std::vector<std::string> env;
    int status;
    std::string cause;
  } cases[] = {
      {{}, {"DBUS_SESSION_BUS_ADDRESS="}, 110, "no D-Bus session bus"},
      // Which address was tried, and where it came from.
      {{},
       {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/no-bus"},
       110,
       "cannot reach the D-Bus session bus at unix:path=" + dir_ +
           "/no-bus (DBUS_SESSION_BUS_ADDRESS): No such file or directory"},
      {{},
       {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + dir_},
       110,
       "cannot reach the D-Bus session bus at " + dir_ +
           "/bus ($XDG_RUNTIME_DIR/bus; DBUS_SESSION_BUS_ADDRESS is not set): "
           "No such file or directory"},
      {{}, {}, 110, "no program owns dde.qorlak on the session bus"},
      {{MISBEHAVING_PEER_BIN, "--error"},
       {},
       111,
       "refused the poke: dde.Error.Refused: not now"},
      {{MISBEHAVING_PEER_BIN, "--silent"},
       {},
       111,
       "did not answer the poke within 5 seconds"},
      {{MISBEHAVING_PEER_BIN, "--exit"},
       {},
       111,
       "gave no answer to the poke: Message recipient disconnected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    std::unique_ptr<Process> peer;
    if (!c.peer.empty()) peer = StartPeer(c.peer);
    ProcessResult run = RunQuillvane({dir_ + "/a.mp3"}, c.env);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(
        run.err.rfind(
            "Mp3 Error: " + std::to_string(c.status) + ": qorlak|COMMAND: ", 0),
        0u)
        << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// Someone trying it by hand, at a terminal, gets a second line that says
// what to do; a player's log and the follower's, which read a pipe, keep the
// one line (the tables above). script(1) gives the run its terminal.
TEST_F(EndToEnd, AtATerminalASecondLineSaysWhatToDo) {
  WriteZeros(dir_ + "/a.mp3");
  WriteZeros(dir_ + "/.hidden.mp3");
  std::filesystem::create_directory(dir_ + "/.folder.mp3");
  const std::string not_found = "Mp3 Error: 103: File Not Found\n";
  struct Case {
    std::string word;
    bool peer;
    int status;
    std::string err;
  } cases[] = {
      {dir_ + "/a.mp3", false, 110, kNoPeer + kPeerPointer},
      {"--help", false, 110, kNoPeer + kPeerPointer},
      {dir_ + "/.hidden.mp3", false, 110, kNoPeer + kPeerPointer},
      {dir_ + "/.hidden.mp3", true, 103, not_found + kHiddenPointer},
      {"--help", true, 103, not_found + kManualPointer},
      // Only a file that is there is hidden.
      {dir_ + "/.none.mp3", true, 103, not_found},
      {dir_ + "/.folder.mp3", true, 103, not_found},
      {dir_ + "/.hid*", true, 103, not_found},
      {dir_ + "/none.mp3", true, 103, not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::unique_ptr<Process> peer;
    if (c.peer) peer = StartPeer({QUILLVANE_PEER_BIN, "--once"});
    ProcessResult run = RunProcess(
        {"script", "--quiet", "--return", "--command",
         std::string(QUILLVANE_BIN) + " '" + c.word + "'", "/dev/null"},
        BusEnv(), 30s);
    EXPECT_EQ(run.status, c.status) << run.err;
    // The terminal ends each line with CR LF.
    std::erase(run.out, '\r');
    EXPECT_EQ(run.out, c.err);
    if (peer) {
      EXPECT_EQ(StopPeer(*peer), "");
    }
  }
}

// The poke goes out before the bus has said whether anyone owns the name.
// It must not make the bus start a peer it could activate: with no peer
// running the run ends with 110, as it does on a bus that could start none.
TEST_F(EndToEnd, PeerThatTheBusCouldStartIsNotStarted) {
  WriteZeros(dir_ + "/a.mp3");
  const std::string services = dir_ + "/services";
  ASSERT_EQ(mkdir(services.c_str(), 0700), 0);
  std::ofstream(services + "/dde.qorlak.service")
      << "[D-BUS Service]\nName=dde.qorlak\nExec=" QUILLVANE_PEER_BIN
         " --once\n";
  // The session bus's own rules, and a folder of services it may start.
  std::ofstream(dir_ + "/bus.conf")
      << "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
      << "<servicedir>" << services << "</servicedir></busconfig>\n";
  Process bus({"dbus-daemon", "--config-file=" + dir_ + "/bus.conf",
               "--address=unix:dir=" + dir_, "--nofork", "--nopidfile",
               "--print-address=1"});
  std::string address;
  ASSERT_TRUE(bus.ReadLine(&address, 10s)) << "dbus-daemon did not start";

  ProcessResult run =
      RunQuillvane({dir_ + "/a.mp3"}, {"DBUS_SESSION_BUS_ADDRESS=" + address});
  EXPECT_EQ(run.status, 110);
  EXPECT_EQ(run.err, kNoPeer);
}

TEST_F(EndToEnd, EncodedFilesReportTheirFigures) {
  // Expected figures from lame's own numbers and the walks of the frames,
  // as in track_info_test.cc.
  struct Case {
    const char* file;
    std::string tail;  // what follows "//Mp3.Msg "; {} stands for the path
  } cases[] = {
      {"cbr-stereo-tagged.mp3", "id3;Song;Band;32;44100;3"},
      {"cbr-stereo.mp3", "file;{};32;44100;3"},
      {"vbr-mono.mp3", "file;{};34;44100;3"},
      {"id3v2-picture.mp3", "id3;Song;Band;32;44100;3"},
      {"info-frame-at-64k.mp3", "file;{};128;44100;3"},
      {"mpeg2-false-sync.mp3", "file;{};0;0;0"},
      {"layer2-false-sync.mp3", "file;{};0;0;0"},
      {"false-sync-in-junk.mp3", "file;{};32;44100;3"},
      {"vbri-mono.mp3", "file;{};34;44100;3"},
      {"vbr-first-20k.mp3", "file;{};40;44100;4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = DataFile(c.file);
    ExpectReported(path, c.tail);
  }
}

TEST_F(EndToEnd, OneFrameFilesReportThatFrame) {
  // A frame of 417 bytes at 128 kbit/s, too short for a whole second.
  const std::string frame = Frame(kFrameHeader);
  struct Case {
    const char* name;
    std::string bytes;
    std::string tail;
  } cases[] = {
      {"then-a-tag.mp3", frame + Id3v1("Song", "Band"),
       "id3;Song;Band;128;44100;0"},
      {"alone.mp3", frame, "file;{};128;44100;0"},
      {"cut-short.mp3", frame.substr(0, 300), "file;{};0;0;0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    ExpectReported(path, c.tail);
  }
}

TEST_F(EndToEnd, TagTextsTravelAsUtf8) {
  // The untagged audio with an ID3v1 tag in Windows-1252: e acute is 0xE9,
  // the euro sign 0x80.
  std::string path = dir_ + "/cp1252.mp3";
  std::ofstream(path, std::ios::binary)
      << FileBytes(DataFile("cbr-stereo.mp3")) << Id3v1("Caf\xE9", "\x80 Band");

  ExpectReported(path, "id3;Caf\xC3\xA9;\xE2\x82\xAC Band;32;44100;3");
}

TEST_F(EndToEnd, Id3v2TextsWhereId3v1GivesNoPair) {
  // The table and its files come from one script, which the Windows build's
  // end-to-end test runs too.
  ProcessResult made = RunProcess({"bash", DataFile("make-id3v2-cases.sh"),
                                   dir_, DataFile("cbr-stereo.mp3")});
  ASSERT_EQ(made.status, 0) << made.err;
  std::ifstream cases(dir_ + "/cases");
  std::string line;
  int count = 0;
  while (std::getline(cases, line)) {
    std::string name = line.substr(0, line.find('\t'));
    std::string tail = line.substr(name.size() + 1);
    tail = tail.substr(0, tail.find('\t'));
    SCOPED_TRACE(name);
    std::string path = dir_ + "/" + name;
    ExpectReported(path, tail);
    ++count;
  }
  EXPECT_GT(count, 0);
}

TEST_F(EndToEnd, UnreadableFileShowsItsMessageAndPokesNothing) {
  // Both pass the existence test: the pattern matches a.mp3, and a FIFO is
  // not a folder. Opening the FIFO must not wait for a writer.
  WriteZeros(dir_ + "/a.mp3");
  ASSERT_EQ(mkfifo((dir_ + "/fifo.mp3").c_str(), 0600), 0);
  struct Case {
    std::string argument;
    std::string message;
  } cases[] = {
      {dir_ + "/*.mp3",
       "Mp3 Error: 104: File Not Readable: No such file or directory\n"},
      {dir_ + "/fifo.mp3",
       "Mp3 Error: 104: File Not Readable: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    auto peer = StartPeer({QUILLVANE_PEER_BIN, "--once"});
    ProcessResult run = RunQuillvane({c.argument});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 104);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(StopPeer(*peer), "");
  }
}

class ReferencePeer : public BusTest {};

TEST_F(ReferencePeer, RefusesANameThatIsTaken) {
  auto first = StartPeer({QUILLVANE_PEER_BIN});
  ProcessResult second = RunProcess({QUILLVANE_PEER_BIN}, BusEnv());
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err,
            "quillvane-peer: dde.qorlak is already owned by another program\n");
  first->Signal(SIGINT);
  EXPECT_EQ(first->Wait(10s).status, 0);
}

TEST_F(ReferencePeer, AnswersItsCommandLineWithoutABus) {
  // No bus in the environment: these must not need one.
  const std::vector<std::string> no_bus = {"DBUS_SESSION_BUS_ADDRESS=",
                                           "XDG_RUNTIME_DIR="};
  struct Case {
    std::string arg;
    int status;
    std::string out, err;
  } cases[] = {
      {"--version", 0, "quillvane-peer " QUILLVANE_VERSION "\n", ""},
      {"once", 2, "",
       "quillvane-peer: once: not an option (quillvane-peer --help lists "
       "them)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    ProcessResult run = RunProcess({QUILLVANE_PEER_BIN, c.arg}, no_bus);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }

  // The help names every option with its value, the bars and the man page,
  // and is no fault.
  ProcessResult help = RunProcess({QUILLVANE_PEER_BIN, "--help"}, no_bus);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("usage: quillvane-peer ")) << help.out;
  for (const char* shown :
       {"  --once ", "  --format TEMPLATE ", "  --max-chars N ",
        "  --idle-text TEXT ", "  --status-file PATH ", "  --run PROGRAM ",
        "  --run-on-change ", "  --notify ", "  --expire ", "  --watch ",
        "  --as BAR ", "  --version ", "  --help ",
        "text, waybar, i3blocks, polybar", "quillvane-peer(1)"})
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown;
}

TEST_F(ReferencePeer, PrintsEveryPokeUntilStopped) {
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  for (const char* text : {"one", "two;three", ""}) {
    ProcessResult poke =
        RunProcess({"dbus-send", "--session", "--print-reply",
                    "--dest=dde.qorlak", "/COMMAND", "dde.Topic.Poke",
                    "string:", std::string("string:") + text},
                   BusEnv());
    EXPECT_EQ(poke.status, 0) << poke.err;
    std::string line;
    EXPECT_TRUE(peer->ReadLine(&line, 10s));
    EXPECT_EQ(line, text);
  }
  peer->Signal(SIGTERM);
  EXPECT_EQ(peer->Wait(10s).status, 0);
}

TEST_F(ReferencePeer, DescribesItsInterface) {
  auto peer = StartPeer({QUILLVANE_PEER_BIN});
  ProcessResult xml = RunProcess(
      {"dbus-send", "--session", "--print-reply=literal", "--dest=dde.qorlak",
       "/COMMAND", "org.freedesktop.DBus.Introspectable.Introspect"},
      BusEnv());
  EXPECT_EQ(xml.status, 0) << xml.err;
  for (const char* part :
       {"<interface name=\"dde.Topic\">", "<method name=\"Poke\">",
        "<arg type=\"s\" name=\"item\" direction=\"in\"/>",
        "<arg type=\"s\" name=\"data\" direction=\"in\"/>"})
    EXPECT_NE(xml.out.find(part), std::string::npos) << part;
  // Word for word the interface file that is installed for D-Bus tools
  // (dbus-send indents the reply).
  std::ifstream file(TOPIC_XML_FILE, std::ios::binary);
  std::string installed((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(xml.out, "   " + installed);

  // So is the listeners' object, which serves the property it describes,
  // and the records' interface beside it, as its own file has it.
  xml = RunProcess({"dbus-send", "--session", "--print-reply=literal",
                    "--dest=dde.qorlak", "/quillvane/NowPlaying",
                    "org.freedesktop.DBus.Introspectable.Introspect"},
                   BusEnv());
  std::ifstream now_playing(NOW_PLAYING_XML_FILE, std::ios::binary);
  installed.assign(std::istreambuf_iterator<char>(now_playing), {});
  std::ifstream playback(PLAYBACK_XML_FILE, std::ios::binary);
  std::string records((std::istreambuf_iterator<char>(playback)), {});
  records = records.substr(records.find("  <interface"));
  installed.replace(installed.find("</node>"), std::string::npos, records);
  EXPECT_EQ(xml.out, "   " + installed);
  ProcessResult report =
      RunProcess({"busctl", "--user", "get-property", "dde.qorlak",
                  "/quillvane/NowPlaying", "quillvane.NowPlaying1", "Report"},
                 BusEnv());
  EXPECT_EQ(report.out, "s \"\"\n") << report.err;
}

}  // namespace
