// SPDX-License-Identifier: MIT
#include "peer/cover_file.h"

#include "analysis/picture_file.h"
#include "analysis/stream_file.h"
#include "peer/status_file.h"
#include "text/message_line.h"

namespace {

// The first bytes of each kind of picture, and where they stand; WebP is a
// RIFF file whose form type is "WEBP".
struct Magic {
  size_t at;
  std::string_view bytes;
};
// A kind matches when both marks do. A `second` left as {} is an empty mark at 0, which matches
// any head, so JPEG, PNG and GIF are decided by `first` alone.
struct PictureMagic {
  Magic first;
  Magic second;
  std::string_view type;
};
// Each mark becomes a string_view that ends at the first zero byte, so a mark holding one would
// need its length given.
constexpr PictureMagic kPictureMagics[] = {
    {{0, "\xFF\xD8\xFF"}, {}, "image/jpeg"},
    {{0, "\x89PNG\r\n\x1A\n"}, {}, "image/png"},
    {{0, "GIF87a"}, {}, "image/gif"},
    {{0, "GIF89a"}, {}, "image/gif"},
    {{0, "RIFF"}, {8, "WEBP"}, "image/webp"},
};

// The size test guards substr, which throws when it starts past the end: for "RIFFab", 6 bytes,
// the mark at 8 gives false. A head of 10 bytes yields 2 bytes there, which do not equal "WEBP".
bool HasMagic(std::string_view head, const Magic& m) {
  return head.size() >= m.at && head.substr(m.at, m.bytes.size()) == m.bytes;
}

// The idle cover: one transparent pixel in RGBA.
constexpr char kTransparentPixel[] =
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52"
    "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1F\x15\xC4"
    "\x89\x00\x00\x00\x0B\x49\x44\x41\x54\x78\xDA\x63\x60\x00\x02\x00"
    "\x00\x05\x00\x01\xE9\xFA\xDC\xD8\x00\x00\x00\x00\x49\x45\x4E\x44"
    "\xAE\x42\x60\x82";

}  // namespace

// The length is given because the picture holds zero bytes, at the first of which a plain
// conversion would stop; the -1 leaves out the literal's closing zero.
const std::string_view kIdleCover(kTransparentPixel,
                                  sizeof kTransparentPixel - 1);

std::string_view PictureType(std::string_view head) {
  for (const PictureMagic& m : kPictureMagics)
    if (HasMagic(head, m.first) && HasMagic(head, m.second)) return m.type;
  return {};
}

bool IsPictureHead(std::string_view head) { return !PictureType(head).empty(); }

// Each call has a CoverWriter of its own, whose destructor removes the file beside the cover
// unless Commit put it in place. So a result other than kWritten leaves the cover as it was, and
// the next source starts from nothing.
template <typename Source>
CoverFile::Outcome CoverFile::Try(std::string_view what, Source source,
                                  std::string* note, std::string* err) {
  CoverWriter writer(path_);
  if (!writer.Open(err)) return Outcome::kFailed;
  std::string why;
  bool copied = source(&writer, &why);
  // A failed write is asked for before anything else: on a full disk the next source would fare no
  // better, so it is kFailed and not kNone.
  if (writer.Failed(err)) return Outcome::kFailed;
  // Asked after the copy, which may have taken seconds, and right before Commit, so that a late
  // picture does not replace a newer wish.
  if (copied && wanted_ && !wanted_()) return Outcome::kStale;
  if (copied && writer.Commit(&why)) return Outcome::kWritten;
  // Commit can fail in two ways: the flush or rename went wrong, which is a failure, or the bytes
  // are no picture, which goes on below as a refusal.
  if (writer.Failed(err)) return Outcome::kFailed;
  if (!writer.Refusal().empty()) why = writer.Refusal();
  // The first note stays: if the track's own picture is too large and the one beside it is
  // damaged, the log names the former.
  if (note->empty() && !why.empty()) *note = std::string(what) + ": " + why;
  return Outcome::kNone;
}

// ShowIdle falls back to the built-in pixel when the named file is refused, and returns true. Here
// the note it leaves turns that into an error, so a wrong --idle-cover shows at the start.
bool CoverFile::Start(std::string* err) {
  std::string note;
  if (!MakeFolderFor(path_, err) || !ShowIdle(&note, err)) return false;
  if (note.empty()) return true;
  *err = "cannot take " + note;
  return false;
}

// Tries the sources in turn for as long as the outcome is kNone; kWritten, kFailed and kStale each
// end the search.
bool CoverFile::ShowTrack(const CoverSources& sources, std::string* note,
                          std::string* err) {
  note->clear();
  const std::string& track = sources.track;
  Outcome o = Outcome::kNone;
  if (!track.empty()) {
    auto own = [&](PictureSink* sink, std::string* why) {
      StreamFile file;
      std::string unused;
      // A track that cannot be opened leaves *why empty, so it counts as having no picture and
      // puts no note in the log.
      return file.Open(track, &unused) && ReadPicture(&file, sink, why);
    };
    auto beside = [&](PictureSink* sink, std::string* why) {
      return ReadFolderPicture(track, sink, why);
    };
    std::string name = MessageLineText(track);
    o = Try("the picture in " + name, own, note, err);
    if (o == Outcome::kNone)
      o = Try("the picture beside " + name, beside, note, err);
  }
  if (o == Outcome::kNone && !sources.art.empty()) {
    auto art = [&](PictureSink* sink, std::string* why) {
      return ReadPictureFile(sources.art, sink, why);
    };
    o = Try("the player's picture " + MessageLineText(sources.art), art, note,
            err);
  }
  if (o == Outcome::kNone && sources.remote)
    o = Try("the player's picture", sources.remote, note, err);
  // Not an error, and idle_ is left alone, because the file still holds what it held before.
  if (o == Outcome::kStale) return true;
  if (o == Outcome::kWritten) idle_ = false;
  if (o != Outcome::kNone) return o == Outcome::kWritten;
  // A note on the track's picture says more than one on the idle cover.
  std::string idle_note;
  return ShowIdle(note->empty() ? note : &idle_note, err);
}

bool CoverFile::ShowIdle(std::string* note, std::string* err) {
  if (!idle_path_.empty()) {
    auto file = [&](PictureSink* sink, std::string* why) {
      return ReadPictureFile(idle_path_, sink, why);
    };
    Outcome o =
        Try("the idle cover " + MessageLineText(idle_path_), file, note, err);
    if (o == Outcome::kWritten) idle_ = true;
    // A stale idle cover also ends here with true; only kNone goes on to the built-in one.
    if (o != Outcome::kNone) return o != Outcome::kFailed;
  }
  auto built_in = [](PictureSink* sink, std::string*) {
    return sink->Take(kIdleCover);
  };
  Outcome o = Try("the idle cover", built_in, note, err);
  if (o == Outcome::kWritten) idle_ = true;
  return o != Outcome::kFailed;
}
