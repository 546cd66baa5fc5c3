// SPDX-License-Identifier: MIT
#include "analysis/picture_reader.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/byte_order.h"
#include "analysis/flac_reader.h"
#include "analysis/reader_toolbox.h"
#include "analysis/id3v2_texts.h"
#include "analysis/mp4_reader.h"
#include "analysis/ogg_reader.h"
#include "analysis/picture_data.h"

namespace {

// What is read at the file's start and after each leading ID3v2 tag: the
// tag's header, or the first page, block or box of the format.
constexpr size_t kHeadRead = 4096;

// FLAC: block headers as flac_reader.cc reads them; type 6 is a picture.
constexpr size_t kFlacMagicSize = 4;  // "fLaC"
constexpr size_t kBlockHeaderSize = 4;
constexpr uint8_t kLastBlock = 0x80;
constexpr uint8_t kTypeMask = 0x7F;
constexpr uint8_t kPictureType = 6;
constexpr int kMaxBlocks = 64;

// Vorbis comments: the picture comment's name, and how many comments are
// looked at; real files hold a few dozen.
constexpr std::string_view kPictureName = "metadata_block_picture=";
constexpr uint32_t kMaxComments = 4096;
constexpr size_t kLengthSize = 4;
constexpr size_t kCommentWindow = 16 * 1024;
// Base64 characters that decode to kMaxPictureHead bytes.
constexpr size_t kHeadChars = kMaxPictureHead / 3 * 4;

// MP4: moov/udta/meta/ilst/covr, whose data boxes hold the type of what
// follows, then a locale, then the picture; 13 is JPEG and 14 PNG.
constexpr size_t kBoxHeaderSize = 8;
constexpr size_t kLargeBoxHeaderSize = 16;
constexpr size_t kDataHeaderSize = 8;
constexpr uint32_t kJpegData = 13, kPngData = 14;
constexpr int kMaxBoxReads = 256;
constexpr uint32_t kMoov = BoxType("moov"), kUdta = BoxType("udta"),
                   kMeta = BoxType("meta"), kHdlr = BoxType("hdlr"),
                   kIlst = BoxType("ilst"), kCovr = BoxType("covr"),
                   kData = BoxType("data");

// Whether a comment starts with the picture's name, its letters in any
// case. StartsCaseBlind folds every byte, and its "_" would match none.
bool IsPictureComment(std::string_view comment) {
  if (comment.size() < kPictureName.size()) return false;
  for (size_t i = 0; i < kPictureName.size(); ++i) {
    char c = comment[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPictureName[i]) return false;
  }
  return true;
}

// The bytes of a comment packet from a window, read again wherever a read
// falls outside it.
class Window {
 public:
  explicit Window(CommentSource* source) : source_(source) {}
  // The `n` bytes at `offset`, or fewer at the packet's end; valid until
  // the next call.
  std::string_view Get(uint64_t offset, size_t n) {
    if (!Holds(at_, bytes_.size(), offset, n)) {
      at_ = offset;
      bytes_ = source_->Read(offset, std::max(n, kCommentWindow));
    }
    return std::string_view(bytes_).substr(
        static_cast<size_t>(std::min<uint64_t>(offset - at_, bytes_.size())),
        n);
  }

 private:
  CommentSource* source_;
  std::string bytes_;
  uint64_t at_ = 0;
};

// The picture of a METADATA_BLOCK_PICTURE comment, whose base64 value is
// the `size` characters at `at` of the packet.
PictureData Base64Picture(OggPacket* packet, uint64_t at, uint64_t size) {
  if (size == 0 || size % 4 != 0)
    return BadPicture("a picture whose base64 is cut short");
  std::string last = packet->Read(at + size - 4, 4);
  uint64_t pads = last.size() == 4 ? (last[3] == '=') + (last[2] == '=') : 0;
  std::string head;
  if (!DecodeBase64(packet->Read(at, static_cast<size_t>(
                                         std::min<uint64_t>(size, kHeadChars))),
                    &head))
    return BadPicture("a picture whose base64 does not decode");
  PictureBlock block;
  std::string fault;
  if (!ReadPictureBlock(head, size / 4 * 3 - pads, &block, &fault))
    return BadPicture(fault);
  PictureData p;
  p.type = block.type;
  p.coding = PictureCoding::kBase64;
  uint64_t group = block.data_at / 3;
  p.skip = block.data_at % 3;
  p.stored = packet->Spans(at + group * 4, size - group * 4);
  p.size = block.data_size;
  CheckSize(&p);
  return p;
}

// A box, and whether it claims more than its parent holds.
struct Box {
  uint32_t type;
  uint64_t payload;
  uint64_t end;
  bool past;
};

class BoxWalker {
 public:
  explicit BoxWalker(StreamFile* file) : file_(file) {}

  // The box at `at` of a parent that ends at `end`; false when there is
  // none, or the reads are spent.
  bool At(uint64_t at, uint64_t end, Box* box) {
    if (reads_ == 0 || at >= end || end - at < kBoxHeaderSize) return false;
    --reads_;
    std::string h = ReadBytes(file_, at, kLargeBoxHeaderSize);
    if (h.size() < kBoxHeaderSize) return false;
    uint64_t size = Be32(Data(h));
    uint64_t header = kBoxHeaderSize;
    if (size == 1) {
      if (h.size() < kLargeBoxHeaderSize) return false;
      size = Be64(Data(h) + 8);
      header = kLargeBoxHeaderSize;
    } else if (size == 0) {
      size = end - at;  // to the end
    }
    if (size < header) return false;
    box->type = Be32(Data(h) + 4);
    box->payload = at + header;
    box->past = size > end - at;
    box->end = box->past ? end : at + size;
    return true;
  }

  // The first box `type` among those in [from, to).
  bool Find(uint64_t from, uint64_t to, uint32_t type, Box* found) {
    for (uint64_t at = from; At(at, to, found); at = found->end)
      if (found->type == type) return true;
    return false;
  }

  std::string Read(uint64_t at, size_t n) {
    if (reads_ == 0) return std::string();
    --reads_;
    return ReadBytes(file_, at, n);
  }

 private:
  StreamFile* file_;
  int reads_ = kMaxBoxReads;
};

// The front cover among `pictures` that can be taken, else the first.
const PictureData* Choose(const std::vector<PictureData>& pictures) {
  const PictureData* first = nullptr;
  for (const PictureData& p : pictures) {
    if (!p.fault.empty()) continue;
    if (p.type == kFrontCover) return &p;
    if (first == nullptr) first = &p;
  }
  return first;
}

}  // namespace

std::vector<FileSpan> OggPacket::Spans(uint64_t offset, uint64_t n) const {
  std::vector<FileSpan> spans;
  if (offset >= size_) return spans;
  n = std::min(n, size_ - offset);
  for (auto p = PieceAt(offset); p != pieces_.end() && n > 0; ++p) {
    uint64_t skip = offset > p->packet_at ? offset - p->packet_at : 0;
    uint64_t take = std::min(n, p->size - skip);
    spans.push_back({p->file_at + skip, take});
    n -= take;
  }
  return spans;
}

void FindFlacPictures(StreamFile* file, const FormatSpan& span,
                      std::vector<PictureData>* out) {
  uint64_t size = file->Size();
  uint64_t at = span.start + kFlacMagicSize;
  for (int i = 0; i < kMaxBlocks && out->size() < kMaxPictures; ++i) {
    std::string header = ReadBytes(file, at, kBlockHeaderSize);
    if (header.size() < kBlockHeaderSize) return;
    const uint8_t* h = Data(header);
    uint64_t body = at + kBlockHeaderSize;
    uint64_t length = Be24(h + 1);
    bool picture = (h[0] & kTypeMask) == kPictureType;
    if (length > size - body) {
      if (picture)
        out->push_back(BadPicture("a picture block that runs past the file"));
      return;
    }
    if (picture) {
      std::string head = ReadBytes(
          file, body,
          static_cast<size_t>(std::min<uint64_t>(length, kMaxPictureHead)));
      PictureBlock block;
      std::string fault;
      out->push_back(
          ReadPictureBlock(head, length, &block, &fault)
              ? PlainPicture(block.type, body + block.data_at, block.data_size)
              : BadPicture(fault));
    }
    if (h[0] & kLastBlock) return;
    at = body + length;
  }
}

void FindOggPictures(StreamFile* file, const FormatSpan& span,
                     std::vector<PictureData>* out) {
  // Ogg FLAC keeps its pictures in header packets of their own, which are
  // not looked at: no encoder at hand writes them.
  OggPacket packet(file);
  OggHeaders headers;
  if (!WalkOggHeaders(file, span, &packet, &headers) || !headers.comment_whole)
    return;
  uint64_t size = packet.Size();
  Window w(&packet);
  std::string_view magic = headers.comment_magic;
  if (w.Get(0, magic.size()) != magic) return;
  uint64_t at = headers.comment_skip;
  // The vendor text, then the number of comments.
  if (at > size || size - at < kLengthSize) return;
  at += kLengthSize + uint64_t{Le32(Data(w.Get(at, kLengthSize)))};
  if (at > size || size - at < kLengthSize) return;
  uint32_t count = Le32(Data(w.Get(at, kLengthSize)));
  at += kLengthSize;
  for (uint32_t i = 0;
       i < std::min(count, kMaxComments) && out->size() < kMaxPictures; ++i) {
    if (size - at < kLengthSize) return;
    uint64_t length = Le32(Data(w.Get(at, kLengthSize)));
    uint64_t body = at + kLengthSize;
    if (length > size - body) return;
    if (length >= kPictureName.size() &&
        IsPictureComment(w.Get(body, kPictureName.size())))
      out->push_back(Base64Picture(&packet, body + kPictureName.size(),
                                   length - kPictureName.size()));
    at = body + length;
  }
}

void FindMp4Pictures(StreamFile* file, const FormatSpan& span,
                     std::vector<PictureData>* out) {
  BoxWalker w(file);
  Box moov, udta, meta, ilst, covr, data;
  if (!w.Find(span.start, span.end, kMoov, &moov) ||
      !w.Find(moov.payload, moov.end, kUdta, &udta) ||
      !w.Find(udta.payload, udta.end, kMeta, &meta))
    return;
  // A full box, but QuickTime writes it without version and flags: its
  // first bytes are then the size and type of a hdlr box.
  std::string first = w.Read(meta.payload, kBoxHeaderSize);
  uint64_t boxes = meta.payload + 4;
  if (first.size() == kBoxHeaderSize && Be32(Data(first) + 4) == kHdlr)
    boxes = meta.payload;
  if (!w.Find(boxes, meta.end, kIlst, &ilst) ||
      !w.Find(ilst.payload, ilst.end, kCovr, &covr))
    return;
  if (covr.past) {
    out->push_back(BadPicture("a cover box that runs past its parent"));
    return;
  }
  for (uint64_t at = covr.payload;
       out->size() < kMaxPictures && w.At(at, covr.end, &data); at = data.end) {
    if (data.type != kData) continue;
    if (data.past || data.end - data.payload < kDataHeaderSize) {
      out->push_back(BadPicture("a cover that runs past its box"));
      return;
    }
    std::string type = w.Read(data.payload, kDataHeaderSize);
    if (type.size() < kDataHeaderSize) return;
    uint32_t kind = Be32(Data(type)) & 0xFFFFFF;
    if (kind != kJpegData && kind != kPngData) continue;
    out->push_back(PlainPicture(kUnmarked, data.payload + kDataHeaderSize,
                                data.end - data.payload - kDataHeaderSize));
  }
}

bool ReadPicture(StreamFile* file, PictureSink* sink, std::string* why) {
  why->clear();
  uint64_t size = file->Size();
  std::vector<PictureData> id3v2, own;
  uint64_t start = 0;
  std::string head = ReadBytes(file, 0, kHeadRead);
  for (int i = 0; i < kMaxLeadingTags; ++i) {
    uint64_t length = Id3v2TagLength(Data(head), head.size());
    if (length == 0) break;
    FindId3v2Pictures(file, start, Data(head), &id3v2);
    if (length >= size - start) {
      head.clear();
      break;
    }
    start += length;
    head = ReadBytes(file, start, kHeadRead);
  }
  if (!head.empty()) {
    FormatSpan span{start, size, head};
    if (IsFlac(head))
      FindFlacPictures(file, span, &own);
    else if (IsOgg(head))
      FindOggPictures(file, span, &own);
    else if (IsMp4(head, size - start))
      FindMp4Pictures(file, span, &own);
  }
  // The format's own tag before the ID3v2 tag a tagger put in front.
  const PictureData* chosen = Choose(own);
  if (chosen == nullptr) chosen = Choose(id3v2);
  if (chosen != nullptr) return CopyPicture(file, *chosen, sink, why);
  for (const auto* pictures : {&own, &id3v2})
    if (!pictures->empty()) {
      *why = pictures->front().fault;
      return false;
    }
  return false;
}
