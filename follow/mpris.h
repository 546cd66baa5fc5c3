// SPDX-License-Identifier: MIT
// Reading what an MPRIS player says of its playback: the names it is found
// by, and the properties in its PropertiesChanged signals and in the answer
// to GetAll.
#ifndef QUILLVANE_FOLLOW_MPRIS_H_
#define QUILLVANE_FOLLOW_MPRIS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "follow/play_state.h"

struct sd_bus_message;

// A player owns kMprisPrefix + NAME and serves kMprisPlayerInterface on
// kMprisPath.
inline constexpr std::string_view kMprisPrefix = "org.mpris.MediaPlayer2.";
inline constexpr char kMprisPath[] = "/org/mpris/MediaPlayer2";
inline constexpr char kMprisPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
// The root interface, whose Identity names the player to show.
inline constexpr char kMprisRootInterface[] = "org.mpris.MediaPlayer2";

// The most of any one text a player says that is kept: the peer shows
// 4,096 characters of a field at most (kMaxChars, peer/report_fields.h),
// which UTF-8 holds in 16 KiB, and its standard output takes lines of 64
// KiB, which a line of two such texts fits. Cut as it is read, a message
// as long as the bus lets through (64 MiB) is never copied whole.
inline constexpr size_t kMaxTextBytes = 16 * 1024;

// The bus's match rules for the name changes of players and for their
// PropertiesChanged signals.
std::string PlayerNamesMatch();
std::string PlayerPropertiesMatch();
// And for their Seeked signals, which tell a position that jumped.
std::string PlayerSeekedMatch();

// What one message said; a property it did not mention stays empty. A
// property of the wrong type counts as not mentioned.
struct PlayerProperties {
  std::optional<std::string> status;  // PlaybackStatus
  std::optional<PlayerTrack> track;   // from Metadata; never from_file
  std::optional<double> rate;         // Rate
  // Whether the message names PlaybackStatus or Metadata among the
  // properties that changed without their values.
  bool invalidated = false;
};

// Reads the answer to GetAll on kMprisPlayerInterface. Negative errno when
// the message cannot be read.
int ReadGetAll(sd_bus_message* m, PlayerProperties* properties);

// Reads the answer to Get of kMprisPlayerInterface's Metadata.
int ReadMetadataAnswer(sd_bus_message* m, PlayerProperties* properties);

// Reads a PropertiesChanged signal of kMprisPlayerInterface.
int ReadPropertiesChanged(sd_bus_message* m, PlayerProperties* properties);

#endif  // QUILLVANE_FOLLOW_MPRIS_H_
