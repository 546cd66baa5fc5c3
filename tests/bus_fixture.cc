#include "tests/bus_fixture.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "run/bus_names.h"

using namespace std::chrono_literals;

namespace {

bool NameHasOwner(const std::string& address, const std::string& name) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return false;
  int owned = 0;
  sd_bus_message* reply = nullptr;
  if (sd_bus_set_address(bus, address.c_str()) >= 0 &&
      sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
      sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", nullptr,
                         &reply, "s", name.c_str()) >= 0)
    sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return owned;
}

bool WaitForOwner(const std::string& address, const std::string& name,
                  bool owned) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (NameHasOwner(address, name) != owned) {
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
  daemon_ = std::make_unique<Process>(std::vector<std::string>{
      "dbus-daemon", "--session", "--nofork", "--nopidfile",
      "--address=unix:dir=" + dir_, "--print-address=1"});
  ASSERT_TRUE(daemon_->ReadLine(&address_, 10s)) << "dbus-daemon did not start";
}

void BusTest::TearDown() {
  if (daemon_) daemon_->Signal(SIGTERM);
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
  BusAddressForTopic("qorlak|COMMAND", &bus);
  // A peer that was just stopped may hold the name a moment longer.
  if (!WaitForOwner(address_, bus.name, false))
    ADD_FAILURE() << "the last peer never let go of " << bus.name;
  auto peer = std::make_unique<Process>(argv, BusEnv());
  if (!WaitForOwner(address_, bus.name, true))
    ADD_FAILURE() << "the peer never took " << bus.name;
  return peer;
}

ProcessResult BusTest::RunQuillvane(const std::vector<std::string>& words,
                                    const std::vector<std::string>& extra_env) {
  std::vector<std::string> argv{QUILLVANE_BIN};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<std::string> env = BusEnv();
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return RunProcess(argv, env, 30s);
}
