// SPDX-License-Identifier: MIT
#include "analysis/mp4_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "analysis/aac_config.h"
#include "analysis/byte_order.h"
#include "analysis/flac_reader.h"

namespace {

// A box: a 32-bit size (1: a 64-bit size follows the type; 0: the box runs
// to the end of the file), a four-letter type, the payload.
constexpr size_t kBoxHeaderSize = 8;
constexpr size_t kLargeBoxHeaderSize = 16;

constexpr uint32_t kMoov = BoxType("moov"), kMdat = BoxType("mdat"),
                   kMvhd = BoxType("mvhd"), kTrak = BoxType("trak"),
                   kMdia = BoxType("mdia"), kMdhd = BoxType("mdhd"),
                   kHdlr = BoxType("hdlr"), kMinf = BoxType("minf"),
                   kStbl = BoxType("stbl"), kStsd = BoxType("stsd"),
                   kUdta = BoxType("udta"), kMeta = BoxType("meta"),
                   kIlst = BoxType("ilst"), kData = BoxType("data"),
                   kSoun = BoxType("soun"), kMp4a = BoxType("mp4a"),
                   kEsds = BoxType("esds"), kWave = BoxType("wave"),
                   kAlac = BoxType("alac"), kFlac = BoxType("fLaC"),
                   kDfla = BoxType("dfLa"), kOpus = BoxType("Opus"),
                   kName = BoxType("\xA9nam"),
                   kArtist = BoxType(
                       "\xA9"
                       "ART");

// A walk over a damaged file ends here; real files need about 30 reads.
constexpr int kMaxReads = 256;
// The most of a payload that is read.
constexpr size_t kMaxPayload = 4096;

struct Box {
  uint32_t type;
  uint64_t payload;  // where it starts in the file
  uint64_t end;
};

enum class Next { kBox, kEnd, kFault };

// The walk's reads, under one budget.
class Walker {
 public:
  explicit Walker(StreamFile* file) : file_(file) {}

  std::string Read(uint64_t at, uint64_t n) {
    if (reads_left_ == 0) return std::string();
    --reads_left_;
    return ReadBytes(file_, at,
                     static_cast<size_t>(std::min<uint64_t>(n, kMaxPayload)));
  }

  // The box at `at` of a parent that ends at `end`. A box that runs past
  // its parent ends the parent's walk, as does one whose header is not
  // there; a size smaller than the header would loop. Only at the top
  // level may a size of 0 run to the end.
  Next At(uint64_t at, uint64_t end, bool top, Box* box) {
    if (at >= end || end - at < kBoxHeaderSize) return Next::kEnd;
    std::string h = Read(at, kLargeBoxHeaderSize);
    if (h.size() < kBoxHeaderSize) return Next::kEnd;
    const uint8_t* p = Data(h);
    box->type = Be32(p + 4);
    uint64_t size = Be32(p);
    uint64_t header = kBoxHeaderSize;
    if (size == 1) {
      if (h.size() < kLargeBoxHeaderSize) return Next::kEnd;
      size = Be64(p + 8);
      header = kLargeBoxHeaderSize;
    } else if (size == 0) {
      if (!top) return Next::kFault;
      size = end - at;
    }
    if (size < header) return Next::kFault;
    box->payload = at + header;
    box->end = size > end - at ? end : at + size;
    if (size > end - at) return top ? TopPastEnd(box) : Next::kEnd;
    return Next::kBox;
  }

 private:
  // An mdat cut by the end of the file counts to there; a moov so cut is
  // metadata cut.
  static Next TopPastEnd(const Box* box) {
    if (box->type == kMdat) return Next::kBox;
    return box->type == kMoov ? Next::kFault : Next::kEnd;
  }

  StreamFile* file_;
  int reads_left_ = kMaxReads;
};

// Calls `f(box)` for each box in [from, to); false on a fault, in the walk
// or in `f`.
template <typename F>
bool Children(Walker* w, uint64_t from, uint64_t to, F f) {
  for (uint64_t at = from;;) {
    Box box;
    Next next = w->At(at, to, false, &box);
    if (next == Next::kFault) return false;
    if (next == Next::kEnd) return true;
    if (!f(box)) return false;
    at = box.end;
  }
}

// mvhd and mdhd: version, flags, then two times, the time scale and the
// duration, 32-bit in version 0 and 64-bit (but the scale) in version 1.
constexpr size_t kTimingSize = 32;
struct Timing {
  uint64_t scale = 0;
  uint64_t duration = 0;
};
Timing ReadTiming(std::string_view payload) {
  Timing t;
  const uint8_t* p = Data(payload);
  if (payload.size() >= kTimingSize && p[0] == 1) {
    t.scale = Be32(p + 20);
    t.duration = Be64(p + 24);
    if (t.duration == ~uint64_t{0}) t.duration = 0;  // not known
  } else if (payload.size() >= 20 && p[0] == 0) {
    t.scale = Be32(p + 12);
    t.duration = Be32(p + 16);
    if (t.duration == 0xFFFFFFFFu) t.duration = 0;
  }
  return t;
}

// The first box `type` among the boxes in `bytes` from `from`, payload
// only; empty when there is none.
std::string_view Child(std::string_view bytes, size_t from, uint32_t type) {
  while (from <= bytes.size() && bytes.size() - from >= kBoxHeaderSize) {
    const uint8_t* p = Data(bytes) + from;
    uint64_t size = Be32(p);
    if (size < kBoxHeaderSize || size > bytes.size() - from) break;
    if (Be32(p + 4) == type)
      return bytes.substr(from + kBoxHeaderSize,
                          static_cast<size_t>(size) - kBoxHeaderSize);
    from += static_cast<size_t>(size);
  }
  return std::string_view();
}

// The sound sample entry: the box header, 6 reserved bytes, the data
// reference index, then the version, and the rate as 16.16 at 32. Its
// boxes follow at 36; QuickTime's version 1 adds 16 bytes and version 2 36,
// with the rate as a 64-bit float at 40.
constexpr size_t kEntryVersionAt = 16;
constexpr size_t kEntryRateAt = 32;
constexpr size_t kEntryFloatRateAt = 40;
constexpr size_t kEntryBoxesAt[3] = {36, 52, 72};

uint32_t EntryRate(std::string_view entry, uint64_t time_scale) {
  if (entry.size() < kEntryBoxesAt[0]) return 0;
  const uint8_t* p = Data(entry);
  uint32_t type = Be32(p + 4);
  uint32_t version = Be16(p + kEntryVersionAt);
  size_t boxes = kEntryBoxesAt[version < 3 ? version : 0];

  uint32_t rate = 0;
  if (type == kMp4a) {
    std::string_view esds = Child(entry, boxes, kEsds);
    // QuickTime keeps it inside a wave box.
    if (esds.empty() && boxes <= entry.size()) {
      std::string_view wave = Child(entry, boxes, kWave);
      esds = Child(wave, 0, kEsds);
    }
    std::string_view config = AudioConfig(esds);
    if (!config.empty()) rate = AacRate(config);
  } else if (type == kAlac) {
    // Version and flags, then ALACSpecificConfig, its rate at 20.
    std::string_view alac = Child(entry, boxes, kAlac);
    if (alac.size() >= 28) rate = Be32(Data(alac) + 24);
  } else if (type == kFlac) {
    // Version and flags, then the STREAMINFO block, header and body.
    std::string_view dfla = Child(entry, boxes, kDfla);
    if (dfla.size() >= 8 + kStreamInfoSize)
      rate = ReadStreamInfo(Data(dfla) + 8).rate;
  } else if (type == kOpus) {
    rate = kOpusRate;
  }
  if (rate != 0) return rate;
  if (version == 2 && entry.size() >= kEntryFloatRateAt + 8) {
    uint64_t bits = Be64(p + kEntryFloatRateAt);
    double f;
    std::memcpy(&f, &bits, sizeof f);
    if (f >= 1 && f < 2147483648.0) return static_cast<uint32_t>(f);
    return 0;
  }
  // Rates past 65535 do not fit; writers put 0 there, or the top.
  uint32_t fixed = Be32(p + kEntryRateAt) >> 16;
  if (fixed != 0 && fixed != 0xFFFF) return fixed;
  return time_scale <= 0xFFFFFFFFu ? static_cast<uint32_t>(time_scale) : 0;
}

// What is learnt of the boxes.
struct Movie {
  Timing movie;
  Timing track;
  uint32_t rate = 0;
  bool has_track = false;
  bool has_movie = false;
  uint64_t mdat = 0;
};

// A trak: its mdia's handler, its mdhd and its first sample entry. Only
// a sound track counts.
bool ReadTrak(Walker* w, const Box& trak, Movie* m) {
  bool sound = false, other = false;
  Timing timing;
  std::string entry;
  auto stbl = [&](const Box& b) {
    if (b.type == kStsd && entry.empty()) {
      // Version and flags, the entry count, then the first entry.
      std::string stsd = w->Read(
          b.payload, std::min<uint64_t>(b.end - b.payload, kMaxPayload));
      if (stsd.size() > 8) entry = stsd.substr(8);
    }
    return true;
  };
  auto minf = [&](const Box& b) {
    return b.type != kStbl || Children(w, b.payload, b.end, stbl);
  };
  auto mdia = [&](const Box& b) {
    if (other) return true;
    if (b.type == kMdhd) {
      timing = ReadTiming(w->Read(b.payload, kTimingSize));
    } else if (b.type == kHdlr) {
      std::string h = w->Read(b.payload, 12);
      sound = h.size() == 12 && Be32(Data(h) + 8) == kSoun;
      other = !sound;
    } else if (b.type == kMinf) {
      return Children(w, b.payload, b.end, minf);
    }
    return true;
  };
  bool ok = Children(w, trak.payload, trak.end, [&](const Box& b) {
    return b.type != kMdia || Children(w, b.payload, b.end, mdia);
  });
  if (!ok) return false;
  if (sound && !entry.empty()) {
    m->has_track = true;
    m->track = timing;
    m->rate = EntryRate(entry, timing.scale);
  }
  return true;
}

// The text of an ilst item's data box: type 1 is UTF-8, 2 UTF-16BE; any
// other type gives none.
TagText ItemText(std::string_view item) {
  std::string_view data = Child(item, 0, kData);
  if (data.size() < 8) return TagText();
  uint32_t type = Be32(Data(data)) & 0xFFFFFF;
  std::string_view value = data.substr(8);  // after the type and the locale
  if (type == 1) return TextFromUtf8(value);
  if (type == 2) return TextFromUtf16Be(value);
  return TagText();
}

// moov/udta/meta/ilst: the first ©nam and the first ©ART.
bool ReadUdta(Walker* w, const Box& udta, FormatFigures* out) {
  bool seen_name = false, seen_artist = false;
  auto ilst = [&](const Box& b) {
    bool* seen = b.type == kName     ? &seen_name
                 : b.type == kArtist ? &seen_artist
                                     : nullptr;
    if (seen == nullptr || *seen) return true;
    *seen = true;
    TagText text = ItemText(w->Read(b.payload, b.end - b.payload));
    (b.type == kName ? out->title : out->artist) = text;
    return true;
  };
  auto meta = [&](const Box& b) {
    return b.type != kIlst || Children(w, b.payload, b.end, ilst);
  };
  return Children(w, udta.payload, udta.end, [&](const Box& b) {
    if (b.type != kMeta) return true;
    // A full box, but QuickTime writes it without version and flags: its
    // first bytes are then the size and type of a hdlr box.
    std::string first = w->Read(b.payload, 8);
    uint64_t boxes = b.payload + 4;
    if (first.size() == 8 && Be32(Data(first) + 4) == kHdlr) boxes = b.payload;
    return Children(w, boxes, b.end, meta);
  });
}

bool ReadMoov(Walker* w, const Box& moov, Movie* m, FormatFigures* out) {
  return Children(w, moov.payload, moov.end, [&](const Box& b) {
    if (b.type == kMvhd) {
      m->movie = ReadTiming(w->Read(b.payload, kTimingSize));
      m->has_movie = true;
    } else if (b.type == kTrak && !m->has_track) {
      return ReadTrak(w, b, m);
    } else if (b.type == kUdta) {
      // A fault here loses the texts only.
      if (!ReadUdta(w, b, out)) out->title = out->artist = TagText();
    }
    return true;
  });
}

}  // namespace

bool IsMp4(std::string_view head, uint64_t size) {
  if (head.size() < kBoxHeaderSize || head.substr(4, 4) != "ftyp") return false;
  uint64_t box = Be32(Data(head));
  return box >= kBoxHeaderSize && box <= size;
}

bool ReadMp4(StreamFile* file, const FormatSpan& span, FormatFigures* out) {
  Walker w(file);
  Movie m;
  bool moov = false;
  for (uint64_t at = span.start;;) {
    Box box{};
    Next next = w.At(at, span.end, true, &box);
    if (next == Next::kFault) return moov || box.type == kMoov;
    if (next == Next::kEnd) break;
    if (box.type == kMdat) {
      m.mdat += box.end - box.payload;
    } else if (box.type == kMoov && !moov) {
      moov = true;
      if (!ReadMoov(&w, box, &m, out)) return true;
    }
    at = box.end;
  }
  if (!moov) return false;
  if (!m.has_track) return true;
  Timing t = m.track.duration != 0 ? m.track : m.movie;
  out->frequency = m.rate;
  out->duration = t.duration;
  out->time_scale = t.scale;
  out->audio_bytes = m.mdat;
  return true;
}
