// SPDX-License-Identifier: MIT
// The follower's pieces that need no bus: file URLs, log texts and when a
// player's changes make a new track.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "follow/file_url.h"
#include "follow/play_state.h"

namespace {

TEST(LocalPathFromUrl, DecodesLocalFileUrlsAndRefusesTheRest) {
  struct Case {
    std::string url;
    std::string path;  // empty: refused
    std::string err;
  } cases[] = {
      {"file:///music/a.mp3", "/music/a.mp3", ""},
      {"file://localhost/music/a.mp3", "/music/a.mp3", ""},
      {"FILE://LocalHost/music/a.mp3", "/music/a.mp3", ""},
      {"file:///music/My%20Song%3B%20Live.mp3", "/music/My Song; Live.mp3", ""},
      {"file:///music/caf%C3%A9%c3%a9.mp3", "/music/caf\xC3\xA9\xC3\xA9.mp3",
       ""},
      // As GLib writes them: ";" and the like stay as they are, and so may
      // UTF-8 and "%" followed by a valid escape elsewhere.
      {"file:///music/a;b\xC3\xA9.mp3", "/music/a;b\xC3\xA9.mp3", ""},
      {"file:///music/100%25.mp3", "/music/100%.mp3", ""},
      {"file:///music/%0A.mp3", "/music/\n.mp3", ""},
      {"file:///music/%zz.mp3", "", "a malformed %-escape in the URL"},
      {"file:///music/a%2", "", "a malformed %-escape in the URL"},
      {"file:///music/a%", "", "a malformed %-escape in the URL"},
      {"file:///music/a%00.mp3", "", "a NUL (%00) in the URL"},
      {"file://nas/music/a.mp3", "", "a file on another host"},
      {"file://", "", "no path in the URL"},
      {"http://radio.example/live.mp3", "", "not a local file"},
      {"spotify:track:6rqhFgbbKwnb9MLmUQDhG6", "", "not a local file"},
      {"/music/a.mp3", "", "not a local file"},
      {"", "", "not a local file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string path, err;
    EXPECT_EQ(LocalPathFromUrl(c.url, &path, &err), !c.path.empty());
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(err, c.err);
  }
}

TEST(PlayState, ReportsEachTrackOnceWhenItStartsPlaying) {
  const TrackKey a{"file:///a.mp3", "/1"}, b{"file:///b.mp3", "/2"};
  struct Step {
    std::optional<std::string> status;
    std::optional<TrackKey> track;
    bool report;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"found playing", {{"Playing", a, true}}},
      {"found paused, then played",
       {{"Paused", a, false}, {"Playing", {}, true}}},
      {"pause and resume",
       {{"Playing", a, true}, {"Paused", {}, false}, {"Playing", {}, false}}},
      {"the same metadata again",
       {{"Playing", a, true}, {{}, a, false}, {{}, a, false}}},
      {"next track while playing",
       {{"Playing", a, true}, {{}, b, true}, {{}, a, true}}},
      {"stopped and played again",
       {{"Playing", a, true}, {"Stopped", {}, false}, {"Playing", {}, true}}},
      {"next track while paused",
       {{"Playing", a, true},
        {"Paused", {}, false},
        {{}, b, false},
        {"Playing", {}, true}}},
      {"the same file as a new playlist entry",
       {{"Playing", a, true}, {{}, TrackKey{a.url, "/3"}, true}}},
      {"no track yet", {{"Playing", TrackKey{}, false}, {{}, a, true}}},
      {"metadata before the status", {{{}, a, false}, {"Playing", {}, true}}},
      {"an unknown status counts as stopped",
       {{"Playing", a, true}, {"Buffering", {}, false}, {"Playing", {}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayState state;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      EXPECT_EQ(state.Apply(c.steps[i].status, c.steps[i].track),
                c.steps[i].report);
    }
  }
}

}  // namespace
