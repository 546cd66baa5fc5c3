// SPDX-License-Identifier: MIT
#include "follow/play_state.h"

#include <algorithm>
#include <string_view>

namespace {

// Track ids that stand for no track at all: MPRIS's own, and the one
// mpv-mpris sends, with PlaybackStatus "Playing", before mpv has loaded its
// first file.
bool IsNoTrackId(std::string_view track_id) {
  return track_id == "/org/mpris/MediaPlayer2/TrackList/NoTrack" ||
         track_id == "/noplaylist";
}

// VLC puts a byte order mark before the artist of an http MP3.
std::string WithoutByteOrderMarks(std::string text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  size_t start = 0;
  while (text.compare(start, kBom.size(), kBom) == 0) start += kBom.size();
  return text.substr(start);
}

}  // namespace

TrackKey TrackOfMetadata(std::string url, std::string track_id,
                         bool described) {
  if (url.empty() && (!described || IsNoTrackId(track_id))) return TrackKey{};
  return TrackKey{std::move(url), std::move(track_id)};
}

TrackTexts TextsOfTrack(const PlayerTrack& track) {
  // VLC gives a stream's song only as vlc:nowplaying.
  const std::string& title = track.tags.now_playing.empty()
                                 ? track.tags.title
                                 : track.tags.now_playing;
  TrackTexts texts{WithoutByteOrderMarks(title),
                   WithoutByteOrderMarks(track.tags.artist)};
  // Rhythmbox, Strawberry and Clementine give the URL as the title until
  // the real one is known, and Rhythmbox for good.
  if (texts.title == track.key.url) texts.title.clear();
  // A radio's StreamTitle is one text, "Artist - Title", and most players
  // pass it on as the title alone.
  constexpr std::string_view kDash = " - ";
  size_t dash = texts.title.find(kDash);
  if (texts.artist.empty() && dash != std::string::npos && dash > 0 &&
      dash + kDash.size() < texts.title.size()) {
    texts.artist = texts.title.substr(0, dash);
    texts.title.erase(0, dash + kDash.size());
  }
  return texts;
}

PlayState::Next PlayState::Apply(const std::optional<std::string>& status,
                                 const std::optional<PlayerTrack>& track,
                                 uint64_t now) {
  if (track && *track != track_) {
    TrackTexts texts = track->from_file ? TrackTexts{} : TextsOfTrack(*track);
    bool is_new = track->key != track_.key ||
                  track->from_file != track_.from_file || texts != texts_;
    // mpv gives a stream a length that grows as it plays: once it has
    // changed, it stays unknown for the songs that follow on that URL.
    bool same_stream =
        !track->key.url.empty() && track->key.url == track_.key.url;
    if (is_new) {
      length_changed_ = same_stream && length_changed_;
      // Tags that come in while a track settles belong to it.
      if (reported_ || !Playing()) changed_at_ = now;
      still_since_ = now;
      reported_ = false;
    }
    int64_t was = track_.tags.length, is = track->tags.length;
    if ((!is_new || same_stream) && was > 0 && is > 0 && was != is &&
        (!reported_ || same_stream))
      length_changed_ = true;
    track_ = *track;
    texts_ = std::move(texts);
  }
  if (status) {
    // Paused keeps the track; only a stop makes the next play a new start.
    if (*status != "Playing" && *status != "Paused") reported_ = false;
    // A track settles from when it plays.
    if (*status == "Playing" && !Playing() && !reported_)
      changed_at_ = still_since_ = now;
    status_ = *status;
  }
  return Decide(now);
}

PlayState::Next PlayState::Wake(uint64_t now) { return Decide(now); }

PlayState::Next PlayState::Decide(uint64_t now) {
  if (!Playing() || reported_) return {};
  if (track_.from_file) {
    if (track_.key == TrackKey{}) return {};
  } else {
    bool titled = !texts_.title.empty();
    // Neither a title nor a URL: no track yet.
    if (!titled && track_.key.url.empty()) return {};
    // Without a title only the time limit reports it, with its URL: the
    // title may still come.
    uint64_t due = changed_at_ + kSettleLimitUsec;
    // A length that has held still may yet be a stream's that grows:
    // mpv-mpris announces mpv's only when its whole seconds change, so the
    // next change can come just after the settle time. The time limit gives
    // it a second chance to show.
    bool length_unsure = track_.tags.length > 0 && !length_changed_;
    if (titled && !length_unsure)
      due = std::min(due, still_since_ + kSettleUsec);
    if (now < due) return {false, due};
  }
  reported_ = true;
  return {true, 0};
}

int64_t PlayState::Seconds() const {
  if (length_changed_ || track_.tags.length <= 0) return 0;
  return track_.tags.length / 1'000'000;
}
