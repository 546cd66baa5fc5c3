// The result panel: the five result fields and the field that carries the
// link to the peer. It is never shown, so only the fields' texts matter.
#ifndef QUILLVANE_RUN_FORM1_H_
#define QUILLVANE_RUN_FORM1_H_

#include <string>
#include <string_view>

#include "run/peer_link.h"

// A single-line text field. Like the platform's edit control it ends its
// text at the first NUL, so a tag padded with NULs reads back trimmed.
class TextField {
 public:
  void SetText(std::string_view text) {
    text_ = text.substr(0, text.find('\0'));
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

struct Form1 {
  TextField Text1[5];  // title, artist, kbit/s, Hz, seconds
  TextField Text2;     // the report, and the link to the peer
  PeerLink Text2Link;
};

#endif  // QUILLVANE_RUN_FORM1_H_
