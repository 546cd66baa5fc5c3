// SPDX-License-Identifier: MIT
// Sends the desk peer the records of the players' playback over the
// follower's own connection: asks each player its Identity once and its
// Position before a record that needs it, hears its Seeked signals, and
// keeps one record in flight per player, the newest waiting behind it.
// A peer that is not there, or does not take records, is no fault: the
// line is what counts, and the record is dropped without a word.
#ifndef QUILLVANE_FOLLOW_PLAYBACK_RECORDS_H_
#define QUILLVANE_FOLLOW_PLAYBACK_RECORDS_H_

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bus/bus_names.h"
#include "bus/sd_bus_owners.h"
#include "follow/follower.h"
#include "follow/playback.h"
#include "follow/reporter.h"

// A peer that has not answered a record in this time, or a player a
// question for its Identity or Position, is not waited for: the record or
// the next report goes.
inline constexpr uint64_t kRecordTimeoutUsec = 1'000'000;

class PlaybackRecords : public PlaybackLine, public AfterLine {
 public:
  // Asks and sends over `bus`, with the times of `event`; both, and
  // `follower`, must outlive this object.
  PlaybackRecords(sd_event* event, sd_bus* bus, const Follower* follower);
  PlaybackRecords(const PlaybackRecords&) = delete;
  PlaybackRecords& operator=(const PlaybackRecords&) = delete;

  // Hears the players' Seeked signals. Negative errno when the bus cannot.
  int Watch();

  void Heard(const Player& player, const PlayerProperties& properties,
             bool track_coming, uint64_t now) override;
  void Reporting(const Player& player, const std::string& subject) override;
  void Unreported(const Player& player) override;
  void Left(const std::string& owner) override;
  void LineWent(const ReportJob& job, std::function<void()> then) override;

 private:
  struct Entry {
    PlaybackRecords* records;
    std::string owner;
    std::string name;  // the player's, until Identity answers
    FollowedPlayback playback;
    SlotOwner identity;  // the question, while it is out
    SlotOwner position;  // the question, while it is out
    SlotOwner call;      // the record in flight
    bool sent = false;   // a record has gone: the peer may know the player
    // The record that waits: due, and what it says.
    bool due = false, new_track = false, gone = false, read_position = false;
    std::vector<std::function<void()>> waiting_then, sent_then;
  };

  Entry& EntryOf(const Player& player);
  void Due(Entry& entry, bool read_position);
  void Pump(Entry& entry);
  void AskPosition(Entry& entry);
  void AskProperty(Entry& entry, const char* interface, const char* name,
                   sd_bus_message_handler_t on_answer, sd_bus_slot** slot);
  bool Send(Entry& entry);
  static void Finish(Entry& entry);
  static int OnIdentity(sd_bus_message* m, void* userdata, sd_bus_error*);
  static int OnPosition(sd_bus_message* m, void* userdata, sd_bus_error*);
  static int OnAnswer(sd_bus_message* m, void* userdata, sd_bus_error*);
  static int OnSeeked(sd_bus_message* m, void* userdata, sd_bus_error*);

  sd_event* event_;
  sd_bus* bus_;
  const Follower* follower_;
  BusAddress peer_;
  SlotOwner seeked_;
  // By owner; a player's entry goes once its last record is answered.
  std::map<std::string, Entry> entries_;
};

#endif  // QUILLVANE_FOLLOW_PLAYBACK_RECORDS_H_
