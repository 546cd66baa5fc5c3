// SPDX-License-Identifier: MIT
// The pictures of an ID3v2 tag: APIC frames in v2.3 and v2.4, PIC in v2.2.
#include <algorithm>
#include <string>
#include <string_view>

#include "analysis/byte_order.h"
#include "analysis/id3v2_frames.h"
#include "analysis/picture_data.h"

namespace {

using namespace id3v2;

// A tag holds a few dozen frames; a walk past this many is over a damaged
// one.
constexpr int kMaxFrames = 1024;

// The frames are read in blocks of this size.
constexpr size_t kBlock = 16 * 1024;

// The picture frame of each version. Its body: the text encoding, the MIME
// type up to a NUL (v2.2: a 3-letter image format), the picture type, the
// description up to a NUL in the text's encoding, then the picture.
constexpr std::string_view kPictureIds[5] = {"", "", "PIC", "APIC", "APIC"};
constexpr size_t kV22FormatSize = 3;

// The text encodings by their byte, and the width of their NUL: 1 for
// Windows-1252 and UTF-8, 2 for UTF-16 with and without a BOM.
constexpr size_t kNulWidths[] = {1, 2, 2, 1};

// The bytes of a run of the file as the tagger meant them, front to back:
// with unsynchronisation taken out when `unsync` is set.
class TagBytes {
 public:
  TagBytes(StreamFile* file, uint64_t from, uint64_t end, bool unsync)
      : file_(file), end_(end), unsync_(unsync), raw_(from) {}

  // The next byte, or -1 at the end of the run or of what can be read.
  int Next() {
    for (;;) {
      if (raw_ >= end_ ||
          (!Holds(block_at_, block_.size(), raw_, 1) && !Fill()))
        return -1;
      auto b = static_cast<uint8_t>(block_[raw_ - block_at_]);
      ++raw_;
      if (unsync_ && after_ff_ && b == 0) {
        after_ff_ = false;
        continue;
      }
      after_ff_ = unsync_ && b == 0xFF;
      ++read_;
      return b;
    }
  }

  bool Read(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      int b = Next();
      if (b < 0) return false;
      out[i] = static_cast<uint8_t>(b);
    }
    return true;
  }

  // Passes over `n` bytes: a jump when nothing is unsynchronised, else a
  // read of all of them.
  bool Skip(uint64_t n) {
    if (!unsync_) {
      if (n > end_ - raw_) return false;
      raw_ += n;
      read_ += n;
      return true;
    }
    for (uint64_t i = 0; i < n; ++i)
      if (Next() < 0) return false;
    return true;
  }

  // Where the next byte lies in the file: past the 00 that follows an FF.
  uint64_t Raw() {
    if (after_ff_ && raw_ < end_ &&
        (Holds(block_at_, block_.size(), raw_, 1) || Fill()) &&
        block_[raw_ - block_at_] == 0)
      ++raw_;
    after_ff_ = false;
    return raw_;
  }
  uint64_t End() const { return end_; }
  // How many bytes have been read or passed over.
  uint64_t Count() const { return read_; }

 private:
  bool Fill() {
    block_at_ = raw_;
    block_ =
        ReadBytes(file_, raw_,
                  static_cast<size_t>(std::min<uint64_t>(kBlock, end_ - raw_)));
    return !block_.empty();
  }

  StreamFile* file_;
  uint64_t end_;
  bool unsync_;
  uint64_t raw_;
  bool after_ff_ = false;
  uint64_t read_ = 0;
  std::string block_;
  uint64_t block_at_ = 0;
};

// Reads a picture frame's header from `body`, up to the picture's first
// byte, and its picture type into *type. False with *fault when it is not
// there whole.
bool ReadPictureHeader(TagBytes* body, uint8_t version, uint32_t* type,
                       std::string* fault) {
  uint64_t start = body->Count();
  auto fail = [&](const char* why) {
    *fault = why;
    return false;
  };
  int encoding = body->Next();
  if (encoding < 0) return fail("a picture frame that ends in its header");
  if (static_cast<size_t>(encoding) >= std::size(kNulWidths))
    return fail("a picture frame of an unknown text encoding");
  if (version == 2) {
    if (!body->Skip(kV22FormatSize))
      return fail("a picture frame that ends in its header");
  } else {
    int c;
    do c = body->Next();
    while (c > 0 && body->Count() - start < kMaxPictureHead);
    if (c < 0) return fail("a picture frame that ends in its header");
    if (c != 0) return fail("a picture frame whose header does not end");
  }
  int t = body->Next();
  if (t < 0) return fail("a picture frame that ends in its header");
  *type = static_cast<uint32_t>(t);
  // The description's NUL: one byte, or two at an even place.
  size_t width = kNulWidths[encoding];
  for (;;) {
    uint8_t unit[2] = {};
    if (body->Count() - start >= kMaxPictureHead)
      return fail("a picture frame whose header does not end");
    if (!body->Read(unit, width))
      return fail("a picture frame that ends in its header");
    if (unit[0] == 0 && (width == 1 || unit[1] == 0)) return true;
  }
}

}  // namespace

void FindId3v2Pictures(StreamFile* file, uint64_t offset, const uint8_t* header,
                       std::vector<PictureData>* out) {
  uint8_t version = header[kVersionAt];
  uint8_t flags = header[kFlagsAt];
  const FrameLayout& f = kLayouts[version];
  uint64_t body = offset + kHeaderSize;
  if (body > file->Size()) return;
  uint64_t end =
      body + std::min(Syncsafe(header + kSizeAt), file->Size() - body);
  // v2.2 and v2.3 unsynchronise the whole tag, frame headers and sizes
  // included; v2.4 each frame's body, its header being syncsafe.
  bool tag_unsync = (flags & kTagUnsync) != 0;
  TagBytes tag(file, body, end, tag_unsync && version < 4);

  uint8_t h[10];
  size_t held = 0;
  // v2.3 counts the extended header's size without its own 4 bytes, v2.4
  // with them. Some taggers set the flag and wrote no extended header: the
  // frames then start where it would.
  if (version > 2 && (flags & kTagExtendedHeader)) {
    if (!tag.Read(h, 4)) return;
    if (IsFrameId(h)) {
      held = 4;
    } else {
      uint64_t size = version == 3 ? BigEndian(h, 4) : Syncsafe(h);
      if ((version == 4 && size < 4) ||
          !tag.Skip(version == 3 ? size : size - 4))
        return;
    }
  }

  for (int i = 0; i < kMaxFrames && out->size() < kMaxPictures; ++i) {
    if (!tag.Read(h + held, f.header - held)) return;
    held = 0;
    if (h[0] == 0) return;  // padding
    uint64_t size = FrameSize(h + f.id, f);
    bool picture = std::string_view(reinterpret_cast<const char*>(h), f.id) ==
                   kPictureIds[version];
    // In an unsynchronised tag the size counts the bytes meant, which may
    // be fewer than those stored: what is stored is the bound.
    if (size > tag.End() - tag.Raw()) {
      if (picture)
        out->push_back(BadPicture("a picture frame that runs past its tag"));
      return;
    }
    if (!picture) {
      if (!tag.Skip(size)) return;
      continue;
    }

    uint8_t frame_flags = f.header > kFormatFlagsAt ? h[kFormatFlagsAt] : 0;
    if (frame_flags & f.hidden) {
      out->push_back(BadPicture("a compressed or encrypted picture frame"));
      if (!tag.Skip(size)) return;
      continue;
    }
    // v2.4: a group byte, then the data length: the body's size once
    // unsynchronisation is taken out. Neither is unsynchronised.
    uint8_t extra[5];
    size_t group = (frame_flags & f.group) ? 1 : 0;
    size_t extra_size = group + ((frame_flags & f.data_length) ? 4 : 0);
    if (size < extra_size || !tag.Read(extra, extra_size)) {
      out->push_back(BadPicture("a picture frame that ends in its header"));
      if (!tag.Skip(size - std::min<uint64_t>(size, extra_size))) return;
      continue;
    }
    uint64_t rest = size - extra_size;
    bool frame_unsync =
        version == 4 && (tag_unsync || (frame_flags & f.unsync));

    PictureData p;
    p.coding = frame_unsync || tag_unsync ? PictureCoding::kUnsync
                                          : PictureCoding::kPlain;
    if (version < 4 && tag_unsync) {
      // The frame's bytes are the tag's own, read as the walk goes; the
      // picture is stored from there to the tag's end.
      uint64_t before = tag.Count();
      if (ReadPictureHeader(&tag, version, &p.type, &p.fault)) {
        uint64_t taken = tag.Count() - before;
        p.size = rest > taken ? rest - taken : 0;
        p.stored = {{tag.Raw(), tag.End() - tag.Raw()}};
        if (rest < taken) p.fault = "a picture frame that ends in its header";
      }
      CheckSize(&p);
      out->push_back(p);
      uint64_t taken = tag.Count() - before;
      if (rest < taken || !tag.Skip(rest - taken)) return;
      continue;
    }
    uint64_t frame_at = tag.Raw();
    TagBytes frame(file, frame_at, frame_at + rest, frame_unsync);
    if (ReadPictureHeader(&frame, version, &p.type, &p.fault)) {
      uint64_t at = frame.Raw();
      p.stored = {{at, frame_at + rest - at}};
      if (!frame_unsync) {
        p.size = frame_at + rest - at;
      } else if (frame_flags & f.data_length) {
        uint64_t meant = Syncsafe(extra + group);
        p.size = meant > frame.Count() ? meant - frame.Count() : 0;
      } else {
        // No length given: the picture is what the stored bytes give.
        p.size = frame_at + rest - at;
        p.exact = false;
      }
    }
    CheckSize(&p);
    out->push_back(p);
    if (!tag.Skip(rest)) return;
  }
}
