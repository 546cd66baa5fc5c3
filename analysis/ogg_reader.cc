// SPDX-License-Identifier: MIT
#include "analysis/ogg_reader.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "analysis/byte_order.h"
#include "analysis/flac_reader.h"
#include "analysis/vorbis_comment.h"

namespace {

// A page header: "OggS", version, flags, granule position (64-bit), serial
// number, sequence number, checksum (32-bit, little-endian each), the
// number of segments, then one lacing value per segment. A packet is the
// segments up to one of fewer than 255 bytes.
constexpr size_t kPageHeaderSize = 27;
constexpr size_t kVersionAt = 4;
constexpr size_t kGranuleAt = 6;
constexpr size_t kSerialAt = 14;
constexpr size_t kCrcAt = 22;
constexpr size_t kSegmentsAt = 26;
constexpr size_t kMaxPageHeader = kPageHeaderSize + 255;
constexpr uint8_t kWholeSegment = 255;
constexpr uint64_t kNoGranule = ~uint64_t{0};

// The header packets of a stream lie in the pages at its start; a walk that
// goes on past this many is over a damaged file.
constexpr int kMaxHeaderPages = 256;

// In real files 82 of 84 last pages lie in the last 8 KB; the longer read
// holds the longest page there is.
constexpr size_t kLastRead = 8 * 1024;
constexpr size_t kLongLastRead = 64 * 1024 + kPageHeaderSize;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k)
      r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

struct Page {
  size_t header_size;
  uint64_t body_size;
  uint64_t granule;
  uint32_t serial;
  const uint8_t* lacing;
  size_t segments;
};

// The page header at `at` of `bytes`, when all of it is there.
bool PageHeaderAt(std::string_view bytes, size_t at, Page* page) {
  if (at > bytes.size() || bytes.size() - at < kPageHeaderSize) return false;
  const uint8_t* h = Data(bytes) + at;
  if (bytes.substr(at, 4) != "OggS" || h[kVersionAt] != 0) return false;
  page->segments = h[kSegmentsAt];
  page->header_size = kPageHeaderSize + page->segments;
  if (bytes.size() - at < page->header_size) return false;
  page->lacing = h + kPageHeaderSize;
  page->body_size = 0;
  for (size_t i = 0; i < page->segments; ++i)
    page->body_size += page->lacing[i];
  page->granule = Le64(h + kGranuleAt);
  page->serial = Le32(h + kSerialAt);
  return true;
}

// The same for a page whose body is there too and whose checksum holds.
bool WholePageAt(std::string_view bytes, size_t at, Page* page) {
  if (!PageHeaderAt(bytes, at, page)) return false;
  size_t size = page->header_size + static_cast<size_t>(page->body_size);
  if (bytes.size() - at < size) return false;
  std::string_view whole = bytes.substr(at, size);
  return OggCrc(whole) == Le32(Data(whole) + kCrcAt);
}

// The codecs, by the first bytes of the first packet, with how long that
// packet must be to hold what is read of it.
enum Codec { kVorbis, kOpus, kFlac, kNone };
struct CodecMagic {
  std::string_view magic;
  size_t min_size;
};
constexpr CodecMagic kCodecs[] = {
    {"\x01vorbis", 30},
    {"OpusHead", 19},
    // "\x7f" "FLAC", version 1.0, the number of header packets that follow,
    // "fLaC", then the STREAMINFO block, header and body.
    {"\x7f"
     "FLAC",
     13 + 4 + kStreamInfoSize},
};
// The second packet, the comment, starts so; Ogg FLAC's with a block
// header of its own.
constexpr std::string_view kCommentMagics[] = {"\x03vorbis", "OpusTags", ""};
constexpr uint64_t kCommentSkips[] = {7, 8, 4};

struct Stream {
  Codec codec = kNone;
  uint32_t serial = 0;
  uint32_t rate = 0;
  uint64_t pre_skip = 0;
  uint64_t header_packets = 0;
};

// The stream the first page of `head` starts.
Stream FirstStream(std::string_view head) {
  Stream stream;
  Page page;
  if (!WholePageAt(head, 0, &page)) return stream;
  // The identification header is the first packet, alone in its page.
  size_t size = 0, i = 0;
  while (i < page.segments && page.lacing[i] == kWholeSegment) size += 255, ++i;
  if (i == page.segments) return stream;
  size += page.lacing[i];
  std::string_view packet = head.substr(page.header_size, size);
  const uint8_t* p = Data(packet);
  for (int c = kVorbis; c != kNone; ++c) {
    const CodecMagic& m = kCodecs[c];
    if (packet.size() < m.min_size ||
        packet.substr(0, m.magic.size()) != m.magic)
      continue;
    if (c == kFlac && (packet.substr(9, 4) != "fLaC" || (p[13] & 0x7F) != 0 ||
                       Be24(p + 14) != kStreamInfoSize))
      continue;
    stream.codec = static_cast<Codec>(c);
    break;
  }
  stream.serial = page.serial;
  switch (stream.codec) {
    case kVorbis:
      stream.rate = Le32(p + 12);
      stream.header_packets = 3;  // identification, comment, setup
      break;
    case kOpus:
      stream.rate = kOpusRate;
      stream.pre_skip = Le16(p + 10);
      stream.header_packets = 2;  // head, tags
      break;
    case kFlac:
      stream.rate = ReadStreamInfo(p + 17).rate;
      // 0 means "not known", and the audio's start with it: flac and
      // ffmpeg write the count.
      stream.header_packets = Be16(p + 7) == 0 ? 0 : 1 + uint64_t{Be16(p + 7)};
      break;
    case kNone:
      break;
  }
  return stream;
}

// The last whole page of the span, when it belongs to the stream `serial`:
// its granule position, and where it ends in the file. A file cut inside
// its audio ends with part of a page, which no granule position covers.
struct LastPage {
  uint64_t granule;
  uint64_t end;
};
bool FindLastPage(StreamFile* file, const FormatSpan& span, uint32_t serial,
                  LastPage* last) {
  for (size_t want : {kLastRead, kLongLastRead}) {
    uint64_t n = std::min<uint64_t>(want, span.end - span.start);
    uint64_t from = span.end - n;
    std::string bytes = ReadBytes(file, from, static_cast<size_t>(n));
    for (size_t at = bytes.size(); at-- > 0;) {
      Page page;
      if (bytes[at] != 'O' || !WholePageAt(bytes, at, &page) ||
          page.granule == kNoGranule)
        continue;
      // The last whole page of another stream: a chained file, whose true
      // length no reference gives.
      if (page.serial != serial) return false;
      last->granule = page.granule;
      last->end = from + at + page.header_size + page.body_size;
      return true;
    }
    if (n == span.end - span.start) break;
  }
  return false;
}

}  // namespace

void OggPacket::Add(uint64_t file_at, uint64_t size) {
  if (size == 0) return;
  if (!pieces_.empty() &&
      pieces_.back().file_at + pieces_.back().size == file_at)
    pieces_.back().size += size;
  else
    pieces_.push_back({file_at, size_, size});
  size_ += size;
}

std::vector<OggPacket::Piece>::const_iterator OggPacket::PieceAt(
    uint64_t offset) const {
  return --std::upper_bound(
      pieces_.begin(), pieces_.end(), offset,
      [](uint64_t o, const Piece& p) { return o < p.packet_at; });
}

// In one read of the file from the first byte wanted to the last, page
// headers between them included.
std::string OggPacket::Read(uint64_t offset, size_t n) {
  std::string out;
  if (offset >= size_) return out;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  auto first = PieceAt(offset);
  auto last = PieceAt(offset + n - 1);
  uint64_t from = first->file_at + (offset - first->packet_at);
  uint64_t to = last->file_at + (offset + n - last->packet_at);
  std::string bytes = ReadBytes(file_, from, static_cast<size_t>(to - from));
  for (auto p = first; p <= last && out.size() < n; ++p) {
    uint64_t begin = std::max(offset, p->packet_at);
    uint64_t end = std::min(offset + n, p->packet_at + p->size);
    uint64_t at = p->file_at + (begin - p->packet_at) - from;
    if (at >= bytes.size()) break;
    out.append(bytes, static_cast<size_t>(at),
               static_cast<size_t>(end - begin));
  }
  return out;
}

uint32_t OggCrc(std::string_view page) {
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    uint8_t b =
        (i >= kCrcAt && i < kCrcAt + 4) ? 0 : static_cast<uint8_t>(page[i]);
    crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ b];
  }
  return crc;
}

bool IsOgg(std::string_view head) { return FirstStream(head).codec != kNone; }

bool WalkOggHeaders(StreamFile* file, const FormatSpan& span,
                    OggPacket* comment, OggHeaders* out) {
  Stream stream = FirstStream(span.head);
  if (stream.codec == kNone) return false;
  out->serial = stream.serial;
  out->rate = stream.rate;
  out->pre_skip = stream.pre_skip;
  out->comment_magic = kCommentMagics[stream.codec];
  out->comment_skip = kCommentSkips[stream.codec];

  // Each page is read by its header alone; the first is already in the
  // bytes read.
  uint64_t packet = 0;
  uint64_t at = span.start;
  for (int i = 0; i < kMaxHeaderPages && !out->headers_whole; ++i) {
    std::string bytes;
    std::string_view header;
    uint64_t in_head = at - span.start;
    if (in_head < span.head.size() &&
        (span.head.size() - in_head >= kMaxPageHeader ||
         span.start + span.head.size() == file->Size())) {
      header = span.head.substr(static_cast<size_t>(in_head));
    } else {
      if (at >= span.end) break;
      bytes = ReadBytes(file, at, kMaxPageHeader);
      header = bytes;
    }
    Page page;
    if (!PageHeaderAt(header, 0, &page)) break;
    uint64_t body = at + page.header_size;
    if (body > span.end || span.end - body < page.body_size) break;
    at = body + page.body_size;
    // Pages of another stream multiplexed with this one.
    if (page.serial != stream.serial) continue;
    for (size_t s = 0; s < page.segments; ++s) {
      if (packet == 1) comment->Add(body, page.lacing[s]);
      body += page.lacing[s];
      if (page.lacing[s] == kWholeSegment) continue;
      if (packet == 1) out->comment_whole = true;
      if (++packet == stream.header_packets) out->headers_whole = true;
    }
  }
  out->audio_at = at;
  return true;
}

bool ReadOgg(StreamFile* file, const FormatSpan& span, FormatFigures* out) {
  OggPacket comment(file);
  OggHeaders headers;
  WalkOggHeaders(file, span, &comment, &headers);
  if (headers.comment_whole) {
    ReadVorbisComment(&comment, headers.comment_magic, headers.comment_skip,
                      &out->title, &out->artist);
  }
  LastPage last;
  if (!headers.headers_whole ||
      !FindLastPage(file, span, headers.serial, &last))
    return true;
  out->frequency = headers.rate;
  out->duration =
      last.granule > headers.pre_skip ? last.granule - headers.pre_skip : 0;
  out->time_scale = headers.rate;
  // The audio that the length covers: a last page among the header pages
  // (a stream of no audio) leaves none.
  out->audio_bytes =
      last.end > headers.audio_at ? last.end - headers.audio_at : 0;
  return true;
}
