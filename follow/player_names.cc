// SPDX-License-Identifier: MIT
#include "follow/player_names.h"

#include <cstdlib>
#include <utility>

#include "bus/bus_names.h"
#include "follow/mpris.h"

namespace {

// Whether `name` is `wanted` or one of its instances.
bool NameIs(std::string_view wanted, std::string_view name) {
  return name == wanted ||
         (name.starts_with(wanted) && name[wanted.size()] == '.');
}

}  // namespace

std::string_view FollowedName(const PlayerFilter& filter,
                              std::string_view bus_name) {
  if (!bus_name.starts_with(kMprisPrefix)) return "";
  std::string_view name = bus_name.substr(kMprisPrefix.size());
  if (!filter.only.empty() && !NameIs(filter.only, name)) return "";
  for (const std::string& ignored : filter.ignore)
    if (NameIs(ignored, name)) return "";
  return name;
}

PlayerNames::PlayerNames(sd_bus* bus, PlayerFilter filter, Follower* follower,
                         PlayerQuestions* questions)
    : bus_(bus),
      filter_(std::move(filter)),
      follower_(follower),
      questions_(questions) {}

int PlayerNames::Watch() {
  return sd_bus_add_match(bus_, OutPtr(match_), PlayerNamesMatch().c_str(),
                          OnNameOwnerChanged, this);
}

void PlayerNames::Add(std::string_view name, const std::string& owner) {
  if (follower_->AddName(name, owner)) questions_->Ask(owner);
}

void PlayerNames::Remove(std::string_view name, const std::string& owner) {
  if (follower_->RemoveName(name, owner)) questions_->Forget(owner);
}

int PlayerNames::OnNameOwnerChanged(sd_bus_message* m, void* userdata,
                                    sd_bus_error* /*error*/) {
  auto& names = *static_cast<PlayerNames*>(userdata);
  const char *bus_name, *old_owner, *new_owner;
  if (sd_bus_message_read(m, "sss", &bus_name, &old_owner, &new_owner) < 0)
    return 0;
  std::string_view name = FollowedName(names.filter_, bus_name);
  if (name.empty()) return 0;
  if (*old_owner) names.Remove(name, old_owner);
  if (*new_owner) names.Add(name, new_owner);
  return 0;
}

int PlayerNames::FindPlayers() {
  MessageOwner list;
  int r = sd_bus_call_method(bus_, kBusDriver, kBusDriverPath, kBusDriver,
                             "ListNames", nullptr, OutPtr(list), "");
  char** names = nullptr;
  if (r >= 0) r = sd_bus_message_read_strv(list.get(), &names);
  if (r < 0) return r;
  for (char** p = names; p && *p; ++p) {
    if (std::string_view name = FollowedName(filter_, *p); !name.empty()) {
      const char* owner;
      MessageOwner reply;
      // A name may be gone again by now; then there is nothing to follow.
      r = sd_bus_call_method(bus_, kBusDriver, kBusDriverPath, kBusDriver,
                             "GetNameOwner", nullptr, OutPtr(reply), "s", *p);
      if (r >= 0 && sd_bus_message_read(reply.get(), "s", &owner) >= 0)
        Add(name, owner);
    }
    free(*p);
  }
  free(names);
  return 0;
}
