// SPDX-License-Identifier: MIT
// What the follower hears from each player it follows: the answers to its
// questions, which process the connection is and what the player plays,
// and the player's PropertiesChanged signals. Each goes to the Follower.
#ifndef QUILLVANE_FOLLOW_PLAYER_QUESTIONS_H_
#define QUILLVANE_FOLLOW_PLAYER_QUESTIONS_H_

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cstdint>
#include <map>
#include <string>

#include "bus/sd_bus_owners.h"
#include "follow/follower.h"

// How often a player that plays a track without a file is asked for its
// Metadata (Player::PlaysWithoutFile).
inline constexpr uint64_t kMetadataPollUsec = 2'000'000;

class PlayerQuestions {
 public:
  // Asks over `bus`, and takes the time of each answer from `event`. Both
  // must outlive this object.
  PlayerQuestions(sd_event* event, sd_bus* bus, Follower* follower);
  PlayerQuestions(const PlayerQuestions&) = delete;
  PlayerQuestions& operator=(const PlayerQuestions&) = delete;

  // Hears the players' PropertiesChanged signals. Negative errno when the
  // bus cannot.
  int Watch();
  // Asks the new player on `owner` its process and its state.
  void Ask(const std::string& owner);
  // Drops the questions of a player that has left.
  void Forget(const std::string& owner);

 private:
  struct Asked {
    PlayerQuestions* questions;
    std::string owner;
    SlotOwner pid;
    // The one GetAll that may be outstanding, and whether a new need came
    // while it was: its answer may predate that change, so one more
    // question follows it.
    SlotOwner state;
    bool ask_again = false;
    // While it plays a track without a file: the timer of its Metadata
    // questions, and the one of them that may be outstanding.
    EventSourceOwner poll;
    SlotOwner metadata;
  };

  void AskForState(Asked& asked);
  // Hands what the player said to the follower, and asks for the player's
  // Metadata in turn while its song may change with no signal.
  void Take(Asked& asked, const PlayerProperties& properties);
  void Poll(Asked& asked, uint64_t now);
  void AskForMetadata(Asked& asked);
  std::string LogName(const std::string& owner) const;
  static int OnProcessId(sd_bus_message* m, void* userdata,
                         sd_bus_error* error);
  static int OnGetAll(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int OnPollTime(sd_event_source* source, uint64_t usec, void* userdata);
  static int OnMetadata(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int OnPropertiesChanged(sd_bus_message* m, void* userdata,
                                 sd_bus_error* error);

  sd_event* event_;
  sd_bus* bus_;
  Follower* follower_;
  SlotOwner match_;
  // By owner; a player's questions are freed when it leaves.
  std::map<std::string, Asked> asked_;
};

#endif  // QUILLVANE_FOLLOW_PLAYER_QUESTIONS_H_
