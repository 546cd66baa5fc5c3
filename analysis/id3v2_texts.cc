// SPDX-License-Identifier: MIT
#include "analysis/id3v2_texts.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "analysis/byte_order.h"
#include "analysis/id3v2_frames.h"
#include "analysis/reader_toolbox.h"
#include "text/utf8.h"

namespace {

using namespace id3v2;

enum Field { kOtherField, kTitleField, kArtistField };

// The frames that hold the two texts. iTunes 12.1 wrote the v2.2 names,
// padded with a NUL, into v2.3 and v2.4 tags.
struct FrameName {
  std::string_view id;
  Field field;
};
constexpr FrameName kV22Names[] = {{"TT2", kTitleField}, {"TP1", kArtistField}};
constexpr FrameName kV23Names[] = {
    {"TIT2", kTitleField},
    {"TPE1", kArtistField},
    {std::string_view("TT2\0", 4), kTitleField},
    {std::string_view("TP1\0", 4), kArtistField}};

Field FieldOf(const uint8_t* id, size_t n) {
  std::string_view name(reinterpret_cast<const char*>(id), n);
  for (const FrameName& f : kV22Names)
    if (n == 3 && name == f.id) return f.field;
  for (const FrameName& f : kV23Names)
    if (n == 4 && name == f.id) return f.field;
  return kOtherField;
}

// Unsynchronisation put a 00 behind every FF that a reader could take for a
// sync; taking them out gives the bytes the tagger meant.
std::string Resync(const uint8_t* bytes, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out += static_cast<char>(bytes[i]);
    if (bytes[i] == 0xFF && i + 1 < n && bytes[i + 1] == 0) ++i;
  }
  return out;
}

// The text of a text frame's body: its first value, up to the first NUL,
// without trailing blanks; empty for an encoding that is none of the four.
TagText BodyText(std::string_view body) {
  if (body.empty()) return TagText();
  std::string_view s = body.substr(1);
  switch (body[0]) {
    case 0:  // Windows-1252, decoded with ID3v1's texts
      return TagText{TrimBlanks(s.substr(0, s.find('\0'))), true};
    case 1:  // UTF-16 after a BOM; taggers that write none write it LE
      if (s.substr(0, 2) == "\xFE\xFF") return TextFromUtf16Be(s.substr(2));
      return TagText{
          TrimBlanks(Utf16ToUtf8(s.substr(s.substr(0, 2) == "\xFF\xFE" ? 2 : 0),
                                 false)),
          false};
    case 2:
      return TextFromUtf16Be(s);
    case 3:
      return TextFromUtf8(s);
    default:
      return TagText();
  }
}

// The text of the frame whose header `h` has `size` bytes of body behind it.
TagText FrameText(const uint8_t* h, const FrameLayout& f, uint64_t size,
                  bool tag_unsync) {
  uint8_t flags = f.header > kFormatFlagsAt ? h[kFormatFlagsAt] : 0;
  if (flags & f.hidden) return {};
  size_t skip = ((flags & f.group) ? 1 : 0) + ((flags & f.data_length) ? 4 : 0);
  if (size < skip) return {};
  const uint8_t* body = h + f.header + skip;
  size_t n = static_cast<size_t>(size) - skip;
  if (tag_unsync || (flags & f.unsync)) return BodyText(Resync(body, n));
  return BodyText(std::string_view(reinterpret_cast<const char*>(body), n));
}

}  // namespace

uint64_t Id3v2TagLength(const uint8_t* bytes, size_t n) {
  if (n < kHeaderSize) return 0;
  if (std::string_view(reinterpret_cast<const char*>(bytes), 3) != "ID3" ||
      bytes[kVersionAt] < 2 || bytes[kVersionAt] > 4)
    return 0;
  // minimp3 and TagLib trust the size only when it is truly syncsafe.
  for (size_t i = kSizeAt; i < kHeaderSize; ++i)
    if (bytes[i] & 0x80) return 0;
  uint64_t length = kHeaderSize + Syncsafe(bytes + kSizeAt);
  if (bytes[kVersionAt] == 4 && (bytes[kFlagsAt] & kTagFooter))
    length += kFooterSize;
  return length;
}

void Id3v2Texts::Add(uint64_t offset, const uint8_t* bytes, size_t n,
                     uint64_t file_size) {
  if (count_ == kMaxLeadingTags || Id3v2TagLength(bytes, n) == 0) return;
  Tag& t = tags_[count_++];
  t.version = bytes[kVersionAt];
  uint8_t flags = bytes[kFlagsAt];
  uint64_t body = offset + kHeaderSize;
  t.end = std::min(body + Syncsafe(bytes + kSizeAt), file_size);
  t.next = body;

  // Unsynchronisation of a whole v2.2 or v2.3 tag changes where each byte
  // lies, so such a tag is read only from the bytes handed over, in which
  // the frames then lie where they are meant to.
  std::string resynced;
  const uint8_t* frames = bytes;
  uint64_t at = offset;
  size_t held = n;
  if (t.version < 4 && (flags & kTagUnsync)) {
    size_t stored = static_cast<size_t>(
        std::min<uint64_t>(n - kHeaderSize, t.end > body ? t.end - body : 0));
    resynced = Resync(bytes + kHeaderSize, stored);
    frames = reinterpret_cast<const uint8_t*>(resynced.data());
    at = body;
    held = resynced.size();
    t.end = body + held;
    t.resumable = false;
  }
  t.unsync = t.version == 4 && (flags & kTagUnsync);

  // v2.3 counts the extended header's size without its own 4 bytes, v2.4
  // with them. Some taggers set the flag and wrote no extended header: the
  // frames then start where it would.
  if (t.version > 2 && (flags & kTagExtendedHeader)) {
    if (!Holds(at, held, body, 4)) {
      t.next = 0;
      return;
    }
    const uint8_t* x = frames + (body - at);
    if (!IsFrameId(x))
      t.next += t.version == 3 ? 4 + BigEndian(x, 4) : Syncsafe(x);
  }
  if (!Walk(&t, frames, at, held) || !t.resumable) t.next = 0;
}

bool Id3v2Texts::Walk(Tag* t, const uint8_t* bytes, uint64_t at, size_t n) {
  const FrameLayout& f = kLayouts[t->version];
  for (;;) {
    uint64_t p = t->next;
    if (p > t->end || t->end - p < f.header) break;
    if (!Holds(at, n, p, f.header)) return true;
    const uint8_t* h = bytes + (p - at);
    if (h[0] == 0) break;  // padding
    uint64_t size = FrameSize(h + f.id, f);
    if (t->end - p - f.header < size) break;

    Field field = FieldOf(h, f.id);
    bool* has = field == kTitleField    ? &t->has_title
                : field == kArtistField ? &t->has_artist
                                        : nullptr;
    // Only the first of each counts, even when it gives no text; a frame of
    // size 0 is no frame and is passed over.
    if (has && !*has && size > 0) {
      if (!Holds(at, n, p, f.header + size)) {
        if (f.header + size <= kExtraReadSize) return true;
        break;  // too large to read: this tag gives no pair
      }
      *has = true;
      (field == kTitleField ? t->title_frame : t->artist_frame)
          .assign(reinterpret_cast<const char*>(h),
                  static_cast<size_t>(f.header + size));
      if (t->has_title && t->has_artist) break;
    }
    t->next = p + f.header + size;
  }
  t->next = 0;
  return false;
}

bool Id3v2Texts::Decode(Tag* t) {
  const FrameLayout& f = kLayouts[t->version];
  for (Field field : {kTitleField, kArtistField}) {
    std::string& frame =
        field == kTitleField ? t->title_frame : t->artist_frame;
    if (frame.empty()) continue;
    TagText text =
        FrameText(Data(frame), f, frame.size() - f.header, t->unsync);
    frame.clear();
    if (text.bytes.empty()) return false;
    (field == kTitleField ? t->title : t->artist) = std::move(text);
  }
  return true;
}

bool Id3v2Texts::Find(StreamFile* file, TagText* title, TagText* artist) {
  int reads = kMaxExtraReads;
  for (int i = 0; i < count_; ++i) {
    Tag& t = tags_[i];
    // A frame of the pair that gives no text ends the tag's walk before it
    // costs a read.
    bool texts = Decode(&t);
    while (texts && t.next != 0 && reads > 0) {
      uint8_t bytes[kExtraReadSize];
      --reads;
      size_t got = file->ReadAt(t.next, bytes, kExtraReadSize);
      bool more = Walk(&t, bytes, t.next, got);
      texts = Decode(&t);
      if (!more) break;
    }
    if (texts && !t.title.bytes.empty() && !t.artist.bytes.empty()) {
      *title = t.title;
      *artist = t.artist;
      return true;
    }
  }
  return false;
}
