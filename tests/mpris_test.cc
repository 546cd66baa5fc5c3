// SPDX-License-Identifier: MIT
// The follower's reading of what players send, in this process: messages
// built on the test's own bus, as a player would send them, and as a
// player should not.
#include "follow/mpris.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/bus_names.h"
#include "tests/bus_fixture.h"

namespace {

// Fills the body of a message.
using Body = std::function<int(sd_bus_message*)>;

// Each test builds its messages with Signal() and hands them straight to the reading functions;
// nothing is sent over the bus. The connection is needed because sd-bus creates messages on one.
class MprisReading : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    bus_ = Connect();
    // A fatal failure here keeps the test body from running, so Signal() can use bus_ unchecked.
    ASSERT_NE(bus_, nullptr);
  }

  // A sealed PropertiesChanged signal with `body`, ready to be read.
  MessageOwner Signal(const Body& body) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_signal(
        bus_.get(), &m, kMprisPath, kPropertiesInterface, "PropertiesChanged");
    // The owner takes the message before the body is filled, so that it is released whichever
    // later step fails. If creation itself failed, it holds null and the steps below are skipped.
    MessageOwner message(m);
    if (r >= 0) r = body(m);
    // Only a sealed message can be read. The cookie 1 merely has to be nonzero, since no reply
    // will be matched to it.
    if (r >= 0) r = sd_bus_message_seal(m, 1, 0);
    // The 1 rewinds to the start of the whole message, not just of the current container.
    if (r >= 0) r = sd_bus_message_rewind(m, 1);
    // ASSERT_GE cannot be used in a function that returns a value, so the failure is recorded here
    // and callers stop on a null message.
    EXPECT_GE(r, 0) << "the message could not be built";
    return message;
  }

  BusOwner bus_;
};

// An entry of an a{sv}: its key, and its value as a string of the type
// `type`: "s", "o", "as" (a list of that one string), or the string's number
// as "i", "u", "x" or "d".
struct Entry {
  const char* key;
  const char* type;
  // The pointers are borrowed, so text made with c_str() must outlive the entry.
  const char* value;
};

// Writes the entire array, its container included, and returns the first negative result. After an
// error the container stays open, which does no harm because Signal() then never seals the
// message.
int AppendEntries(sd_bus_message* m, const std::vector<Entry>& entries) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const Entry& e : entries) {
    if (r < 0) break;
    std::string_view type = e.type;
    // Each branch passes the argument its type string makes sd-bus read from the variable
    // arguments: a count before the list's one string, or a number of exactly the right width. The
    // last branch serves "s" and "o", where the type itself is the variant's signature.
    if (type == "as")
      r = sd_bus_message_append(m, "{sv}", e.key, "as", 1, e.value);
    else if (type == "i")
      r = sd_bus_message_append(m, "{sv}", e.key, "i", std::atoi(e.value));
    else if (type == "u")
      r = sd_bus_message_append(m, "{sv}", e.key, "u",
                                static_cast<uint32_t>(std::atoll(e.value)));
    else if (type == "x")
      r = sd_bus_message_append(m, "{sv}", e.key, "x",
                                static_cast<int64_t>(std::atoll(e.value)));
    else if (type == "d")
      r = sd_bus_message_append(m, "{sv}", e.key, "d", std::atof(e.value));
    else
      r = sd_bus_message_append(m, "{sv}", e.key, e.type, e.value);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// The body of a PropertiesChanged: the interface; the changed
// `properties`, each a string of its type, and Metadata with `metadata`,
// if given; the list of invalidated properties, if given.
struct Changed {
  // Only "s" and "o" work here: the value is appended as a plain string, without the conversions
  // of AppendEntries().
  std::vector<Entry> properties;
  std::optional<std::vector<Entry>> metadata;
  // The default is a list that is present but empty; std::nullopt ends the body after the
  // properties.
  std::optional<std::vector<const char*>> invalidated = {{}};

  int operator()(sd_bus_message* m) const {
    int r = sd_bus_message_append(m, "s", kMprisPlayerInterface);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    for (const Entry& e : properties) {
      if (r < 0) break;
      r = sd_bus_message_append(m, "{sv}", e.key, e.type, e.value);
    }
    if (r >= 0 && metadata) {
      // The entry is opened by hand, because its value is a dictionary of varying length that one
      // format string cannot describe. Two closes follow, the variant's and then the entry's,
      // before the outer array is closed.
      r = sd_bus_message_open_container(m, 'e', "sv");
      if (r >= 0) r = sd_bus_message_append(m, "s", "Metadata");
      if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a{sv}");
      if (r >= 0) r = AppendEntries(m, *metadata);
      if (r >= 0) r = sd_bus_message_close_container(m);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0 && invalidated) {
      r = sd_bus_message_open_container(m, 'a', "s");
      for (const char* name : *invalidated)
        if (r >= 0) r = sd_bus_message_append(m, "s", name);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
    return r;
  }
};

TEST_F(MprisReading, PropertiesChangedTable) {
  const TrackKey a{"file:///a.mp3", "/1"};
  const Entry url{"xesam:url", "s", "file:///a.mp3"};
  struct Case {
    const char* name;
    Body body;
    bool readable;
    std::optional<std::string> status;
    // std::nullopt means that no readable a{sv} came as Metadata. An empty key means that it was
    // read but named no track: a track id alone gives that, while "/2" beside a title is kept.
    std::optional<TrackKey> track;
    bool invalidated = false;
  } cases[] = {
      {"status and metadata",
       Changed{{{"PlaybackStatus", "s", "Playing"}},
               {{{"mpris:trackid", "o", "/1"},
                 url,
                 {"xesam:artist", "as", "Band"}}}},
       true, "Playing", a},
      {"the track id as a string, as some players send it",
       Changed{{}, {{{"mpris:trackid", "s", "/1"}, url}}},
       true,
       {},
       a},
      {"wrong variant types count as not sent",
       Changed{{{"PlaybackStatus", "o", "/Playing"}},
               {{{"mpris:trackid", "i", "7"}, {"xesam:url", "as", "x"}}}},
       true,
       {},
       TrackKey{}},
      {"metadata that is not a{sv}",
       Changed{{{"Metadata", "s", "x"}}, {}},
       true,
       {},
       {}},
      {"metadata with nothing but a track id is no track yet",
       Changed{
           {},
           {{{"mpris:trackid", "o", "/org/mpris/MediaPlayer2/CurrentTrack"}}}},
       true,
       {},
       TrackKey{}},
      {"a track without a URL",
       Changed{{},
               {{{"mpris:trackid", "o", "/2"}, {"xesam:title", "s", "Song"}}}},
       true,
       {},
       TrackKey{"", "/2"}},
      {"Metadata invalidated",
       Changed{{}, {}, {{"Metadata"}}},
       true,
       {},
       {},
       true},
      {"PlaybackStatus invalidated",
       Changed{{}, {}, {{"PlaybackStatus"}}},
       true,
       {},
       {},
       true},
      {"another property invalidated",
       Changed{{}, {}, {{"Volume"}}},
       true,
       {},
       {}},
      {"no list of invalidated properties",
       Changed{{}, {}, std::nullopt},
       true,
       {},
       {}},
      {"a list of the wrong type",
       [](sd_bus_message* m) {
         // Appends a list of one integer, 5, where the list of names belongs; the rest must still
         // be read.
         int r = Changed{{}, {}, std::nullopt}(m);
         if (r >= 0) r = sd_bus_message_append(m, "ai", 1, 5);
         return r;
       },
       true,
       {},
       {}},
      {"no properties at all",
       [](sd_bus_message* m) {
         return sd_bus_message_append(m, "s", kMprisPlayerInterface);
       },
       false,
       {},
       {}},
      {"properties of the wrong type",
       [](sd_bus_message* m) {
         // One entry, PlaybackStatus = 1, with a bare integer where a variant belongs, so the body
         // as a whole is refused.
         return sd_bus_message_append(m, "sa{si}", kMprisPlayerInterface, 1,
                                      "PlaybackStatus", 1);
       },
       false,
       {},
       {}},
      {"metadata of the wrong type inside",
       [](sd_bus_message* m) {
         // The first 1 counts the properties, the second the entries of the a{si} inside the
         // variant, and the final 0 makes the invalidated list empty.
         return sd_bus_message_append(m, "sa{sv}as", kMprisPlayerInterface, 1,
                                      "Metadata", "a{si}", 1, "xesam:url", 1,
                                      0);
       },
       true,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageOwner m = Signal(c.body);
    ASSERT_NE(m, nullptr);
    // Fresh for each case, so that nothing read earlier can satisfy a later expectation.
    PlayerProperties properties;
    EXPECT_EQ(ReadPropertiesChanged(m.get(), &properties) >= 0, c.readable);
    // After a failed read only the result counts; the properties are not compared.
    if (!c.readable) continue;
    EXPECT_EQ(properties.status, c.status);
    // Only the key is compared here; the tags have their own test below.
    EXPECT_EQ(
        properties.track ? std::optional(properties.track->key) : std::nullopt,
        c.track);
    EXPECT_EQ(properties.invalidated, c.invalidated);
  }
}

TEST_F(MprisReading, MetadataGivesTheTagsOfATrackWithoutAFile) {
  // Texts of kMaxTextBytes, and one more: "\xC3\xA9" is one character.
  const std::string kept(kMaxTextBytes, 'x');
  const std::string longer = kept + "tail";
  // One byte over the limit, with the limit falling inside the last character. Were the limit 4,
  // this would be "xxx" and two bytes, and "xxx" would be kept, not "xxx" and half a character.
  const std::string split = kept.substr(1) + "\xC3\xA9";
  struct Case {
    const char* name;
    std::vector<Entry> metadata;
    // Members left out of a case are expected to keep their defaults. A fractional length loses
    // its fraction: 1500000.5 is read as 1500000.
    TrackTags tags;
  } cases[] = {
      {"as MPRIS writes them",
       {{"xesam:title", "s", "Song"},
        {"xesam:artist", "as", "Band"},
        {"xesam:album", "s", "Station"},
        {"mpris:artUrl", "s", "file:///c.jpg"},
        {"xesam:audioBitrate", "i", "128000"},
        {"mpris:length", "x", "250000000"}},
       {"Song", "Band", "", 128000, 250000000, "Station", "file:///c.jpg"}},
      {"VLC's song of a stream",
       {{"vlc:nowplaying", "s", "A - T"}, {"xesam:title", "s", "live.mp3"}},
       {"live.mp3", "", "A - T", 0, 0}},
      {"an artist as one string, numbers of other kinds",
       {{"xesam:artist", "s", "Band"},
        {"xesam:audioBitrate", "u", "96000"},
        {"mpris:length", "d", "1500000.5"}},
       {"", "Band", "", 96000, 1500000}},
      {"texts and numbers of the wrong types count as not sent",
       {{"xesam:title", "as", "Song"},
        {"xesam:artist", "i", "3"},
        {"xesam:audioBitrate", "s", "128"},
        {"mpris:length", "o", "/1"}},
       {}},
      {"texts longer than what is kept, cut between two characters",
       {{"xesam:title", "s", longer.c_str()},
        {"xesam:artist", "as", split.c_str()},
        {"vlc:nowplaying", "s", kept.c_str()}},
       {kept, kept.substr(1), kept, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageOwner m = Signal(Changed{{}, c.metadata});
    ASSERT_NE(m, nullptr);
    PlayerProperties properties;
    ASSERT_GE(ReadPropertiesChanged(m.get(), &properties), 0);
    // Metadata whose every value has the wrong type must still give a track, only with empty tags.
    ASSERT_TRUE(properties.track);
    EXPECT_EQ(properties.track->tags, c.tags);
  }
}

TEST_F(MprisReading, GetAllAnswer) {
  // The body is the bare dictionary, with no interface before it and no list after it. The 2
  // counts its entries; CanPlay is there to be passed over.
  MessageOwner good = Signal([](sd_bus_message* m) {
    return sd_bus_message_append(m, "a{sv}", 2, "PlaybackStatus", "s", "Paused",
                                 "CanPlay", "b", 1);
  });
  PlayerProperties properties;
  EXPECT_GE(ReadGetAll(good.get(), &properties), 0);
  EXPECT_EQ(properties.status, "Paused");
  EXPECT_EQ(properties.track, std::nullopt);

  // A lone number instead of the dictionary must be reported as an error.
  MessageOwner bad = Signal(
      [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 1u); });
  EXPECT_LT(ReadGetAll(bad.get(), &properties), 0);
}

}  // namespace
