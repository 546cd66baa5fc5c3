// SPDX-License-Identifier: MIT
#include "tests/bus_fixture.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bus/bus_names.h"
#include "bus/link_names.h"
#include "bus/sd_bus_owners.h"
#include "tests/fixtures.h"

using namespace std::chrono_literals;

namespace {

// A connection to the bus at `address`, or nullptr.
BusOwner ConnectTo(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  // Ownership passes to `owner` before anything else can fail, so each early return below drops
  // the connection too.
  BusOwner owner(bus);
  if (sd_bus_set_address(bus, address.c_str()) < 0 ||
      sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
    return nullptr;
  return owner;
}

// `owned` stays 0 when the bus cannot be reached or the call fails, so an unreachable bus answers
// like one where nobody has the name. A wait for a name to go therefore ends at once when the bus
// itself is down.
bool NameHasOwner(const std::string& address, const std::string& name) {
  BusOwner bus = ConnectTo(address);
  int owned = 0;
  sd_bus_message* reply = nullptr;
  if (bus && sd_bus_call_method(bus.get(), "org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", nullptr, &reply, "s",
                                name.c_str()) >= 0)
    sd_bus_message_read(MessageOwner(reply).get(), "b", &owned);
  return owned;
}

// The same question asked as `user`: a bus lets only its own user in.
bool NameHasOwnerAs(const std::string& user, const std::string& address,
                    const std::string& name) {
  if (user.empty()) return NameHasOwner(address, name);
  // The change of user happens in a child because setuid by root cannot be undone. Groups go
  // first, then the group ID, and the user ID last, as the right to change the others is lost with
  // it.
  pid_t child = fork();
  if (child == 0) {
    const passwd* pw = getpwnam(user.c_str());
    if (!pw || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 ||
        setuid(pw->pw_uid) != 0)
      _exit(2);
    // The exit status carries the answer: 1 for owned, 0 for not owned, and 2 above when the child
    // could not become the user. _exit keeps the child from running the test process's exit
    // handlers or flushing its copied output.
    _exit(NameHasOwner(address, name) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

bool WaitForOwner(const std::string& user, const std::string& address,
                  const std::string& name, bool owned) {
  return WaitUntil([&] { return NameHasOwnerAs(user, address, name) == owned; },
                   10s);
}

}  // namespace

// The condition is asked before the clock is read, so it runs at least once even with a limit of
// zero. One that blocks is not cut short.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string MprisPlugin() {
  for (const char* path :
       {"/usr/lib/mpv-mpris/mpris.so", "/etc/mpv/scripts/mpris.so"})
    if (std::filesystem::exists(path)) return path;
  return "";
}

BusOwner BusTest::Connect() { return ConnectTo(address_); }

std::string BusTest::PlaybackStatus(const std::string& player) {
  BusOwner bus = Connect();
  char* status = nullptr;
  if (!bus || sd_bus_get_property_string(
                  bus.get(), ("org.mpris.MediaPlayer2." + player).c_str(),
                  "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                  "PlaybackStatus", nullptr, &status) < 0)
    return "";
  std::string text = status;
  free(status);
  return text;
}

void BusTest::SetUp() { StartBus(); }

// With --nofork the daemon stays the process that daemon_ signals. It makes a socket with a fresh
// name in the scratch folder and prints the full address, which ReadLine waits for. Each start
// therefore changes address_, and connections or environments from before it are stale.
void BusTest::StartBus() {
  daemon_ = std::make_unique<Process>(AsUser(
      {"dbus-daemon",
       config_file_.empty() ? "--session" : "--config-file=" + config_file_,
       "--nofork", "--nopidfile", "--address=unix:dir=" + dir_,
       "--print-address=1"}));
  ASSERT_TRUE(daemon_->ReadLine(&address_, 10s)) << "dbus-daemon did not start";
}

// The folder changes hands before the new daemon starts, since that daemon makes its socket there,
// and user_ is set before StartBus because AsUser reads it. Handing the folder over and switching
// users both need root.
void BusTest::BecomeUser(const std::string& user) {
  const passwd* pw = getpwnam(user.c_str());
  ASSERT_NE(pw, nullptr) << "no user " << user;
  ASSERT_EQ(chown(dir_.c_str(), pw->pw_uid, pw->pw_gid), 0);
  daemon_->Signal(SIGTERM);
  daemon_.reset();
  user_ = user;
  StartBus();
}

std::vector<std::string> BusTest::AsUser(std::vector<std::string> argv) {
  if (user_.empty()) return argv;
  const passwd* pw = getpwnam(user_.c_str());
  // A program with an absolute path runs from a copy; a bare name such as dbus-daemon is left to
  // the PATH search. A copy already there is kept and used again.
  if (argv[0].front() == '/') {
    std::string copy =
        dir_ + "/" + std::filesystem::path(argv[0]).filename().string();
    std::filesystem::copy_file(argv[0], copy,
                               std::filesystem::copy_options::skip_existing);
    argv[0] = copy;
  }
  // This comes after argv[0] is settled, as it moves the program along: for IDs 1000 and 1000,
  // {"dbus-daemon", ...} becomes {"setpriv", "--reuid=1000", "--regid=1000", "--clear-groups",
  // "dbus-daemon", ...}. setpriv then replaces itself with the program, so the PID stays the same.
  argv.insert(argv.begin(),
              {"setpriv", "--reuid=" + std::to_string(pw->pw_uid),
               "--regid=" + std::to_string(pw->pw_gid), "--clear-groups"});
  return argv;
}

void BusTest::RestartBusWith(const std::string& config) {
  // The path is kept, so a later BecomeUser starts its bus with the same configuration.
  config_file_ = dir_ + "/bus.conf";
  std::ofstream(config_file_)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
         "Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/"
         "busconfig.dtd\">\n"
      << "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
      << config << "</busconfig>\n";
  StopBus();
  StartBus();
}

void BusTest::SignalBus(int sig) { daemon_->Signal(sig); }

bool BusTest::Poke(const std::string& data) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return false;
  BusOwner owner(bus);
  BusError error;
  sd_bus_message* reply = nullptr;
  bool answered =
      sd_bus_set_address(bus, address_.c_str()) >= 0 &&
      sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
      sd_bus_call_method(bus, "dde.qorlak", "/COMMAND", "dde.Topic", "Poke",
                         error.get(), &reply, "ss", "", data.c_str()) >= 0;
  MessageOwner reply_owner(reply);
  return answered;
}

void BusTest::FreezeBus() {
  daemon_->Signal(SIGSTOP);
  siginfo_t info{};
  // SIGSTOP may take effect only after the call that sent it returns, hence the wait. WNOWAIT
  // leaves the child's state change in place for a later wait.
  waitid(P_PID, static_cast<id_t>(daemon_->pid()), &info, WSTOPPED | WNOWAIT);
}

bool BusTest::ThawBus() {
  std::ifstream stat("/proc/" + std::to_string(daemon_->pid()) + "/stat");
  std::string pid, name, state;
  // The third field is the state, and it has to be read before SIGCONT changes it: "4242
  // (dbus-daemon) T" gives "T", stopped.
  stat >> pid >> name >> state;
  daemon_->Signal(SIGCONT);
  return state == "T";
}

bool BusTest::WaitForName(const std::string& name) {
  return WaitForOwner(user_, address_, name, true);
}

bool BusTest::WaitForNameGone(const std::string& name) {
  return WaitForOwner(user_, address_, name, false);
}

void BusTest::StopBus() {
  daemon_->Signal(SIGTERM);
  daemon_->Wait(10s);
  daemon_.reset();
}

void BusTest::TearDown() {
  // SIGCONT first, for a bus a test has frozen.
  if (daemon_) {
    // A stopped process keeps SIGTERM pending until it is continued. daemon_ is null here when the
    // test has ended the bus with StopBus.
    daemon_->Signal(SIGCONT);
    daemon_->Signal(SIGTERM);
  }
  daemon_.reset();
}

std::vector<std::string> BusTest::BusEnv() const {
  // XDG_RUNTIME_DIR is cleared so that no bus but this one can be found.
  return {"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_RUNTIME_DIR="};
}

// The name must be free before the new peer starts, or the wait after the start could be satisfied
// by the old peer's hold on it. Null comes back only when the topic has no bus address; a peer
// that never takes the name is still returned, with the failure recorded.
std::unique_ptr<Process> BusTest::StartPeer(
    const std::vector<std::string>& argv) {
  BusAddress bus;
  if (!BusAddressForTopic(kLinkTopic, &bus)) {
    ADD_FAILURE() << kLinkTopic << " has no bus address";
    return nullptr;
  }
  // A peer that was just stopped may hold the name a moment longer.
  if (!WaitForOwner(user_, address_, bus.name, false))
    ADD_FAILURE() << "the last peer never let go of " << bus.name;
  auto peer = std::make_unique<Process>(AsUser(argv), BusEnv());
  if (!WaitForOwner(user_, address_, bus.name, true))
    ADD_FAILURE() << "the peer never took " << bus.name;
  return peer;
}

void BusTest::ExpectLine(Process& peer, const std::string& expected) {
  std::string line;
  ASSERT_TRUE(peer.ReadLine(&line, 30s)) << "no line for " << expected;
  EXPECT_EQ(line, expected);
}

std::string BusTest::StopPeer(Process& peer) {
  peer.Signal(SIGTERM);
  ProcessResult rest = peer.Wait(10s);
  EXPECT_EQ(rest.status, 0) << "the peer did not end cleanly";
  return rest.out;
}

// The follower is started without AsUser, so it keeps the test process's own user even after
// BecomeUser.
std::unique_ptr<Process> BusTest::StartFollower(
    std::vector<std::string> args, const std::vector<std::string>& extra_env) {
  args.insert(args.begin(), QUILLVANE_FOLLOW_BIN);
  std::vector<std::string> env = BusEnv();
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return std::make_unique<Process>(args, env);
}

std::unique_ptr<Process> BusTest::StartScriptedPlayer(
    const std::string& name, std::vector<std::string> args) {
  args.insert(args.begin(), {SCRIPTED_PLAYER_BIN, name});
  auto player =
      std::make_unique<Process>(args, BusEnv(), Process::Input::kPipe);
  std::string line;
  EXPECT_TRUE(player->ReadLine(&line, 10s) && line == "ready")
      << "the scripted player did not start";
  return player;
}

void BusTest::PlayerStep(Process& player, const std::string& step) {
  SCOPED_TRACE(step);
  std::string line;
  ASSERT_TRUE(player.Write(step + "\n"));
  ASSERT_TRUE(player.ReadLine(&line, 10s) && line == "ok")
      << "the scripted player did not take the step";
}

std::string BusTest::StopFollower(Process& follower) {
  follower.Signal(SIGTERM);
  ProcessResult rest = follower.Wait(10s);
  EXPECT_EQ(rest.status, 0) << rest.err;
  return rest.err;
}

void BusTest::ExpectCleanEnd(Process& follower, Process& peer,
                             const std::string& log) {
  EXPECT_EQ(StopFollower(follower), log) << "the follower's log";
  EXPECT_EQ(StopPeer(peer), "") << "lines the test did not read";
}

::testing::AssertionResult BusTest::Installed(
    const std::vector<std::string>& argv, const std::string& packages) {
  if (RunProcess(argv).status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << argv[0] << " is needed (Debian: apt-get install " << packages
         << ")";
}

ProcessResult BusTest::RunQuillvane(const std::vector<std::string>& words,
                                    const std::vector<std::string>& extra_env) {
  std::vector<std::string> argv{QUILLVANE_BIN};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<std::string> env = BusEnv();
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return RunProcess(AsUser(argv), env, 30s);
}

void BusTest::ExpectReported(const std::string& path, const std::string& tail) {
  auto peer = StartPeer({QUILLVANE_PEER_BIN, "--once"});
  // StartPeer has waited for the peer's name, so this run cannot come too early for it.
  ProcessResult run = RunQuillvane({path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(StopPeer(*peer), ReportLine(tail, path) + "\n");
}
