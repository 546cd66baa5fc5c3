// SPDX-License-Identifier: MIT
#include "peer/text_template.h"

#include <charconv>
#include <cstdint>

#include "text/cut_to_chars.h"
#include "text/message_line.h"
#include "text/utf8.h"

namespace {

using Field = TextTemplate::Field;
using Piece = TextTemplate::Piece;

// Parses a template into a tree of text, field and group pieces, and renders that tree against a
// report's fields. Parse runs the whole source through Parser and stores the pieces only on
// success, so a failed parse leaves the earlier ones in place. Parser's methods share one cursor,
// at_ in bytes and place_ in characters, so when the call for a group returns, the outer one goes
// on just past the closing bracket. While rendering, an empty field drops the group directly
// around it.
struct FieldName {
  std::string_view name;
  Field field;
};
constexpr FieldName kFieldNames[] = {
    {"title", Field::kTitle},         {"artist", Field::kArtist},
    {"kbps", Field::kKbps},           {"hz", Field::kHz},
    {"seconds", Field::kSeconds},     {"duration", Field::kDuration},
    {"path", Field::kPath},           {"file", Field::kFile},
    {"form", Field::kForm},           {"line", Field::kLine},
    {"album", Field::kAlbum},         {"player", Field::kPlayer},
    {"status", Field::kStatus},       {"position", Field::kPosition},
    {"remaining", Field::kRemaining}, {"cover", Field::kCover},
};

// Turns a figure of 0 into an empty text, so that an unknown bitrate hides its group instead of
// showing as 0.
std::string Known(const std::string& figure) {
  return IsKnownFigure(figure) ? figure : std::string();
}

std::string FieldText(const ReportFields& f, Field field) {
  switch (field) {
    case Field::kTitle:
      return f.title;
    case Field::kArtist:
      return f.artist;
    case Field::kKbps:
      return Known(f.kbps);
    case Field::kHz:
      return Known(f.hz);
    case Field::kSeconds:
      return Known(f.seconds);
    case Field::kDuration:
      // Known comes first, so that a length of 0 gives nothing rather than "0:00".
      return DurationText(Known(f.seconds));
    case Field::kPath:
      return f.path;
    case Field::kFile:
      return f.file;
    case Field::kForm:
      return f.form;
    case Field::kLine:
      return f.line;
    case Field::kAlbum:
      return f.album;
    case Field::kPlayer:
      return f.player;
    case Field::kStatus:
      return f.status;
    // 0:00 is a position like any other.
    case Field::kPosition:
      return DurationText(f.position);
    case Field::kRemaining:
      return DurationText(f.remaining);
    case Field::kCover:
      return f.cover;
  }
  return {};
}

std::string At(size_t place) {
  return " at character " + std::to_string(place);
}

// Reads the template one character at a time, keeping count of the
// characters for the messages.
class Parser {
 public:
  explicit Parser(std::string_view source) : source_(source) {}

  // Reads pieces up to the end, or up to the "]" that closes a group opened
  // at character `group_place` (0 at the top).
  bool Pieces(size_t group_place, std::vector<Piece>* out, std::string* err) {
    std::string text;
    auto flush_text = [&] {
      if (text.empty()) return;
      out->push_back({Piece::Kind::kText, std::move(text), {}, {}});
      // A moved-from string holds an unspecified value, so it is emptied before it collects more
      // text.
      text.clear();
    };
    while (at_ < source_.size()) {
      size_t place = place_;
      char32_t c;
      if (!Next(&c, err)) return false;
      // Tested before the single brackets, so that "{{title}}" gives the text "{title}" and not a
      // field. For the same reason "]]" never closes two groups: nested groups need something
      // between their closing brackets.
      bool doubled = (c == '{' || c == '}' || c == '[' || c == ']') &&
                     at_ < source_.size() && source_[at_] == char(c);
      if (doubled) {
        Next(&c, err);
        AppendUtf8(c, &text);
      } else if (c == '{') {
        flush_text();
        Piece piece{Piece::Kind::kField, {}, {}, {}};
        if (!FieldAt(place, &piece.field, err)) return false;
        out->push_back(std::move(piece));
      } else if (c == '[') {
        flush_text();
        Piece piece{Piece::Kind::kGroup, {}, {}, {}};
        // The inner call consumes the closing bracket itself. Places count from 1, so a group's
        // place is never mistaken for the 0 that means the top level.
        if (!Pieces(place, &piece.inside, err)) return false;
        out->push_back(std::move(piece));
      } else if (c == ']') {
        if (group_place == 0) {
          *err = "\"]\"" + At(place) +
                 " closes no group (\"]]\" stands for the character)";
          return false;
        }
        flush_text();
        return true;
      } else if (c == '}') {
        *err = "\"}\"" + At(place) +
               " closes no field (\"}}\" stands for the character)";
        return false;
      } else {
        AppendUtf8(c, &text);
      }
    }
    if (group_place != 0) {
      *err = "the group opened" + At(group_place) + " is not closed";
      return false;
    }
    flush_text();
    return true;
  }

 private:
  // The name after a "{" at character `place`, up to its "}".
  bool FieldAt(size_t place, Field* field, std::string* err) {
    // The first "}" ends the name, with no doubling inside a field: in "{title}}" the second brace
    // goes back to Pieces as a stray one.
    size_t end = source_.find('}', at_);
    if (end == std::string_view::npos) {
      *err = "the field opened" + At(place) + " is not closed";
      return false;
    }
    std::string_view name = source_.substr(at_, end - at_);
    for (const FieldName& known : kFieldNames) {
      if (known.name == name) {
        *field = known.field;
        // Steps through Next rather than setting at_, so that place_ stays right for later
        // messages. The brace sits at `end`, hence the <=, which leaves the cursor just past it.
        while (at_ <= end) {
          char32_t c;
          Next(&c, err);
        }
        return true;
      }
    }
    *err = "unknown field {" + MessageLineText(name) + "}" + At(place);
    return false;
  }

  // The character at at_, which must be one the text may show.
  bool Next(char32_t* c, std::string* err) {
    size_t n = DecodeUtf8(source_, at_, c);
    if (n == 0 || IsSurrogate(*c)) {
      *err = "a byte that is not UTF-8" + At(place_);
      return false;
    }
    if (BreaksLine(*c)) {
      *err = "a control character" + At(place_);
      return false;
    }
    // The cursor moves only once the character is accepted, so a message above names the place of
    // the bad character itself.
    at_ += n;
    ++place_;
    return true;
  }

  std::string_view source_;
  size_t at_ = 0;     // in bytes
  size_t place_ = 1;  // in characters, from 1
};

// Appends the pieces' text to *out; false when a field among them (not in
// a group of their own) is empty.
bool RenderPieces(const std::vector<Piece>& pieces, const ReportFields& fields,
                  std::string* out) {
  // An empty field does not stop the loop; the caller decides what to do with the text. Render
  // ignores the result, so at the top level "{title} - {artist}" without an artist still gives
  // "Song - ".
  bool all_there = true;
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Piece::Kind::kText:
        *out += piece.text;
        break;
      case Piece::Kind::kField: {
        std::string text = FieldText(fields, piece.field);
        if (text.empty()) all_there = false;
        *out += text;
        break;
      }
      case Piece::Kind::kGroup: {
        std::string group;
        // A dropped inner group leaves all_there alone, so the outer one survives: "[{artist}[
        // ({album})]: ]{title}" without an album gives "Ann: Song".
        if (RenderPieces(piece.inside, fields, &group)) *out += group;
        break;
      }
    }
  }
  return all_there;
}

}  // namespace

bool TextTemplate::Parse(std::string_view source, std::string* err) {
  std::vector<Piece> pieces;
  Parser parser(source);
  if (!parser.Pieces(0, &pieces, err)) return false;
  pieces_ = std::move(pieces);
  return true;
}

std::string TextTemplate::Render(const ReportFields& fields,
                                 size_t max_chars) const {
  std::string text;
  RenderPieces(pieces_, fields, &text);
  return CutToChars(text, max_chars);
}

bool TextTemplate::UsesPosition() const {
  // A lambda cannot name itself in its own body, so it is handed itself to go down into nested
  // groups.
  auto uses = [](const auto& self, const std::vector<Piece>& pieces) -> bool {
    for (const Piece& piece : pieces)
      if ((piece.kind == Piece::Kind::kField &&
           (piece.field == Field::kPosition ||
            piece.field == Field::kRemaining)) ||
          (piece.kind == Piece::Kind::kGroup && self(self, piece.inside)))
        return true;
    return false;
  };
  return uses(uses, pieces_);
}

std::string DurationText(std::string_view seconds) {
  uint64_t s = 0;
  auto [end, ec] =
      std::from_chars(seconds.data(), seconds.data() + seconds.size(), s);
  // from_chars stops at the first non-digit, so the end is compared too: "12x" gives an empty
  // text, as does a number too large for 64 bits.
  if (seconds.empty() || ec != std::errc() ||
      end != seconds.data() + seconds.size())
    return {};
  auto two = [](uint64_t n) {
    return std::string(n < 10 ? "0" : "") + std::to_string(n);
  };
  // Minutes are padded only after an hour: 250 gives "4:10", while 3725 gives h = 1, m = 62 % 60 =
  // 2 and "1:02:05".
  uint64_t h = s / 3600, m = s / 60 % 60;
  if (h == 0) return std::to_string(m) + ":" + two(s % 60);
  return std::to_string(h) + ":" + two(m) + ":" + two(s % 60);
}
