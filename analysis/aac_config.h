// SPDX-License-Identifier: MIT
// The AAC configuration of an MP4 sound sample entry: the esds box's
// descriptors, and the AudioSpecificConfig in them, as far as they give the
// rate the audio plays at. Bytes in, a rate out: no file is read here. Not
// part of the analysis's interface.
#ifndef QUILLVANE_ANALYSIS_AAC_CONFIG_H_
#define QUILLVANE_ANALYSIS_AAC_CONFIG_H_

#include <cstdint>
#include <string_view>

// The AudioSpecificConfig of an esds payload: version and flags, then the
// ES descriptor, the decoder config in it, and the decoder specific info.
// Empty when the object type has none, or the info is not there.
std::string_view AudioConfig(std::string_view esds);

// The rate an AudioSpecificConfig gives the decoded audio: the SBR rate
// when it signals SBR, explicitly (object type 5 or 29) or by the sync
// extension behind the config. An HE-AAC file's sample entry and mdhd say
// the core's half rate, 22050 where the audio plays at 44100.
uint32_t AacRate(std::string_view config);

#endif  // QUILLVANE_ANALYSIS_AAC_CONFIG_H_
