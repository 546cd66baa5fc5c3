// SPDX-License-Identifier: MIT
// The title and artist of the ID3v2 tags (versions 2.2, 2.3 and 2.4) in
// front of a file's audio.
#ifndef QUILLVANE_ANALYSIS_ID3V2_TEXTS_H_
#define QUILLVANE_ANALYSIS_ID3V2_TEXTS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/stream_file.h"
#include "analysis/track_record.h"

// Taggers that rewrite a tag sometimes put the new one in front of the old;
// a reader takes at most this many in a row, so that a file made of tag
// headers cannot make it walk all of it.
inline constexpr int kMaxLeadingTags = 16;

// The length of the ID3v2 tag whose header starts `bytes`, of which `n`
// were read, header and footer included; 0 when no tag starts there.
uint64_t Id3v2TagLength(const uint8_t* bytes, size_t n);

// The texts of a file's leading tags, gathered as a reader passes them. The
// reader hands over the bytes it has read at each tag's start anyway, so
// that gathering costs no read; only Find reads, and only a few times per
// file, for frames that lie behind what was handed over (a large picture).
// Passing a tag keeps its title and artist frames as they are; only Find
// decodes them, as most files' ID3v1 tag gives the pair and Find is never
// called.
class Id3v2Texts {
 public:
  // The tag at the 0-based `offset` of a file of `file_size` bytes, of which
  // the caller has read the first `n` into `bytes`. Bytes that start no
  // tag, and tags past kMaxLeadingTags, are ignored.
  void Add(uint64_t offset, const uint8_t* bytes, size_t n, uint64_t file_size);

  // The title and artist of the first tag added that gives both, never one
  // text from one tag and one from another. Reads `file` at most
  // kMaxExtraReads times, kExtraReadSize bytes each. Returns false and
  // leaves both as they were when no tag gives both.
  bool Find(StreamFile* file, TagText* title, TagText* artist);

  static constexpr int kMaxExtraReads = 4;
  static constexpr size_t kExtraReadSize = 4096;

 private:
  // Where the walk over one tag's frames stands.
  struct Tag {
    uint8_t version = 0;    // 2, 3 or 4
    bool unsync = false;    // v2.4: every frame's body is unsynchronised
    bool resumable = true;  // frames outside what was handed over may be read
    uint64_t next = 0;      // file offset of the next frame header, or 0: done
    uint64_t end = 0;  // where the frames must end: the tag's or the file's
    bool has_title = false;
    bool has_artist = false;
    // The first title and artist frames, header and body, while they wait
    // to be decoded; empty once decoded, or when not met.
    std::string title_frame;
    std::string artist_frame;
    TagText title;
    TagText artist;
  };

  // Walks `t`'s frames through the `n` bytes at file offset `at`; returns
  // whether it stopped at a frame that lies partly outside them and may
  // be read.
  static bool Walk(Tag* t, const uint8_t* bytes, uint64_t at, size_t n);

  // Decodes the frames `t` keeps; returns false when one of them gives no
  // text, so that the tag gives no pair.
  static bool Decode(Tag* t);

  Tag tags_[kMaxLeadingTags];
  int count_ = 0;
};

#endif  // QUILLVANE_ANALYSIS_ID3V2_TEXTS_H_
