// The client end of the conversation with the peer that takes the report.
// On Windows it is a DDE conversation; elsewhere a call on the D-Bus session
// bus to the name that stands for the DDE service.
#ifndef QUILLVANE_RUN_PEER_LINK_H_
#define QUILLVANE_RUN_PEER_LINK_H_

#include <string>
#include <string_view>

#ifndef _WIN32
struct sd_bus;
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
  // when the peer cannot be reached, with the cause in *err.
  bool SetManualMode(std::string* err);

  // Hands `text` to the peer as one poke on the empty item and waits for
  // the peer to take it, for a bounded time.
  bool Poke(const std::string& text, std::string* err);

 private:
  std::string topic_;
#ifdef _WIN32
  // The hidden window that holds the client end of the conversation; the
  // peer's window and its replies are kept with it.
  void* window_ = nullptr;
#else
  sd_bus* bus_ = nullptr;
#endif
};

#endif  // QUILLVANE_RUN_PEER_LINK_H_
