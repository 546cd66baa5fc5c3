// SPDX-License-Identifier: MIT
// The client end of the conversation with the peer that takes the report.
// On Windows it is a DDE conversation; elsewhere a call on the D-Bus session
// bus to the name that stands for the DDE service.
#ifndef QUILLVANE_RUN_PEER_LINK_H_
#define QUILLVANE_RUN_PEER_LINK_H_

#include <string>
#include <string_view>

#ifndef _WIN32
#include "run/bus_names.h"
#include "run/sd_bus_owners.h"
#endif

class PeerLink {
 public:
  PeerLink() = default;
  ~PeerLink();
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // "service|topic", such as kLinkTopic.
  void SetTopic(std::string_view topic) { topic_ = topic; }
  const std::string& Topic() const { return topic_; }

  // Opens the conversation in manual mode: nothing flows until Poke. Fails
  // when the peer cannot be reached, or does not answer within 5 seconds,
  // with the cause in *err.
  bool SetManualMode(std::string* err);

  // Hands `text` to the peer as one poke on the empty item and waits for
  // the peer to take it, for 5 seconds at most.
  bool Poke(const std::string& text, std::string* err);

 private:
  std::string topic_;
#ifdef _WIN32
  // The hidden window that holds the client end of the conversation; the
  // peer's window and its replies are kept with it.
  void* window_ = nullptr;
#else
  BusOwner bus_;
  BusAddress address_;  // the topic's, once the conversation is open
#endif
};

#endif  // QUILLVANE_RUN_PEER_LINK_H_
