// SPDX-License-Identifier: MIT
#include "tests/bus_fixture.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run/bus_names.h"
#include "run/link_names.h"
#include "run/sd_bus_owners.h"

using namespace std::chrono_literals;

namespace {

bool NameHasOwner(const std::string& address, const std::string& name) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return false;
  BusOwner owner(bus);
  int owned = 0;
  sd_bus_message* reply = nullptr;
  if (sd_bus_set_address(bus, address.c_str()) >= 0 &&
      sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
      sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", nullptr,
                         &reply, "s", name.c_str()) >= 0)
    sd_bus_message_read(MessageOwner(reply).get(), "b", &owned);
  return owned;
}

// The same question asked as `user`: a bus lets only its own user in.
bool NameHasOwnerAs(const std::string& user, const std::string& address,
                    const std::string& name) {
  if (user.empty()) return NameHasOwner(address, name);
  pid_t child = fork();
  if (child == 0) {
    const passwd* pw = getpwnam(user.c_str());
    if (!pw || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 ||
        setuid(pw->pw_uid) != 0)
      _exit(2);
    _exit(NameHasOwner(address, name) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

bool WaitForOwner(const std::string& user, const std::string& address,
                  const std::string& name, bool owned) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (NameHasOwnerAs(user, address, name) != owned) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

void BusTest::SetUp() {
  char tmpl[] = "/tmp/quillvane-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  StartBus();
}

void BusTest::StartBus() {
  daemon_ = std::make_unique<Process>(
      AsUser({"dbus-daemon", "--session", "--nofork", "--nopidfile",
              "--address=unix:dir=" + dir_, "--print-address=1"}));
  ASSERT_TRUE(daemon_->ReadLine(&address_, 10s)) << "dbus-daemon did not start";
}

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
  if (argv[0].front() == '/') {
    std::string copy =
        dir_ + "/" + std::filesystem::path(argv[0]).filename().string();
    std::filesystem::copy_file(argv[0], copy,
                               std::filesystem::copy_options::skip_existing);
    argv[0] = copy;
  }
  argv.insert(argv.begin(),
              {"setpriv", "--reuid=" + std::to_string(pw->pw_uid),
               "--regid=" + std::to_string(pw->pw_gid), "--clear-groups"});
  return argv;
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
  waitid(P_PID, static_cast<id_t>(daemon_->pid()), &info, WSTOPPED | WNOWAIT);
}

bool BusTest::ThawBus() {
  std::ifstream stat("/proc/" + std::to_string(daemon_->pid()) + "/stat");
  std::string pid, name, state;
  stat >> pid >> name >> state;
  daemon_->Signal(SIGCONT);
  return state == "T";
}

bool BusTest::WaitForName(const std::string& name) {
  return WaitForOwner(user_, address_, name, true);
}

void BusTest::StopBus() {
  daemon_->Signal(SIGTERM);
  daemon_->Wait(10s);
  daemon_.reset();
}

void BusTest::TearDown() {
  // SIGCONT first, for a bus a test has frozen.
  if (daemon_) {
    daemon_->Signal(SIGCONT);
    daemon_->Signal(SIGTERM);
  }
  daemon_.reset();
  std::filesystem::remove_all(dir_);
}

std::vector<std::string> BusTest::BusEnv() const {
  // XDG_RUNTIME_DIR is cleared so that no bus but this one can be found.
  return {"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_RUNTIME_DIR="};
}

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

std::string BusTest::StopPeer(Process& peer) {
  peer.Signal(SIGTERM);
  ProcessResult rest = peer.Wait(10s);
  EXPECT_EQ(rest.status, 0) << "the peer did not end cleanly";
  return rest.out;
}

ProcessResult BusTest::RunQuillvane(const std::vector<std::string>& words,
                                    const std::vector<std::string>& extra_env) {
  std::vector<std::string> argv{QUILLVANE_BIN};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<std::string> env = BusEnv();
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return RunProcess(AsUser(argv), env, 30s);
}
