// SPDX-License-Identifier: MIT
#include "analysis/picture_data.h"

#include <algorithm>
#include <array>

#include "analysis/byte_order.h"

namespace {

// The picture block: type, MIME type and description each behind its
// 32-bit length, width, height, depth and colours, the picture behind its
// 32-bit length; big-endian numbers.
struct BlockField {
  bool counted;  // a length, and that many bytes behind it
};
constexpr BlockField kBlockFields[] = {{false}, {true},  {true}, {false},
                                       {false}, {false}, {false}};
constexpr size_t kTypeField = 0;
constexpr size_t kNumberSize = 4;

// Base64's alphabet as a table: a character's 6 bits, kPad for '=', and
// kInvalid for every character outside it.
constexpr uint8_t kInvalid = 0xFF, kPad = 0xFE;
constexpr std::array<uint8_t, 256> MakeBase64Table() {
  std::array<uint8_t, 256> t{};
  for (uint8_t& v : t) v = kInvalid;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  t['='] = kPad;
  return t;
}
constexpr std::array<uint8_t, 256> kBase64 = MakeBase64Table();

// Decodes base64 a character at a time, in groups of 4: 3 bytes from a
// group, 2 or 1 from the last when it ends in padding, nothing after it.
class Base64Decoder {
 public:
  // Appends what `c` completes to *out; false when `c` cannot stand here.
  bool Put(uint8_t c, std::string* out) {
    uint8_t v = kBase64[c];
    if (v == kInvalid || ended_) return false;
    if (v == kPad) {
      // "xx==" or "xxx=": padding only in the last two places.
      if (n_ < 2) return false;
      ++pads_;
    } else if (pads_ > 0) {
      return false;
    }
    group_ = group_ << 6 | (v == kPad ? 0 : v);
    if (++n_ < 4) return true;
    for (int i = 0; i < 3 - pads_; ++i)
      out->push_back(static_cast<char>(group_ >> (16 - 8 * i)));
    ended_ = pads_ > 0;
    n_ = 0;
    group_ = 0;
    return true;
  }
  // Whether the text so far ends at a group's end.
  bool Whole() const { return n_ == 0; }

 private:
  uint32_t group_ = 0;
  int n_ = 0;
  int pads_ = 0;
  bool ended_ = false;
};

// The bytes of a picture, decoded as its coding says, a chunk at a time.
class Decoder {
 public:
  explicit Decoder(PictureCoding coding) : coding_(coding) {}

  // Appends the decoded `in` to *out; false when it does not decode.
  bool Put(std::string_view in, std::string* out) {
    switch (coding_) {
      case PictureCoding::kPlain:
        out->append(in);
        return true;
      case PictureCoding::kUnsync:
        // Unsynchronisation put a 00 behind every FF.
        for (char ch : in) {
          auto c = static_cast<uint8_t>(ch);
          if (after_ff_ && c == 0) {
            after_ff_ = false;
            continue;
          }
          after_ff_ = c == 0xFF;
          out->push_back(ch);
        }
        return true;
      case PictureCoding::kBase64:
        for (char c : in)
          if (!base64_.Put(static_cast<uint8_t>(c), out)) return false;
        return true;
    }
    return false;
  }

 private:
  PictureCoding coding_;
  bool after_ff_ = false;
  Base64Decoder base64_;
};

}  // namespace

PictureData PlainPicture(uint32_t type, uint64_t at, uint64_t size) {
  PictureData p;
  p.type = type;
  p.stored = {{at, size}};
  p.size = size;
  CheckSize(&p);
  return p;
}

PictureData BadPicture(std::string fault) {
  PictureData p;
  p.fault = std::move(fault);
  return p;
}

void CheckSize(PictureData* p) {
  if (!p->fault.empty()) return;
  if (p->size == 0 && p->exact)
    p->fault = "a picture of 0 bytes";
  else if (p->size > kMaxPictureSize && p->exact)
    p->fault = "a picture of " + std::to_string(p->size) +
               " bytes, larger than 16 MiB";
}

bool CopyPicture(StreamFile* file, const PictureData& p, PictureSink* sink,
                 std::string* why) {
  Decoder decoder(p.coding);
  std::string in(kPictureChunk, '\0');
  std::string out;
  uint64_t skip = p.skip;
  uint64_t given = 0;
  for (const FileSpan& span : p.stored) {
    for (uint64_t done = 0; done < span.size && given < p.size;) {
      size_t n = static_cast<size_t>(
          std::min<uint64_t>(kPictureChunk, span.size - done));
      if (file->ReadAt(span.at + done, in.data(), n) != n) {
        *why = "the file ends inside the picture";
        return false;
      }
      done += n;
      out.clear();
      if (!decoder.Put(std::string_view(in.data(), n), &out)) {
        *why = "the picture's base64 does not decode";
        return false;
      }
      std::string_view piece(out);
      uint64_t dropped = std::min<uint64_t>(skip, piece.size());
      piece.remove_prefix(static_cast<size_t>(dropped));
      skip -= dropped;
      piece = piece.substr(0, static_cast<size_t>(std::min<uint64_t>(
                                  piece.size(), p.size - given)));
      if (given + piece.size() > kMaxPictureSize) {
        *why = "a picture larger than 16 MiB";
        return false;
      }
      if (piece.empty()) continue;
      // The decoded piece is never longer than the stored one.
      if (!sink->Take(piece)) {
        *why = "the picture's copy was stopped";
        return false;
      }
      given += piece.size();
    }
  }
  if (given == 0) {
    *why = "a picture of 0 bytes";
    return false;
  }
  if (given < p.size && p.exact) {
    *why = "the picture ends before its size";
    return false;
  }
  return true;
}

bool ReadPictureBlock(std::string_view head, uint64_t block_size,
                      PictureBlock* out, std::string* fault) {
  const uint8_t* b = Data(head);
  uint64_t at = 0;
  auto need = [&](uint64_t n) {
    if (at <= block_size && block_size - at >= n) {
      if (at <= head.size() && head.size() - at >= n) return true;
      *fault = "a picture header longer than 16 KiB";
    } else {
      *fault = "a picture block that ends in its header";
    }
    return false;
  };
  for (size_t i = 0; i < std::size(kBlockFields); ++i) {
    if (!need(kNumberSize)) return false;
    uint32_t v = Be32(b + at);
    at += kNumberSize;
    if (i == kTypeField) out->type = v;
    if (!kBlockFields[i].counted) continue;
    if (!need(v)) return false;
    at += v;
  }
  if (!need(kNumberSize)) return false;
  out->data_size = Be32(b + at);
  out->data_at = at + kNumberSize;
  if (block_size - out->data_at < out->data_size) {
    *fault = "a picture that runs past its block";
    return false;
  }
  return true;
}

bool DecodeBase64(std::string_view text, std::string* out) {
  Base64Decoder d;
  for (char c : text)
    if (!d.Put(static_cast<uint8_t>(c), out)) return false;
  return d.Whole();
}
