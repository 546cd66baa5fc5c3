// SPDX-License-Identifier: MIT
#include "follow/playback_records.h"

#include <utility>

#include "bus/link_names.h"
#include "follow/mpris.h"

namespace {

// Sends the desk peer records of each player's playback, with at most one Record call out per
// player. Reports, status changes, seeks and departures update a player's entry, found by its
// unique bus name, and mark a record due. Pump sends it once no earlier record, Identity or
// Position answer is awaited, and builds it only then, so changes that come meanwhile merge into
// one. The answer leads through Finish, which runs the callbacks that waited for that record, then
// sends the next or drops a player that has left.
int AppendEntry(sd_bus_message* m, const char* key, char type,
                const void* value) {
  const char contents[2] = {type, '\0'};
  int r = sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv");
  if (r >= 0) r = sd_bus_message_append_basic(m, SD_BUS_TYPE_STRING, key);
  if (r >= 0)
    r = sd_bus_message_open_container(m, SD_BUS_TYPE_VARIANT, contents);
  // sd-bus takes a string as the pointer itself and a number by its address, so `value` is one or
  // the other by `type`.
  if (r >= 0) r = sd_bus_message_append_basic(m, type, value);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// The record's dictionary; what is not known is left out.
int AppendRecord(sd_bus_message* m, const std::string& id,
                 const RecordToSend& record) {
  // The first failure stays in `r`, which the lambda shares, and skips all appends after it.
  int r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
  auto text = [&](const char* key, const std::string& value) {
    if (r >= 0 && !value.empty())
      r = AppendEntry(m, key, SD_BUS_TYPE_STRING, value.c_str());
  };
  text("id", id);
  text("player", record.player);
  text("status", record.status);
  text("album", record.album);
  text("url", record.url);
  text("art_url", record.art_url);
  if (r >= 0 && record.length > 0)
    r = AppendEntry(m, "length", SD_BUS_TYPE_INT64, &record.length);
  // Tested for presence, not value: a position of 0 is sent, while a length of 0 is left out. The
  // position goes with the time it was true at.
  if (r >= 0 && record.position) {
    r = AppendEntry(m, "position", SD_BUS_TYPE_INT64, &*record.position);
    if (r >= 0)
      r = AppendEntry(m, "position_time", SD_BUS_TYPE_UINT64,
                      &record.position_time);
  }
  if (r >= 0 && record.rate)
    r = AppendEntry(m, "rate", SD_BUS_TYPE_DOUBLE, &*record.rate);
  if (r >= 0 && record.began > 0)
    r = AppendEntry(m, "began", SD_BUS_TYPE_UINT64, &record.began);
  // sd-bus reads a boolean through a pointer to int, so the address of a bool would not do.
  int yes = 1;
  if (r >= 0 && record.new_track)
    r = AppendEntry(m, "new_track", SD_BUS_TYPE_BOOLEAN, &yes);
  if (r >= 0 && record.gone)
    r = AppendEntry(m, "gone", SD_BUS_TYPE_BOOLEAN, &yes);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

}  // namespace

PlaybackRecords::PlaybackRecords(sd_event* event, sd_bus* bus,
                                 const Follower* follower)
    : event_(event), bus_(bus), follower_(follower) {
  BusAddressForTopic(kLinkTopic, &peer_);
}

int PlaybackRecords::Watch() {
  return sd_bus_add_match(bus_, OutPtr(seeked_), PlayerSeekedMatch().c_str(),
                          OnSeeked, this);
}

PlaybackRecords::Entry& PlaybackRecords::EntryOf(const Player& player) {
  // The entry's address goes to sd-bus as userdata, so an entry must stay where it is while a call
  // is out.
  auto [it, added] =
      entries_.try_emplace(player.unique_name, this, player.unique_name);
  Entry& entry = it->second;
  if (added) {
    // Stands in until Identity is answered, and for good when that fails or is empty:
    // "vlc.instance42" shows as "vlc".
    entry.name = PlayerNameOfBusName(player.name());
    // Asked once, and waited for by the first record, so that the name
    // the desk shows does not change under it.
    AskProperty(entry, kMprisRootInterface, "Identity", OnIdentity,
                OutPtr(entry.identity));
  }
  return entry;
}

void PlaybackRecords::Heard(const Player& player,
                            const PlayerProperties& properties,
                            bool track_coming, uint64_t now) {
  Entry& entry = EntryOf(player);
  // Only the last record is still to go, and a player that has left can't be asked for its
  // position.
  if (entry.gone) return;
  // Moving() sees the status just taken in: a pause has the position read first, a stop does not.
  if (entry.playback.Heard(properties.status, properties.rate, track_coming,
                           now))
    Due(entry, entry.playback.Moving());
}

void PlaybackRecords::Reporting(const Player& player,
                                const std::string& subject) {
  // Keeps the track as it is now, since the player may have moved on by the time LineWent names
  // this subject.
  EntryOf(player).playback.Reporting(subject, player.state.track(),
                                     player.state.began());
}

void PlaybackRecords::Unreported(const Player& player) {
  // Looks up without EntryOf, so a player with no entry gets none, and no Identity question, just
  // for this.
  auto it = entries_.find(player.unique_name);
  if (it != entries_.end() && it->second.playback.Unreported())
    Due(it->second, false);
}

void PlaybackRecords::Left(const std::string& owner) {
  auto it = entries_.find(owner);
  if (it == entries_.end()) return;
  Entry& entry = it->second;
  // Dropping the slots cancels the questions; otherwise Pump would hold the last record until they
  // timed out.
  entry.identity.reset();
  entry.position.reset();
  // The peer was never told of this player, so there is nothing to take back. The callbacks are
  // moved out first, as they would go with the entry.
  if (!entry.sent && !entry.call) {
    std::vector<std::function<void()>> then = std::move(entry.waiting_then);
    entries_.erase(it);
    for (auto& f : then) f();
    return;
  }
  entry.gone = true;
  entry.read_position = false;
  Due(entry, false);
}

void PlaybackRecords::LineWent(const ReportJob& job,
                               std::function<void()> then) {
  auto it = entries_.find(job.key);
  // No record will follow, so the caller goes on at once instead of waiting for an answer.
  if (it == entries_.end() || it->second.gone) {
    then();
    return;
  }
  Entry& entry = it->second;
  entry.playback.LineWent(job.subject);
  entry.new_track = true;
  entry.waiting_then.push_back(std::move(then));
  Due(entry, false);
}

void PlaybackRecords::Due(Entry& entry, bool read_position) {
  entry.due = true;
  // Adds to an earlier wish and never clears it: a position asked for while a call is out is still
  // read before the next record.
  entry.read_position |= read_position;
  Pump(entry);
}

// Sends the record that waits, once nothing it waits for is out.
void PlaybackRecords::Pump(Entry& entry) {
  if (!entry.due || entry.call || entry.identity || entry.position) return;
  if (entry.read_position) {
    AskPosition(entry);
    // When the question could not be made the slot stays empty, and the record goes with the
    // position last known, if any.
    if (entry.position) return;
  }
  RecordToSend record =
      entry.playback.Record(entry.name, entry.new_track, entry.gone);
  // Cleared before the call, so that a change while it is out makes a new record due.
  entry.due = entry.new_track = false;
  // Callbacks move over only with the record that carries their line; one added while this call is
  // out waits for the next record's answer.
  entry.sent_then.insert(entry.sent_then.end(),
                         std::make_move_iterator(entry.waiting_then.begin()),
                         std::make_move_iterator(entry.waiting_then.end()));
  entry.waiting_then.clear();
  MessageOwner m;
  int r =
      sd_bus_message_new_method_call(bus_, OutPtr(m), peer_.name.c_str(),
                                     kNowPlayingPath, kRecordInterface, "Record");
  // A record does not start a peer that isn't running; the call then fails and ends in OnAnswer.
  if (r >= 0) r = sd_bus_message_set_auto_start(m.get(), 0);
  if (r >= 0) r = AppendRecord(m.get(), entry.owner, record);
  if (r >= 0)
    r = sd_bus_call_async(bus_, OutPtr(entry.call), m.get(), OnAnswer, &entry,
                          kRecordTimeoutUsec);
  if (r >= 0) {
    // From here on Left owes the peer a last record with `gone`.
    entry.sent = true;
    return;
  }
  // Nothing to wait for: the record is dropped as an unanswered one is.
  entry.call.reset();
  // This can erase the entry, so callers of Pump and Due must not touch it afterwards.
  Finish(entry);
}

void PlaybackRecords::AskPosition(Entry& entry) {
  // Cleared first, so that the Pump after the answer sends the record instead of asking again.
  entry.read_position = false;
  AskProperty(entry, kMprisPlayerInterface, "Position", OnPosition,
              OutPtr(entry.position));
}

// Asks the player for one property, within the records' own bound: a
// record waits for the answer, and the next report may wait for the
// record, so a player that never answers must not hold them for sd-bus's
// 25 seconds. Nothing is asked when the question cannot be made.
void PlaybackRecords::AskProperty(Entry& entry, const char* interface,
                                  const char* name,
                                  sd_bus_message_handler_t on_answer,
                                  sd_bus_slot** slot) {
  MessageOwner m;
  int r =
      sd_bus_message_new_method_call(bus_, OutPtr(m), entry.owner.c_str(),
                                     kMprisPath, kPropertiesInterface, "Get");
  if (r >= 0) r = sd_bus_message_append(m.get(), "ss", interface, name);
  if (r >= 0)
    sd_bus_call_async(bus_, slot, m.get(), on_answer, &entry,
                      kRecordTimeoutUsec);
}

// The record in flight is done with: what waited for it goes on, and a
// player that has gone goes with its last record.
void PlaybackRecords::Finish(Entry& entry) {
  PlaybackRecords& records = *entry.records;
  // Taken out before Pump, which fills sent_then with the next record's callbacks.
  std::vector<std::function<void()>> then = std::move(entry.sent_then);
  entry.sent_then.clear();
  // A player that left while a record was out is still due: that record did not say `gone`, so one
  // more goes before the entry does.
  if (entry.gone && !entry.due)
    records.entries_.erase(std::string(entry.owner));
  else
    records.Pump(entry);
  for (auto& f : then) f();
}

int PlaybackRecords::OnIdentity(sd_bus_message* m, void* userdata,
                                sd_bus_error* /*error*/) {
  auto& entry = *static_cast<Entry*>(userdata);
  // Pump takes a set slot for an answer still awaited, so it is emptied first, whatever the answer
  // holds.
  entry.identity.reset();
  const char* identity = nullptr;
  if (!sd_bus_message_is_method_error(m, nullptr) &&
      sd_bus_message_read(m, "v", "s", &identity) >= 0 && identity && *identity)
    entry.name = identity;
  entry.records->Pump(entry);
  return 0;
}

int PlaybackRecords::OnPosition(sd_bus_message* m, void* userdata,
                                sd_bus_error* /*error*/) {
  auto& entry = *static_cast<Entry*>(userdata);
  entry.position.reset();
  int64_t position = 0;
  // A player without a Position gives none; the peer counts from when
  // the track began.
  if (!sd_bus_message_is_method_error(m, nullptr) &&
      sd_bus_message_read(m, "v", "x", &position) >= 0 && position >= 0) {
    uint64_t now = 0;
    sd_event_now(entry.records->event_, CLOCK_MONOTONIC, &now);
    // Stored with the time it was read, as a playing track's position is soon out of date.
    entry.playback.PositionRead(position, now);
  }
  entry.records->Pump(entry);
  return 0;
}

int PlaybackRecords::OnAnswer(sd_bus_message* /*m*/, void* userdata,
                              sd_bus_error* /*error*/) {
  auto& entry = *static_cast<Entry*>(userdata);
  // An error or a timeout counts like an answer: the record is not sent again, and what waited
  // goes on.
  entry.call.reset();
  Finish(entry);
  return 0;
}

int PlaybackRecords::OnSeeked(sd_bus_message* m, void* userdata,
                              sd_bus_error* /*error*/) {
  auto& records = *static_cast<PlaybackRecords*>(userdata);
  const char* sender = sd_bus_message_get_sender(m);
  // Signals carry the sender's unique name, the same key the entries use.
  auto it = sender ? records.entries_.find(sender) : records.entries_.end();
  if (it == records.entries_.end() || it->second.gone ||
      !records.follower_->Find(sender))
    return 0;
  int64_t position = 0;
  if (sd_bus_message_read(m, "x", &position) < 0 || position < 0) return 0;
  uint64_t now = 0;
  sd_event_now(records.event_, CLOCK_MONOTONIC, &now);
  Entry& entry = it->second;
  // The signal brings the position itself, so none is asked for. Before the track's line has gone
  // it is only kept.
  if (entry.playback.Seeked(position, now)) records.Due(entry, false);
  return 0;
}
