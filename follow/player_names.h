// SPDX-License-Identifier: MIT
// Which connections on the bus are players to follow: the owners of the
// MPRIS names, there at the start or coming and going after it, as many as
// --player lets through.
#ifndef QUILLVANE_FOLLOW_PLAYER_NAMES_H_
#define QUILLVANE_FOLLOW_PLAYER_NAMES_H_

#include <systemd/sd-bus.h>

#include <string>
#include <string_view>
#include <vector>

#include "bus/sd_bus_owners.h"
#include "follow/follower.h"
#include "follow/player_questions.h"

// Which players are followed: with `only` (not empty), only the one that
// --player names; never those --ignore names. A name NAME stands for the
// MPRIS names NAME and NAME.instance...
struct PlayerFilter {
  std::string only;
  std::vector<std::string> ignore;
};

// The part of the name `bus_name` after kMprisPrefix when it is followed,
// else "".
std::string_view FollowedName(const PlayerFilter& filter,
                              std::string_view bus_name);

class PlayerNames {
 public:
  // Tells `follower` of the names, and asks each new player its state by
  // `questions`. All must outlive this object.
  PlayerNames(sd_bus* bus, PlayerFilter filter, Follower* follower,
              PlayerQuestions* questions);
  PlayerNames(const PlayerNames&) = delete;
  PlayerNames& operator=(const PlayerNames&) = delete;

  // Hears the names change hands. Negative errno when the bus cannot.
  int Watch();
  // The players that are there already. Negative errno when the bus does
  // not list its names.
  int FindPlayers();

 private:
  void Add(std::string_view name, const std::string& owner);
  void Remove(std::string_view name, const std::string& owner);
  static int OnNameOwnerChanged(sd_bus_message* m, void* userdata,
                                sd_bus_error* error);

  sd_bus* bus_;
  PlayerFilter filter_;
  Follower* follower_;
  PlayerQuestions* questions_;
  SlotOwner match_;
};

#endif  // QUILLVANE_FOLLOW_PLAYER_NAMES_H_
