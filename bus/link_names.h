// SPDX-License-Identifier: MIT
// The conversation with the peer: the DDE service "qorlak" and its topic
// "COMMAND", written together as one link topic. Every program of the
// project takes the names from here, and so do the tests' stand-in peers.
// The tests that check what goes over the wire write the names out by hand
// instead, so that a change here fails them as it would fail a peer.
#ifndef QUILLVANE_BUS_LINK_NAMES_H_
#define QUILLVANE_BUS_LINK_NAMES_H_

#include <string>
#include <string_view>

inline constexpr std::string_view kLinkTopic = "qorlak|COMMAND";

// The object of the peer that owns the link topic's name where it shows
// what plays (peer/quillvane.NowPlaying1.xml) and takes the records of
// players' playback (peer/quillvane.Playback1.xml).
inline constexpr char kNowPlayingPath[] = "/quillvane/NowPlaying";
inline constexpr char kRecordInterface[] = "quillvane.Playback1";

// A bus or peer that takes longer than this to answer is taken as not
// answering: the run must end rather than hang the player that started it.
// Opening the conversation and the poke each get this much.
inline constexpr int kAnswerTimeoutSeconds = 5;

// The bound as the messages write it.
inline std::string AnswerTimeoutText() {
  return std::to_string(kAnswerTimeoutSeconds) + " seconds";
}

struct LinkNames {
  std::string_view service;
  std::string_view topic;
};

// Splits "service|topic" at its bar. False when there is none or either
// half is empty.
constexpr bool SplitLinkTopic(std::string_view link_topic, LinkNames* names) {
  size_t bar = link_topic.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == link_topic.size())
    return false;
  names->service = link_topic.substr(0, bar);
  names->topic = link_topic.substr(bar + 1);
  return true;
}

#endif  // QUILLVANE_BUS_LINK_NAMES_H_
