// Texts from other programs (player names, URLs, paths, a child's
// messages) as they may go into the follower's log.
#ifndef QUILLVANE_FOLLOW_LOG_TEXT_H_
#define QUILLVANE_FOLLOW_LOG_TEXT_H_

#include <string>
#include <string_view>

// Longest piece of outside text one log line carries, in bytes.
inline constexpr size_t kMaxLogText = 300;

// `text` as one harmless piece of a log line: every control character
// (U+0000 to U+001F, U+007F to U+009F), the line and paragraph separators
// U+2028 and U+2029 and each byte that is not well-formed UTF-8 become "?",
// so that no name or path can start a line of its own or steer a terminal;
// past kMaxLogText bytes it is cut and ends with "...".
std::string LogText(std::string_view text);

#endif  // QUILLVANE_FOLLOW_LOG_TEXT_H_
