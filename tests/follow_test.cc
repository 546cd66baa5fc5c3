// The follower's pieces that need no bus: file URLs, log texts and when a
// player's changes make a new track.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "follow/file_url.h"
#include "follow/log_text.h"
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

TEST(LogText, KeepsALineToItselfAndShort) {
  const std::string long_name(kMaxLogText + 10, 'a');
  struct Case {
    std::string text;
    std::string logged;
  } cases[] = {
      {"/music/Caf\xC3\xA9; Live.mp3", "/music/Caf\xC3\xA9; Live.mp3"},
      {"a\nb\rc\td\x1B[31me\x7F", "a?b?c?d?[31me?"},
      {"c1\xC2\x85here", "c1?here"},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9.", "ls?ps?."},
      {"old\xE9"
       "disk",
       "old?disk"},
      {"\xED\xA0\x80", "???"},  // a surrogate, three bytes that are no UTF-8
      {long_name, long_name.substr(0, kMaxLogText) + "..."},
      // Cut before a letter that would not fit whole.
      {std::string(kMaxLogText - 1, 'a') + "\xC3\xA9",
       std::string(kMaxLogText - 1, 'a') + "..."},
      {std::string(kMaxLogText, 'a'), std::string(kMaxLogText, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    EXPECT_EQ(LogText(c.text), c.logged);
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
