// SPDX-License-Identifier: MIT
// The follower's reading of what players send, in this process: messages
// built on the test's own bus, as a player would send them, and as a
// player should not.
#include "follow/mpris.h"

#include <systemd/sd-bus.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/bus_fixture.h"

namespace {

// Fills the body of a message.
using Body = std::function<int(sd_bus_message*)>;

class MprisReading : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    bus_ = Connect();
    ASSERT_NE(bus_, nullptr);
  }

  // A sealed PropertiesChanged signal with `body`, ready to be read.
  MessageOwner Signal(const Body& body) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_signal(
        bus_.get(), &m, kMprisPath, kPropertiesInterface, "PropertiesChanged");
    MessageOwner message(m);
    if (r >= 0) r = body(m);
    if (r >= 0) r = sd_bus_message_seal(m, 1, 0);
    if (r >= 0) r = sd_bus_message_rewind(m, 1);
    EXPECT_GE(r, 0) << "the message could not be built";
    return message;
  }

  BusOwner bus_;
};

// Appends {"Metadata": v(a{sv})} with `entries` filling the a{sv}.
int Metadata(sd_bus_message* m, const Body& entries) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "Metadata");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a{sv}");
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = entries(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// The body of a PropertiesChanged: the interface, `changed` filling the
// a{sv}, and the names of the invalidated properties, if `invalidated`.
Body Changed(const Body& changed,
             std::optional<const char*> invalidated = std::nullopt) {
  return [=](sd_bus_message* m) {
    int r = sd_bus_message_append(m, "s", kMprisPlayerInterface);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = changed(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0 && invalidated)
      r = **invalidated ? sd_bus_message_append(m, "as", 1, *invalidated)
                        : sd_bus_message_append(m, "as", 0);
    return r;
  };
}

int Nothing(sd_bus_message*) { return 0; }

TEST_F(MprisReading, PropertiesChangedTable) {
  const TrackKey a{"file:///a.mp3", "/1"};
  struct Case {
    const char* name;
    Body body;
    bool readable;
    std::optional<std::string> status;
    std::optional<TrackKey> track;
    bool invalidated;
  } cases[] = {
      {"status and metadata",
       Changed(
           [](sd_bus_message* m) {
             int r = sd_bus_message_append(m, "{sv}", "PlaybackStatus", "s",
                                           "Playing");
             if (r >= 0)
               r = Metadata(m, [](sd_bus_message* m) {
                 int r = sd_bus_message_append(m, "{sv}", "mpris:trackid", "o",
                                               "/1");
                 if (r >= 0)
                   r = sd_bus_message_append(m, "{sv}", "xesam:url", "s",
                                             "file:///a.mp3");
                 if (r >= 0)
                   r = sd_bus_message_append(m, "{sv}", "xesam:artist", "as", 1,
                                             "Band");
                 return r;
               });
             return r;
           },
           ""),
       true, "Playing", a, false},
      {"the track id as a string, as some players send it",
       Changed(
           [](sd_bus_message* m) {
             return Metadata(m, [](sd_bus_message* m) {
               int r =
                   sd_bus_message_append(m, "{sv}", "mpris:trackid", "s", "/1");
               if (r >= 0)
                 r = sd_bus_message_append(m, "{sv}", "xesam:url", "s",
                                           "file:///a.mp3");
               return r;
             });
           },
           ""),
       true,
       {},
       a,
       false},
      {"wrong variant types count as not sent",
       Changed(
           [](sd_bus_message* m) {
             int r = sd_bus_message_append(m, "{sv}", "PlaybackStatus", "i", 1);
             if (r >= 0)
               r = Metadata(m, [](sd_bus_message* m) {
                 int r =
                     sd_bus_message_append(m, "{sv}", "mpris:trackid", "i", 7);
                 if (r >= 0)
                   r = sd_bus_message_append(m, "{sv}", "xesam:url", "as", 1,
                                             "file:///a.mp3");
                 return r;
               });
             return r;
           },
           ""),
       true,
       {},
       TrackKey{"", ""},
       false},
      {"metadata that is not a{sv}",
       Changed(
           [](sd_bus_message* m) {
             return sd_bus_message_append(m, "{sv}", "Metadata", "s", "x");
           },
           ""),
       true,
       {},
       {},
       false},
      {"metadata with nothing but a track id is no track yet",
       Changed(
           [](sd_bus_message* m) {
             return Metadata(m, [](sd_bus_message* m) {
               return sd_bus_message_append(m, "{sv}", "mpris:trackid", "o",
                                            "/org/mpris/MediaPlayer2/"
                                            "CurrentTrack");
             });
           },
           ""),
       true,
       {},
       TrackKey{},
       false},
      {"a track without a URL",
       Changed(
           [](sd_bus_message* m) {
             return Metadata(m, [](sd_bus_message* m) {
               int r =
                   sd_bus_message_append(m, "{sv}", "mpris:trackid", "o", "/2");
               if (r >= 0)
                 r = sd_bus_message_append(m, "{sv}", "xesam:title", "s",
                                           "Song");
               return r;
             });
           },
           ""),
       true,
       {},
       TrackKey{"", "/2"},
       false},
      {"Metadata invalidated",
       Changed(Nothing, "Metadata"),
       true,
       {},
       {},
       true},
      {"PlaybackStatus invalidated",
       Changed(Nothing, "PlaybackStatus"),
       true,
       {},
       {},
       true},
      {"another property invalidated",
       Changed(Nothing, "Volume"),
       true,
       {},
       {},
       false},
      {"no list of invalidated properties",
       Changed(Nothing),
       true,
       {},
       {},
       false},
      {"a list of the wrong type",
       [](sd_bus_message* m) {
         int r = Changed(Nothing)(m);
         if (r >= 0) r = sd_bus_message_append(m, "ai", 1, 5);
         return r;
       },
       true,
       {},
       {},
       false},
      {"no properties at all",
       [](sd_bus_message* m) {
         return sd_bus_message_append(m, "s", kMprisPlayerInterface);
       },
       false,
       {},
       {},
       false},
      {"properties of the wrong type",
       [](sd_bus_message* m) {
         return sd_bus_message_append(m, "sa{si}", kMprisPlayerInterface, 1,
                                      "PlaybackStatus", 1);
       },
       false,
       {},
       {},
       false},
      {"metadata of the wrong type inside",
       Changed(
           [](sd_bus_message* m) {
             return sd_bus_message_append(m, "{sv}", "Metadata", "a{si}", 1,
                                          "xesam:url", 1);
           },
           ""),
       true,
       {},
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageOwner m = Signal(c.body);
    ASSERT_NE(m, nullptr);
    PlayerProperties properties;
    EXPECT_EQ(ReadPropertiesChanged(m.get(), &properties) >= 0, c.readable);
    if (!c.readable) continue;
    EXPECT_EQ(properties.status, c.status);
    EXPECT_EQ(properties.track, c.track);
    EXPECT_EQ(properties.invalidated, c.invalidated);
  }
}

TEST_F(MprisReading, GetAllAnswer) {
  MessageOwner good = Signal([](sd_bus_message* m) {
    return sd_bus_message_append(m, "a{sv}", 2, "PlaybackStatus", "s", "Paused",
                                 "CanPlay", "b", 1);
  });
  PlayerProperties properties;
  EXPECT_GE(ReadGetAll(good.get(), &properties), 0);
  EXPECT_EQ(properties.status, "Paused");
  EXPECT_EQ(properties.track, std::nullopt);

  MessageOwner bad = Signal(
      [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 1u); });
  EXPECT_LT(ReadGetAll(bad.get(), &properties), 0);
}

}  // namespace
