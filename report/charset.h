// SPDX-License-Identifier: MIT
// Turning the file's texts into the texts the fields and the peer carry.
#ifndef QUILLVANE_REPORT_CHARSET_H_
#define QUILLVANE_REPORT_CHARSET_H_

#include <string>
#include <string_view>

// A tag's single-byte text (Windows-1252 bytes: ID3v1's, or ID3v2's in its
// encoding 0) as a field text in the platform's own character set.
std::string TagTextToFieldText(std::string_view tag_text);

// The report as it may travel to the peer: in the platform's character set,
// with every control character and line separator turned into '?', so that
// a line break in a file name or tag can never start a second command at
// the peer.
std::string ReportForPeer(std::string_view report);

#endif  // QUILLVANE_REPORT_CHARSET_H_
