// SPDX-License-Identifier: MIT
#include "analysis/vorbis_comment.h"

#include <algorithm>
#include <string_view>

#include "analysis/byte_order.h"
#include "analysis/reader_toolbox.h"

namespace {

// In real files a quarter of the Ogg comment headers are longer than the
// first read, mostly by a cover picture in front of the title; a further
// read at the comment after such a field finds the title.
constexpr size_t kFirstRead = 16 * 1024;
constexpr size_t kFurtherRead = 4 * 1024;
constexpr int kFurtherReads = 4;

constexpr size_t kLengthSize = 4;

enum Field { kTitle, kArtist, kOther };

// "title=" and "artist=" in any letter case; a name without its "=" is
// another field.
Field FieldOf(std::string_view comment) {
  constexpr std::string_view kNames[] = {"title=", "artist="};
  for (int f : {kTitle, kArtist}) {
    if (StartsCaseBlind(comment, kNames[f])) return static_cast<Field>(f);
  }
  return kOther;
}

constexpr size_t kLongestName = 7;  // "artist="

// The bytes of the block held from the last read.
class Held {
 public:
  explicit Held(CommentSource* source) : source_(source) {
    bytes_ = source->Read(
        0, static_cast<size_t>(std::min<uint64_t>(source->Size(), kFirstRead)));
  }

  // Whether the `n` bytes at `offset` are held.
  bool Has(uint64_t offset, uint64_t n) const {
    return Holds(at_, bytes_.size(), offset, n);
  }
  std::string_view At(uint64_t offset, size_t n) const {
    return std::string_view(bytes_).substr(offset - at_, n);
  }
  // Makes a further read at `offset`, if one is left.
  bool ReadAt(uint64_t offset) {
    if (reads_left_ == 0 || offset >= source_->Size()) return false;
    --reads_left_;
    at_ = offset;
    bytes_ =
        source_->Read(offset, static_cast<size_t>(std::min<uint64_t>(
                                  source_->Size() - offset, kFurtherRead)));
    return true;
  }
  // Whether the `n` bytes at `offset` are held, after a further read at
  // `start` if they were not.
  bool Get(uint64_t start, uint64_t offset, uint64_t n) {
    return Has(offset, n) || (ReadAt(start) && Has(offset, n));
  }

 private:
  CommentSource* source_;
  std::string bytes_;
  uint64_t at_ = 0;
  int reads_left_ = kFurtherReads;
};

uint32_t LengthAt(const Held& held, uint64_t offset) {
  return Le32(Data(held.At(offset, kLengthSize)));
}

}  // namespace

std::string FileRange::Read(uint64_t offset, size_t n) {
  return ReadBytes(file_, offset_ + offset, n);
}

void ReadVorbisComment(CommentSource* source, std::string_view magic,
                       uint64_t skip, TagText* title, TagText* artist) {
  *title = *artist = TagText();
  uint64_t size = source->Size();
  Held held(source);

  // The vendor text, then the number of comments.
  if (!held.Has(0, magic.size()) || held.At(0, magic.size()) != magic) return;
  uint64_t at = skip;
  if (!held.Has(at, kLengthSize)) return;
  at += kLengthSize + uint64_t{LengthAt(held, at)};
  if (at > size || size - at < kLengthSize || !held.Get(at, at, kLengthSize))
    return;
  uint32_t count = LengthAt(held, at);
  at += kLengthSize;

  TagText* texts[2] = {title, artist};
  bool seen[2] = {false, false};
  for (uint32_t i = 0; i < count && !(seen[kTitle] && seen[kArtist]); ++i) {
    if (size - at < kLengthSize || !held.Get(at, at, kLengthSize)) break;
    uint64_t body = at + kLengthSize;
    uint64_t length = LengthAt(held, at);
    if (length > size - body) break;
    uint64_t name = std::min<uint64_t>(length, kLongestName);
    if (!held.Get(at, body, name)) break;
    Field field = FieldOf(held.At(body, static_cast<size_t>(name)));
    if (field != kOther && !seen[field]) {
      seen[field] = true;
      // A text that the first read does not hold must fit a further read.
      if (!held.Has(body, length) &&
          (kLengthSize + length > kFurtherRead || !held.ReadAt(at)))
        break;
      std::string_view comment = held.At(body, static_cast<size_t>(length));
      *texts[field] = TextFromUtf8(comment.substr(comment.find('=') + 1));
      if (texts[field]->bytes.empty()) break;
    }
    at = body + length;
  }
  KeepPair(title, artist);
}
