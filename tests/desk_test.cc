// SPDX-License-Identifier: MIT
// The desk's model: which track shows as players begin, pause, stop and
// leave, and where each position stands, step by step.
#include "peer/desk.h"

#include "peer/text_template.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The steps below count in milliseconds while the desk counts in microseconds, so a step at 600
// reaches it as 600,000. The tests further down that call the desk directly pass microseconds
// without this factor.
constexpr uint64_t kMs = 1000;

// Title and text are the same string, so a test can tell which line the desk shows by comparing
// `text` alone.
Report Line(const std::string& title) {
  Report report;
  report.fields.form = "id3";
  report.fields.title = title;
  report.text = title;
  return report;
}

// Without `new_track` a record reports on a player but claims no waiting line. The cases often
// send such a record first, just to make its sender known, so that the next line waits instead of
// showing at once.
PlaybackRecord Record(const std::string& id, PlayStatus status,
                      bool new_track = false) {
  PlaybackRecord record;
  record.id = id;
  record.status = status;
  record.new_track = new_track;
  return record;
}

constexpr PlayStatus kPlaying = PlayStatus::kPlaying;
constexpr PlayStatus kPaused = PlayStatus::kPaused;
constexpr PlayStatus kStopped = PlayStatus::kStopped;
// A record with this status still makes its sender known: in the case of the stream and the file,
// the first record has no status, yet the line after it waits.
constexpr PlayStatus kNoStatus = PlayStatus::kUnknown;
using Change = Desk::Change;

// One step: a line, a record from a sender, a sender leaving, the wait's
// end, or --expire; then what changed and what shows ("" for nothing).
struct Step {
  // The operation decides which fields count: a line and a leaving sender read `arg`, a record
  // reads `arg` and `record`, and the wait's end and --expire read the time alone.
  enum class Op { kLine, kRecord, kLeft, kWake, kExpire } op;
  uint64_t at_ms;
  // For a record or a leaving sender this is the bus name, which is part of a player's identity:
  // "A" from :1.1 and "A" from :1.2 are two players.
  std::string arg;  // the line's title, or the sender
  PlaybackRecord record;
  // What this one step must report, whereas `shows` and `status` describe the desk after it. A
  // step can change nothing and still have a line showing, as a repeated pause does.
  Change change;
  std::string shows;
  // Empty means that no playback is shown, either because the desk is idle or because the line on
  // it has no record.
  std::string status = "";
};

// The line's record is left empty. A status is needed when the new line must wait behind a player
// already showing: line "b" at 1000 leaves "a" and "playing" in place.
Step L(uint64_t ms, const std::string& title, Change change,
       const std::string& shows, const std::string& status = "") {
  return {Step::Op::kLine, ms, title, {}, change, shows, status};
}
// The record is taken by value and moved into the step, so `Began` and `Kept` can be nested around
// `Record` in the argument.
Step R(uint64_t ms, const std::string& sender, PlaybackRecord record,
       Change change, const std::string& shows,
       const std::string& status = "") {
  return {
      Step::Op::kRecord, ms, sender, std::move(record), change, shows, status};
}
// A record of a player that began at `began_ms`.
PlaybackRecord Began(PlaybackRecord record, uint64_t began_ms) {
  // The beginning, not the arrival, decides which player shows. The file began at 660 ms and the
  // stream at 0, so the stream's record at 2110 ms leaves the file on the desk. A beginning ahead
  // of the record's own time counts as that time; otherwise player B, starting at 30 ms, could not
  // take over from A.
  record.began = began_ms * kMs;
  return record;
}
// A record whose player outlives the sender's connection.
PlaybackRecord Kept(PlaybackRecord record) {
  // A kept player is known by its id alone, whichever sender reports it: "cmus" from :1.2, :1.4
  // and :1.5 is one player. An unkept "cmus" from :1.3 is a separate one, so its pause leaves the
  // shown status at "playing".
  record.keep = true;
  return record;
}
// A sender the desk has never heard from may leave too, and nothing changes, as with :1.9.
Step Left(uint64_t ms, const std::string& sender, Change change,
          const std::string& shows, const std::string& status = "") {
  return {Step::Op::kLeft, ms, sender, {}, change, shows, status};
}
// There is no status to give, since a line shown by the end of its wait has no record yet. A line
// at 100 ms is still hidden at 599 and shows at 600, which is exactly the half second.
Step Wake(uint64_t ms, Change change, const std::string& shows) {
  return {Step::Op::kWake, ms, "", {}, change, shows};
}
// Expiry ends a line that has no record and leaves one that has. It takes a status because a
// playing track may come forward: when "hook" expires, "a" shows as "playing".
Step Expire(uint64_t ms, Change change, const std::string& shows,
            const std::string& status = "") {
  return {Step::Op::kExpire, ms, "", {}, change, shows, status};
}

// Turns a step into the matching call on the desk. The table test compares just the change in the
// result; the time of the next wake is checked in the test after it.
Desk::Next Take(Desk* desk, const Step& step) {
  uint64_t now = step.at_ms * kMs;
  switch (step.op) {
    case Step::Op::kLine:
      return desk->Line(Line(step.arg), now);
    case Step::Op::kRecord:
      return desk->Record(step.arg, step.record, now);
    case Step::Op::kLeft:
      return desk->Left(step.arg, now);
    case Step::Op::kWake:
      return desk->Wake(now);
    case Step::Op::kExpire:
      return desk->Expire(now);
  }
  // Each named operation returns above. This covers a value outside the enumeration, for which
  // running off the end of the function would be undefined.
  return {};
}

// The cases turn on what counts as beginning. In the one with two players, B begins at 1010 ms and
// keeps the desk while paused. A's record at 2500 ms changes nothing, because A was already
// playing. Only after A pauses at 3000 does its playing at 4000 count as a new beginning, which
// gives kTrack and "a".
TEST(Desk, ShowsThePlayerThatBeganLastUntilItStopsOrLeaves) {
  struct Case {
    const char* name;
    // The steps of a case build on each other: they run in order on one desk with rising times, so
    // inserting or moving one changes what the later ones should expect.
    std::vector<Step> steps;
  } cases[] = {
      {"with no sender of records a line shows at once, as always",
       {L(0, "a", Change::kTrack, "a"), L(10, "b", Change::kTrack, "b"),
        Expire(20, Change::kIdle, "")}},
      {"a line waits for the record that claims it",
       {R(0, ":1.1", Record("p", kPlaying), Change::kNone, ""),
        L(100, "a", Change::kNone, ""),
        R(150, ":1.1", Record("p", kPlaying, true), Change::kTrack, "a",
          "playing")}},
      {"a line that no record claims shows once its wait is over",
       {R(0, ":1.1", Record("p", kPlaying), Change::kNone, ""),
        L(100, "a", Change::kNone, ""), Wake(599, Change::kNone, ""),
        Wake(600, Change::kTrack, "a"),
        // A record after the wait still claims it: the same track.
        R(700, ":1.1", Record("p", kPlaying, true), Change::kPlayback, "a",
          "playing")}},
      {"pause and resume: the same track, its status changed",
       {R(0, ":1.1", Record("p", kPlaying), Change::kNone, ""),
        L(0, "a", Change::kNone, ""),
        R(10, ":1.1", Record("p", kPlaying, true), Change::kTrack, "a",
          "playing"),
        R(20, ":1.1", Record("p", kPaused), Change::kPlayback, "a", "paused"),
        R(30, ":1.1", Record("p", kPaused), Change::kNone, "a", "paused"),
        R(40, ":1.1", Record("p", kPlaying), Change::kPlayback, "a", "playing"),
        R(50, ":1.1", Record("p", kPaused), Change::kPlayback, "a", "paused"),
        // The next track, chosen while paused, shows paused.
        L(60, "b", Change::kNone, "a", "paused"),
        R(70, ":1.1", Record("p", kPaused, true), Change::kTrack, "b",
          "paused")}},
      {"a stop is idle at once, and a line with a record never expires",
       {R(0, ":1.1", Record("p", kPlaying), Change::kNone, ""),
        L(0, "a", Change::kNone, ""),
        R(10, ":1.1", Record("p", kPlaying, true), Change::kTrack, "a",
          "playing"),
        Expire(20, Change::kNone, "a", "playing"),
        R(30, ":1.1", Record("p", kStopped), Change::kIdle, "")}},
      {"two players take turns; a pause keeps the desk",
       {R(0, ":1.1", Record("A", kPlaying), Change::kNone, ""),
        L(0, "a", Change::kNone, ""),
        R(10, ":1.1", Record("A", kPlaying, true), Change::kTrack, "a",
          "playing"),
        L(1000, "b", Change::kNone, "a", "playing"),
        R(1010, ":1.2", Record("B", kPlaying, true), Change::kTrack, "b",
          "playing"),
        R(2000, ":1.2", Record("B", kPaused), Change::kPlayback, "b", "paused"),
        // A that plays on is not shown: B was the last to begin.
        R(2500, ":1.1", Record("A", kPlaying), Change::kNone, "b", "paused"),
        R(3000, ":1.1", Record("A", kPaused), Change::kNone, "b", "paused"),
        R(4000, ":1.1", Record("A", kPlaying), Change::kTrack, "a", "playing"),
        R(5000, ":1.2", Record("B", kStopped), Change::kNone, "a", "playing"),
        R(6000, ":1.1", Record("A", kStopped), Change::kIdle, "")}},
      {"a stop shows the other player that plays, as it was reported",
       {R(0, ":1.1", Record("A", kPlaying), Change::kNone, ""),
        L(0, "a", Change::kNone, ""),
        R(10, ":1.1", Record("A", kPlaying, true), Change::kTrack, "a",
          "playing"),
        L(1000, "b", Change::kNone, "a", "playing"),
        R(1010, ":1.1", Record("B", kPlaying, true), Change::kTrack, "b",
          "playing"),
        R(2000, ":1.1", Record("B", kStopped), Change::kTrack, "a",
          "playing")}},
      {"a stop shows no other player that is paused",
       {R(0, ":1.1", Record("A", kPlaying), Change::kNone, ""),
        L(0, "a", Change::kNone, ""),
        R(10, ":1.1", Record("A", kPlaying, true), Change::kTrack, "a",
          "playing"),
        R(20, ":1.1", Record("A", kPaused), Change::kPlayback, "a", "paused"),
        L(1000, "b", Change::kNone, "a", "paused"),
        R(1010, ":1.2", Record("B", kPlaying, true), Change::kTrack, "b",
          "playing"),
        R(2000, ":1.2", Record("B", kStopped), Change::kIdle, "")}},
      {"a stream that settles after a later file does not take the desk",
       {R(0, ":1.1", Record("file", kNoStatus), Change::kNone, ""),
        L(700, "file", Change::kNone, ""),
        R(710, ":1.1", Began(Record("file", kPlaying, true), 660),
          Change::kTrack, "file", "playing"),
        L(2100, "stream", Change::kNone, "file", "playing"),
        R(2110, ":1.1", Began(Record("stream", kPlaying, true), 0),
          Change::kNone, "file", "playing"),
        // Its line was not lost: it shows once the file stops.
        R(3000, ":1.1", Record("file", kStopped), Change::kTrack, "stream",
          "playing")}},
      {"a sender that leaves takes its players; another's stay",
       {R(0, ":1.1", Record("A", kPlaying), Change::kNone, ""),
        L(0, "a", Change::kNone, ""),
        R(10, ":1.1", Record("A", kPlaying, true), Change::kTrack, "a",
          "playing"),
        L(100, "b", Change::kNone, "a", "playing"),
        // The same id from two senders is two players.
        R(110, ":1.2", Record("A", kPlaying, true), Change::kTrack, "b",
          "playing"),
        Left(200, ":1.2", Change::kTrack, "a", "playing"),
        Left(300, ":1.9", Change::kNone, "a", "playing"),
        Left(400, ":1.1", Change::kIdle, ""),
        // With no sender left a line shows at once again.
        L(500, "c", Change::kTrack, "c")}},
      {"a player that goes is forgotten",
       {R(0, ":1.1", Record("A", kPlaying), Change::kNone, ""),
        L(0, "a", Change::kNone, ""),
        R(10, ":1.1", Record("A", kPlaying, true), Change::kTrack, "a",
          "playing"),
        R(
            20, ":1.1",
            [] {
              // The status is left unknown so that `gone` alone makes the desk idle, and not a
              // stop.
              PlaybackRecord gone = Record("A", kNoStatus);
              gone.gone = true;
              return gone;
            }(),
            Change::kIdle, "")}},
      {"a kept player outlives its sender, apart from every sender's own",
       {R(0, ":1.1", Kept(Record("cmus", kPlaying)), Change::kNone, ""),
        Left(1, ":1.1", Change::kNone, ""),
        // The kept player still awaits records: the line waits for one.
        L(100, "a", Change::kNone, ""),
        R(110, ":1.2", Kept(Record("cmus", kPlaying, true)), Change::kTrack,
          "a", "playing"),
        Left(111, ":1.2", Change::kNone, "a", "playing"),
        // The same id unkept is another player, and leaves with its sender.
        R(200, ":1.3", Record("cmus", kPaused), Change::kNone, "a", "playing"),
        Left(201, ":1.3", Change::kNone, "a", "playing"),
        R(300, ":1.4", Kept(Record("cmus", kPaused)), Change::kPlayback, "a",
          "paused"),
        Left(301, ":1.4", Change::kNone, "a", "paused"),
        R(400, ":1.5", Kept(Record("cmus", kStopped)), Change::kIdle, ""),
        Left(401, ":1.5", Change::kNone, ""),
        // Forgotten with its stop: lines show at once again.
        L(500, "b", Change::kTrack, "b"),
        R(510, ":1.6", Kept(Record("cmus", kPlaying)), Change::kNone, "b")}},
      {"a kept player goes when told",
       {R(0, ":1.1", Kept(Record("cmus", kPlaying)), Change::kNone, ""),
        L(100, "a", Change::kNone, ""),
        R(110, ":1.2", Kept(Record("cmus", kPlaying, true)), Change::kTrack,
          "a", "playing"),
        R(200, ":1.3",
          [] {
            // The record must be kept as well as gone: without `keep` it would name a player of
            // sender :1.3 and leave the kept "cmus" showing.
            PlaybackRecord gone = Kept(Record("cmus", kNoStatus));
            gone.gone = true;
            return gone;
          }(),
          Change::kIdle, "")}},
      {"a record of a player never reported shows nothing",
       {R(0, ":1.1", Record("A", kPlaying), Change::kNone, ""),
        R(10, ":1.1", Record("A", kPaused), Change::kNone, ""),
        R(20, ":1.1", Record("A", kPlaying, true), Change::kNone, "")}},
      {"a line with no record, then a record's track that began before it",
       {L(100, "hook", Change::kTrack, "hook"),
        R(150, ":1.1", Began(Record("A", kPlaying), 50), Change::kNone, "hook"),
        L(200, "a", Change::kNone, "hook"),
        R(210, ":1.1", Began(Record("A", kPlaying, true), 50), Change::kNone,
          "hook"),
        // --expire ends the line with no record; the other plays.
        Expire(300, Change::kTrack, "a", "playing")}},
      {"a beginning in the future is taken as the record's own time",
       {R(0, ":1.1", Record("A", kPlaying), Change::kNone, ""),
        L(0, "a", Change::kNone, ""),
        R(10, ":1.1", Began(Record("A", kPlaying, true), 1'000'000'000),
          Change::kTrack, "a", "playing"),
        L(20, "b", Change::kNone, "a", "playing"),
        R(30, ":1.2", Record("B", kPlaying, true), Change::kTrack, "b",
          "playing")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new desk for each case, so that no player, waiting line or known sender carries over.
    Desk desk;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      // The expectations do not end the test, so a wrong step still lets the later ones run and
      // report under their own trace.
      EXPECT_EQ(Take(&desk, step).change, step.change);
      // Null when the desk is idle, which the next line turns into "" to compare with the table. A
      // line whose text was empty would look the same, so the cases give their lines titles.
      const Report* line = desk.ShownLine();
      EXPECT_EQ(line ? line->text : "", step.shows);
      // Null for a line with no record as well as for an idle desk, so "" here does not by itself
      // mean that nothing shows.
      const Playback* playback = desk.ShownPlayback();
      EXPECT_EQ(playback ? StatusText(playback->status) : "", step.status);
    }
  }
}

// Checks both halves of the result: what changed, and when the desk wants to be woken, with 0 for
// no wake at all. Times here are plain microseconds.
TEST(Desk, ALineWaitsAHalfSecondForItsRecordWhileASenderIsThere) {
  Desk desk;
  // No sender of records is known yet, so the line shows at once and asks for no wake.
  EXPECT_EQ(desk.Line(Line("a"), 0), (Desk::Next{Change::kTrack, 0}));
  // This record has no new track and claims nothing; it is here to make a sender known, without
  // which "b" would show at once like "a".
  desk.Record(":1.1", Record("A", kPlaying), 1000);
  // The wake time is absolute, the line's own time plus the wait, and not a duration.
  EXPECT_EQ(desk.Line(Line("b"), 2000),
            (Desk::Next{Change::kNone, 2000 + kLineWaitUsec}));
  // A newer line waits in its place.
  EXPECT_EQ(desk.Line(Line("c"), 3000),
            (Desk::Next{Change::kNone, 3000 + kLineWaitUsec}));
  // The wait is counted from "c", at 3000, and not from "b", at 2000. Only "c" is left to show,
  // since it took the place of "b".
  EXPECT_EQ(desk.Wake(3000 + kLineWaitUsec), (Desk::Next{Change::kTrack, 0}));
  EXPECT_EQ(desk.ShownLine()->text, "c");
}

// Each look computes the position from the last record that set it. With a seek to 100 s at 1 s
// and a rate of 2 from 3 s, the position at 3 s is 102 (1:42) and at 5 s is 102 + 2 × 2 = 106
// (1:46). At 500 s it stops at the length of 250 s, 4:10, with 0:00 remaining.
TEST(Desk, ThePositionMovesWhilePlayingAndStartsAgainWithANewTrack) {
  constexpr uint64_t kS = 1'000'000;
  // Leaves the position unset when none is given, which differs from 0: a record without one lets
  // the position run on, or start again at 0 if the track is new.
  auto with = [](PlaybackRecord record, std::optional<int64_t> position_s,
                 std::optional<double> rate = {}) {
    if (position_s) record.position = *position_s * int64_t(kS);
    // The cast keeps the product signed; multiplying by the unsigned `kS` directly would convert a
    // negative position to a huge one.
    record.rate = rate;
    return record;
  };
  // Hides the `Step` of the table above within this test. Times are whole seconds here.
  struct Step {
    uint64_t at_s;
    PlaybackRecord record;  // its id "" for none: only look
    const char* position;   // {position} at at_s
    const char* remaining = "";
  };
  // Its empty id makes the loop skip the call to the desk, so time passes with no new record.
  PlaybackRecord look;
  PlaybackRecord with_length = with(Record("A", kPlaying, true), 10);
  with_length.length = 250 * kS;
  struct Case {
    const char* name;
    // In the first case a pause at 5 s holds 0:15 through 100 s. Playing resumes at 200 s from the
    // same 0:15, so 203 s gives 0:18: the time spent paused is not counted.
    std::vector<Step> steps;
  } cases[] = {
      {"moves while playing, holds while paused",
       {{0, with(Record("A", kPlaying, true), 10), "0:10", "4:00"},
        {5, look, "0:15", "3:55"},
        {5, Record("A", kPaused), "0:15", "3:55"},
        {100, look, "0:15", "3:55"},
        {200, Record("A", kPlaying), "0:15", "3:55"},
        {203, look, "0:18", "3:52"}}},
      {"a seek jumps, a rate of 2 runs twice as fast",
       {{0, with(Record("A", kPlaying, true), 10), "0:10", "4:00"},
        {1, with(Record("A", kPlaying), 100), "1:40", "2:30"},
        {3, with(Record("A", kPlaying), {}, 2.0), "1:42", "2:28"},
        {5, look, "1:46", "2:24"},
        {500, look, "4:10", "0:00"}}},
      {"a new track with no position starts at 0",
       {{0, with(Record("A", kPlaying, true), 100), "1:40", "2:30"},
        {10, Record("A", kPlaying, true), "0:00", "4:10"},
        {12, look, "0:02", "4:08"}}},
      {"the record's own length gives what remains",
       {{0, with_length, "0:10", "4:00"}}},
      {"a player with no position nor rate counts from the new track",
       {{0, Record("A", kNoStatus, true), "0:00", "4:10"},
        {0, Record("A", kPlaying), "0:00", "4:10"},
        {61, look, "1:01", "3:09"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    // Makes the sender known first, so that the line waits for the first step's record, which has
    // a new track, and the two show together.
    desk.Record(":1.1", Record("A", kPlaying), 0);
    Report line = Line("a");
    // The line gives its length as text in seconds. It stands in for a length the record lacks, so
    // a position of 10 s leaves 240 s, or 4:00.
    line.fields.seconds = "250";
    desk.Line(line, 0);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      if (!step.record.id.empty())
        desk.Record(":1.1", step.record, step.at_s * kS);
      // Ends the test on null, because the pointer is dereferenced two lines below.
      ASSERT_NE(desk.ShownPlayback(), nullptr);
      // A copy, since the position and what remains are written into these fields and the desk's
      // own line should stay as it was reported.
      ReportFields fields = desk.ShownLine()->fields;
      FillPlaybackFields(*desk.ShownPlayback(), step.at_s * kS, &fields);
      EXPECT_EQ(DurationText(fields.position), step.position);
      EXPECT_EQ(DurationText(fields.remaining), step.remaining);
    }
  }
}

TEST(Desk, APositionIsMadeAgainAtEachNewSecondButAtMostAboutOnceASecond) {
  Playback playback;
  playback.status = kPlaying;
  // A quarter past the second, so that the first update is not a whole number of seconds away.
  playback.position = 10'250'000;
  playback.position_time = 0;
  // The end matters as much as the rate: at 9.75 s the position is 10.25 + 9.75 = 20 s, the full
  // length, and no further update is due.
  playback.length = 20'000'000;
  struct Case {
    double rate;
    // Both are absolute times in microseconds, and a `next` of 0 means that no update is needed.
    uint64_t now, next;
  } cases[] = {
      // The position's next second that is most of a second away.
      {1.0, 0, 1'750'000},       {1.0, 750'000, 1'750'000},
      {1.0, 750'100, 1'750'000},  // a timer that fired late skips none
      {2.0, 0, 1'375'000},        // every other second
      {1.0, 9'750'000, 0},        // at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " at " + std::to_string(c.now));
    // The cases share one playback and differ in rate and time alone; the position and the time it
    // was taken at stay fixed.
    playback.rate = c.rate;
    EXPECT_EQ(playback.NextSecondAt(c.now), c.next);
  }
  playback.status = kPaused;
  // A paused position does not move, so no timer is wanted, although the rate is still set.
  EXPECT_EQ(playback.NextSecondAt(0), 0u);
}

// Builds 1001 players, one more than the desk keeps, all with the id "p" and told apart by sender.
// Two of them have a line, "old" from :1.1 and "a" from :1.0; the other 999 play without one.
TEST(Desk, KeepsAThousandPlayersAndForgetsTheOldestHeardButTheShownOne) {
  Desk desk;
  desk.Record(":1.1", Record("p", kPlaying), 0);
  desk.Line(Line("old"), 1);
  // Claims "old", so :1.1 has a track that could come back if :1.0 stopped. That is what makes its
  // loss visible at the end.
  desk.Record(":1.1", Record("p", kPlaying, true), 2);
  desk.Record(":1.0", Record("p", kPlaying), 3);
  desk.Line(Line("a"), 4);
  desk.Record(":1.0", Record("p", kPlaying, true), 5);
  // Ends the test here if the set-up failed, as the checks after the loop mean something only with
  // "a" on the desk.
  ASSERT_EQ(desk.ShownLine()->text, "a");
  // Each pass overwrites it, so the check below sees the result of the last record, the one that
  // goes past the bound.
  Desk::Next next;
  for (int i = 2; i <= 1000; ++i)
    next = desk.Record(":1." + std::to_string(i), Record("p", kPlaying), 6);
  // The thousand and first player: :1.0, heard from longest ago, shows and
  // stays; :1.1 goes, and with it the track that would show next.
  EXPECT_EQ(next.change, Change::kNone);
  EXPECT_EQ(desk.players(), kMaxPlayers);
  EXPECT_EQ(desk.ShownLine()->text, "a");
  // Idle, and not kTrack, proves that :1.1 was forgotten: were it still kept, its "old" would show
  // now. The 999 others play but have no line to show.
  EXPECT_EQ(desk.Record(":1.0", Record("p", kStopped), 7).change,
            Change::kIdle);
}

// A bad value is dropped without failing the record. The types are strict: a length or position
// must be a signed integer, `position_time` an unsigned one and a rate a double, so an integer 1
// is no rate.
TEST(PlaybackRecord, AValueOfTheWrongTypeOrOutOfRangeIsUnknown) {
  // NaN needs a case of its own because every ordered comparison with it is false, so a test such
  // as `rate <= 0` would let it through.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string key;
    RecordValue value;
    std::string shows;  // what the record then holds for the key
  } cases[] = {
      {"status", std::string("playing"), "playing"},
      {"status", std::string("Playing"), "unknown"},
      {"status", int64_t{1}, "unknown"},
      {"length", int64_t{250'000'000}, "250000000"},
      {"length", int64_t{-1}, "unknown"},
      {"length", uint64_t{5}, "unknown"},
      {"position", int64_t{0}, "0"},
      {"position", int64_t{-5}, "unknown"},
      {"position", std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {"rate", 2.0, "2.000000"},
      {"rate", 0.0, "unknown"},
      {"rate", -1.0, "unknown"},
      {"rate", kNaN, "unknown"},
      {"rate", kInf, "unknown"},
      {"rate", int64_t{1}, "unknown"},
      {"album", std::string("Al\nbum\xff"), "Al?bum\xef\xbf\xbd"},
      {"album", true, "unknown"},
      {"position_time", uint64_t{7}, "7"},
      {"position_time", int64_t{7}, "unknown"},
      {"new_track", true, "true"},
      {"new_track", std::string("true"), "false"},
      {"keep", true, "true"},
      {"keep", int64_t{1}, "false"},
      {"whatever", std::string("x"), "unknown"},
  };
  // Reads back the field a key should have filled, as text, so that fields of different types fit
  // one table.
  auto shows = [](const PlaybackRecord& r, const std::string& key) {
    // The choice must be made at compile time: `std::to_string` has no overload for a string, so a
    // plain `if` would not compile. For a double it writes six decimals, hence "2.000000" in the
    // table.
    auto opt = [](const auto& v) {
      if (!v) return std::string("unknown");
      if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::string>)
        return *v;
      else
        return std::to_string(*v);
    };
    // The status has its own value for unknown instead of being optional, so it is tested here and
    // does not go through `opt`.
    if (key == "status")
      return r.status == PlayStatus::kUnknown
                 ? std::string("unknown")
                 : std::string(StatusText(r.status));
    if (key == "length") return opt(r.length);
    if (key == "position") return opt(r.position);
    if (key == "rate") return opt(r.rate);
    if (key == "album") return opt(r.album);
    if (key == "position_time") return opt(r.position_time);
    // The flags have no unknown state: a value of the wrong type leaves them false, as the text
    // "true" does.
    if (key == "new_track") return std::string(r.new_track ? "true" : "false");
    if (key == "keep") return std::string(r.keep ? "true" : "false");
    return std::string("unknown");
  };
  for (const Case& c : cases) {
    // The index tells apart rows that share a key but hold different types, such as the two for
    // `position_time`.
    SCOPED_TRACE(c.key + " " + std::to_string(c.value.index()));
    // Starts from the defaults for each row, so a value that is refused shows as unknown and not
    // as what an earlier row left.
    PlaybackRecord record;
    TakeRecordValue(c.key, c.value, &record);
    EXPECT_EQ(shows(record, c.key), c.shows);
  }
  // A text is cut to the bound of every field.
  PlaybackRecord record;
  TakeRecordValue("player", std::string(5000, 'x'), &record);
  // The ellipsis counts towards the bound: `kMaxChars - 1` letters and the mark make `kMaxChars`
  // characters, though more bytes than that in UTF-8.
  EXPECT_EQ(record.player, std::string(kMaxChars - 1, 'x') + "…");

  // The bound on an id is inclusive: 255 bytes pass and 256 do not. Unlike a long text, an id that
  // is too long is refused and not cut.
  struct Check {
    std::string id, err;
  } checks[] = {
      {"", "a record needs the key \"id\", a text"},
      {std::string(256, 'i'), "a record's \"id\" is longer than 255 bytes"},
      {std::string(255, 'i'), ""},
  };
  for (const Check& c : checks) {
    PlaybackRecord r;
    r.id = c.id;
    std::string err;
    // An empty expected message stands for a record that should pass, so one column gives both the
    // result and the text.
    EXPECT_EQ(CheckRecord(r, &err), c.err.empty());
    // Also checks that a record that passes leaves the message empty.
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
