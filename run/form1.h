// SPDX-License-Identifier: MIT
// The result panel: the five result fields and the field that carries the
// link to the peer. It is never shown, so only the fields' texts matter.
#ifndef QUILLVANE_RUN_FORM1_H_
#define QUILLVANE_RUN_FORM1_H_

#include "report/text_field.h"
#include "run/peer_link.h"

struct Form1 {
  TextField Text1[5];  // title, artist, kbit/s, Hz, seconds
  TextField Text2;     // the report, and the link to the peer
  PeerLink Text2Link;
};

#endif  // QUILLVANE_RUN_FORM1_H_
