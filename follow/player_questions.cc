// SPDX-License-Identifier: MIT
#include "follow/player_questions.h"

#include <cstring>
#include <utility>

#include "bus/bus_names.h"
#include "follow/log.h"
#include "follow/mpris.h"
#include "text/message_line.h"

namespace {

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

// The first tick of the Metadata questions after `now`. Every player keeps
// to the same ticks, so that the two connections of one process (VLC's)
// are asked together, and announce a new song as twins do.
uint64_t NextPollTick(uint64_t now) {
  return (now / kMetadataPollUsec + 1) * kMetadataPollUsec;
}

}  // namespace

PlayerQuestions::PlayerQuestions(sd_event* event, sd_bus* bus,
                                 Follower* follower)
    : event_(event), bus_(bus), follower_(follower) {}

int PlayerQuestions::Watch() {
  return sd_bus_add_match(bus_, OutPtr(match_), PlayerPropertiesMatch().c_str(),
                          OnPropertiesChanged, this);
}

void PlayerQuestions::Ask(const std::string& owner) {
  Asked& asked = asked_.try_emplace(owner, this, owner).first->second;
  int r = sd_bus_call_method_async(
      bus_, OutPtr(asked.pid), kBusDriver, kBusDriverPath, kBusDriver,
      "GetConnectionUnixProcessID", OnProcessId, &asked, "s", owner.c_str());
  if (r < 0) follower_->SetProcess(owner, 0);
  // The match for PropertiesChanged is in place already, so nothing that
  // changes after this question is missed.
  AskForState(asked);
}

void PlayerQuestions::Forget(const std::string& owner) { asked_.erase(owner); }

std::string PlayerQuestions::LogName(const std::string& owner) const {
  const Player* player = follower_->Find(owner);
  return MessageLineText(player ? player->name() : owner);
}

void PlayerQuestions::AskForState(Asked& asked) {
  if (asked.state) {
    asked.ask_again = true;
    return;
  }
  int r =
      sd_bus_call_method_async(bus_, OutPtr(asked.state), asked.owner.c_str(),
                               kMprisPath, kPropertiesInterface, "GetAll",
                               OnGetAll, &asked, "s", kMprisPlayerInterface);
  if (r < 0)
    Log(LogName(asked.owner) +
        ": cannot ask for the player's state: " + std::strerror(-r));
}

int PlayerQuestions::OnProcessId(sd_bus_message* m, void* userdata,
                                 sd_bus_error* /*error*/) {
  auto& asked = *static_cast<Asked*>(userdata);
  asked.pid.reset();
  uint32_t pid = 0;
  // A bus that cannot tell leaves each connection a player of its own.
  if (sd_bus_message_is_method_error(m, nullptr) ||
      sd_bus_message_read(m, "u", &pid) < 0)
    pid = 0;
  asked.questions->follower_->SetProcess(asked.owner, pid);
  return 0;
}

int PlayerQuestions::OnGetAll(sd_bus_message* m, void* userdata,
                              sd_bus_error* /*error*/) {
  auto& asked = *static_cast<Asked*>(userdata);
  PlayerQuestions& questions = *asked.questions;
  asked.state.reset();
  bool again = std::exchange(asked.ask_again, false);
  // A player that left before answering is gone by now, and with it this
  // question. One that does not answer, or cannot, still tells its tracks
  // by PropertiesChanged: it is not asked again for the need that came
  // meanwhile.
  if (const sd_bus_error* e = sd_bus_message_get_error(m)) {
    if (!IsNotServedYet(*e))
      Log(questions.LogName(asked.owner) +
          ": no answer to the question for its state: " +
          MessageLineText(e->message ? e->message : e->name));
    return 0;
  }
  PlayerProperties properties;
  if (ReadGetAll(m, &properties) < 0) {
    Log(questions.LogName(asked.owner) +
        ": cannot read the player's properties");
  } else {
    questions.Take(asked, properties);
  }
  if (again) questions.AskForState(asked);
  return 0;
}

int PlayerQuestions::OnPropertiesChanged(sd_bus_message* m, void* userdata,
                                         sd_bus_error* /*error*/) {
  auto& questions = *static_cast<PlayerQuestions*>(userdata);
  const char* sender = sd_bus_message_get_sender(m);
  auto it = sender ? questions.asked_.find(sender) : questions.asked_.end();
  if (it == questions.asked_.end()) return 0;
  Asked& asked = it->second;

  PlayerProperties properties;
  if (ReadPropertiesChanged(m, &properties) < 0) {
    Log(questions.LogName(asked.owner) +
        ": cannot read a PropertiesChanged signal");
    return 0;
  }
  questions.Take(asked, properties);
  if (properties.invalidated) questions.AskForState(asked);
  return 0;
}

void PlayerQuestions::Take(Asked& asked, const PlayerProperties& properties) {
  uint64_t now = 0;
  sd_event_now(event_, CLOCK_MONOTONIC, &now);
  follower_->Apply(asked.owner, properties, now);
  Poll(asked, now);
}

void PlayerQuestions::Poll(Asked& asked, uint64_t now) {
  const Player* player = follower_->Find(asked.owner);
  if (!player || !player->PlaysWithoutFile()) {
    asked.poll.reset();
    return;
  }
  if (asked.poll) return;
  // It has just begun, or resumed: its song may have changed while it was
  // not asked.
  AskForMetadata(asked);
  int r = sd_event_add_time(event_, OutPtr(asked.poll), CLOCK_MONOTONIC,
                            NextPollTick(now), 0, OnPollTime, &asked);
  if (r < 0)
    Log(LogName(asked.owner) +
        ": cannot ask for the player's Metadata in turn: " + std::strerror(-r));
}

void PlayerQuestions::AskForMetadata(Asked& asked) {
  if (asked.metadata) return;
  // A question that cannot go now may go at the next tick; the player's
  // signals still tell what they tell.
  sd_bus_call_method_async(bus_, OutPtr(asked.metadata), asked.owner.c_str(),
                           kMprisPath, kPropertiesInterface, "Get", OnMetadata,
                           &asked, "ss", kMprisPlayerInterface, "Metadata");
}

int PlayerQuestions::OnPollTime(sd_event_source* source, uint64_t /*usec*/,
                                void* userdata) {
  auto& asked = *static_cast<Asked*>(userdata);
  PlayerQuestions& questions = *asked.questions;
  questions.AskForMetadata(asked);
  // From now, not from the tick that was due: a loop held up for a while
  // asks once, not once for every tick it missed.
  uint64_t now = 0;
  sd_event_now(questions.event_, CLOCK_MONOTONIC, &now);
  int r = sd_event_source_set_time(source, NextPollTick(now));
  if (r >= 0) r = sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
  if (r < 0) {
    Log(questions.LogName(asked.owner) +
        ": cannot ask for the player's Metadata in turn: " + std::strerror(-r));
    // The next change the player tells starts them again.
    asked.poll.reset();
  }
  return 0;
}

int PlayerQuestions::OnMetadata(sd_bus_message* m, void* userdata,
                                sd_bus_error* /*error*/) {
  auto& asked = *static_cast<Asked*>(userdata);
  asked.metadata.reset();
  // A player that cannot answer still tells its tracks by PropertiesChanged;
  // the next tick asks again.
  PlayerProperties properties;
  if (sd_bus_message_is_method_error(m, nullptr) ||
      ReadMetadataAnswer(m, &properties) < 0)
    return 0;
  asked.questions->Take(asked, properties);
  return 0;
}
