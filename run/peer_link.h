// SPDX-License-Identifier: MIT
// The client end of the conversation with the peer that takes the report.
// On Windows it is a DDE conversation; elsewhere a call on the D-Bus session
// bus to the name that stands for the DDE service.
#ifndef QUILLVANE_RUN_PEER_LINK_H_
#define QUILLVANE_RUN_PEER_LINK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "bus/link_names.h"
#ifndef _WIN32
#include "bus/bus_names.h"
#include "bus/sd_bus_owners.h"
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
  // at once, with the cause in *err, when the peer cannot be reached at all.
  // The peer's answer may still be on its way when this returns: Opened
  // waits for it.
  bool SetManualMode(std::string* err);

  // Whether the peer answered the opening. Waits for the answer, at most
  // kAnswerTimeoutSeconds after SetManualMode, and gives the cause in *err
  // when there is no peer or no answer.
  bool Opened(std::string* err);

  // Whether the conversation did not open because no peer is running at
  // all, the commonest cause, which the user mends by starting one.
  bool NoPeer() const;

  // Hands `text` to the peer as one poke on the empty item and waits for
  // the peer to take it, kAnswerTimeoutSeconds at most once the conversation
  // is open. The poke may go out before the opening is answered; when it
  // fails, Opened tells whether the conversation ever opened.
  bool Poke(const std::string& text, std::string* err);

 private:
  std::string topic_;
#ifdef _WIN32
  // The hidden window that holds the client end of the conversation; the
  // peer's window and its replies are kept with it.
  void* window_ = nullptr;
  bool no_server_ = false;  // no window answered the invitation
#else
  // A method call on its way, and its answer once it has come.
  struct Call {
    SlotOwner slot;
    MessageOwner answer;
  };
  int Send(sd_bus_message* m, uint64_t timeout_usec, Call* call);
  void OwnerCheckFault(sd_bus_message* answer, std::string* fault);

  BusOwner bus_;
  BusAddress address_;  // the topic's
  uint64_t opening_deadline_ = 0;
  Call owner_check_;  // NameHasOwner, asked as the conversation opens
  // The bus said that nobody owns the name. A poke sent before that answer
  // came may still have met a peer that took the name since.
  bool no_owner_ = false;
  std::string opening_error_;  // why it did not open, once that is known
#endif
};

#endif  // QUILLVANE_RUN_PEER_LINK_H_
