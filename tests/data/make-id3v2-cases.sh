#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the ID3v2 cases into DIR: for each, a file of ID3v2 tags written
# byte by byte in front of AUDIO (tests/data/cbr-stereo.mp3: 32 kbit/s,
# 44100 Hz, 3 s) and a line of DIR/cases:
#
#   NAME <tab> what the Linux peer gets after "//Mp3.Msg " <tab> the same
#   for the Windows peer in Windows-1252, where it is not the first
#   converted
#
# "{}" stands for the path. Each expected text is the one written into the
# file, so the table says what the tags hold, not what a reader makes of
# them. Used by the Linux end-to-end test and by end_to_end-win32.sh.
#
#   make-id3v2-cases.sh DIR AUDIO
set -euo pipefail
dir=$1 audio=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$dir/cases"

# The octal escapes of a number's bytes: big-endian in 3 or 4 bytes, or
# syncsafe (7 bits a byte) in 4.
be() {
  local n=$1 count=$2 i out=''
  for ((i = count - 1; i >= 0; --i)); do
    out+=$(printf '\\%03o' $((n >> (8 * i) & 255)))
  done
  printf '%s' "$out"
}
syncsafe() {
  local n=$1
  printf '\\%03o\\%03o\\%03o\\%03o' $((n >> 21 & 127)) $((n >> 14 & 127)) \
    $((n >> 7 & 127)) $((n & 127))
}

# frame VERSION ID FORMAT-FLAGS BODY...: a frame of a v2.VERSION tag whose
# body is the printf format BODY (octal escapes allowed), and whose second
# flag byte is the octal FORMAT-FLAGS; ID may hold escapes too. SIZE=N set
# in the environment declares another size than the body's.
frame() {
  local version=$1 id=$2 flags=$3
  shift 3
  # shellcheck disable=SC2059 # the format is the point: it holds escapes
  printf "$@" >"$work/body"
  local size=${SIZE:-$(wc -c <"$work/body")}
  # shellcheck disable=SC2059
  case $version in
    2) printf "$id$(be "$size" 3)" ;;
    3) printf "$id$(be "$size" 4)\\000\\$flags" ;;
    4) printf "$id$(syncsafe "$size")\\000\\$flags" ;;
  esac
  cat "$work/body"
}

# A frame of N zero bytes, which stands for a picture.
big() {
  local version=$1 id=$2 n=$3
  SIZE=$n frame "$version" "$id" 000 ''
  head -c "$n" /dev/zero
}

# tag VERSION FLAGS < FRAMES: an ID3v2.VERSION tag with the octal FLAGS
# around the frames on standard input and 64 bytes of padding. SIZE=N
# declares another size.
tag() {
  cat >"$work/frames"
  head -c 64 /dev/zero >>"$work/frames"
  local size=${SIZE:-$(wc -c <"$work/frames")}
  # shellcheck disable=SC2059
  printf "ID3\\00$1\\000\\$2$(syncsafe "$size")"
  cat "$work/frames"
}

# add NAME LINUX [WINDOWS] < TAGS: the file NAME, the tags from standard
# input then the audio, and its line of the table.
add() {
  { cat; cat "$audio"; } >"$dir/$1"
  printf '%s\t%s\t%s\n' "$1" "$2" "${3:-}" >>"$dir/cases"
}

# id3v1 TITLE ARTIST: a 128-byte ID3v1 tag.
id3v1() { printf 'TAG%-30s%-30s%-30s%-4s%-30s\021' "$1" "$2" '' '' ''; }

pair() { frame "$1" "$2" 000 '\000Song' && frame "$1" "$3" 000 '\000Band'; }
ok='id3;Song;Band;32;44100;3'
none='file;{};32;44100;3'

pair 2 TT2 TP1 | tag 2 000 | add v22.mp3 "$ok"
pair 3 TIT2 TPE1 | tag 3 000 | add v23.mp3 "$ok"
pair 4 TIT2 TPE1 | tag 4 000 | add v24.mp3 "$ok"
# iTunes 12.1's v2.2 names, padded with a NUL, in v2.3 and v2.4 tags.
pair 3 'TT2\000' 'TP1\000' | tag 3 000 | add v22-names-in-v23.mp3 "$ok"
pair 4 'TT2\000' 'TP1\000' | tag 4 000 | add v22-names-in-v24.mp3 "$ok"

# Encoding 0 is Windows-1252: e acute 0xE9, the euro 0x80, curly quotes
# 0x93 and 0x94, and an undefined byte 0x81, which Windows passes on as the
# C1 control of that value and the filter turns into '?'. A frame named
# "Date" and one of size 0 are passed over.
{
  frame 3 Date 000 '\0002024'
  frame 3 TXXX 000 ''
  frame 3 TIT2 000 '\000Caf\351 \200'
  frame 3 TPE1 000 '\000\223Band\224\201'
} | tag 3 000 | add cp1252.mp3 \
  "id3;Caf$(printf '\303\251 \342\202\254');$(printf '\342\200\234Band\342\200\235')?;32;44100;3" \
  "id3;Caf$(printf '\351 \200');$(printf '\223Band\224')?;32;44100;3"

# Encoding 1: UTF-16 after a BOM, little- or big-endian, or without one,
# which is read as little-endian; with and without the terminating NUL.
{
  frame 3 TIT2 000 '\001\377\376G\000r\000\374\000\337\000e\000\000\000'
  frame 3 TPE1 000 '\001\376\377\000B\000a\000n\000d'
} | tag 3 000 | add utf16-boms.mp3 \
  "id3;Gr$(printf '\303\274\303\237')e;Band;32;44100;3"
{
  frame 3 TIT2 000 '\001S\000o\000n\000g\000'
  frame 3 TPE1 000 '\001B\000a\000n\000d\000'
} | tag 3 000 | add utf16-no-bom.mp3 "$ok"
# A surrogate pair (U+1D11E, the G clef), a lone surrogate, and an odd byte
# count, whose last byte is dropped.
{
  frame 3 TIT2 000 '\001\377\376\064\330\036\335 \000S\000o\000n\000g\000'
  frame 3 TPE1 000 '\001\377\376B\000\000\330a\000n\000d\000!'
} | tag 3 000 | add utf16-surrogates.mp3 \
  "id3;$(printf '\360\235\204\236') Song;B$(printf '\357\277\275')and;32;44100;3" \
  'id3;? Song;B?and;32;44100;3'
# Encoding 2, UTF-16 big-endian without a BOM; encoding 3, UTF-8, where a
# byte that starts no well-formed sequence is U+FFFD. A v2.4 text holds
# several values apart by NULs, and the first is taken.
{
  frame 4 TIT2 000 '\002\000S\000o\000n\000g'
  frame 4 TPE1 000 '\003Band\000Other Band'
} | tag 4 000 | add utf16be-and-multi-value.mp3 "$ok"
{
  frame 4 TIT2 000 '\003Caf\303\251 \351t\303\251'
  frame 4 TPE1 000 '\003\316\221\316\262\316\263'
} | tag 4 000 | add utf8.mp3 \
  "id3;Caf$(printf '\303\251 \357\277\275t\303\251;\316\221\316\262\316\263');32;44100;3" \
  "id3;Caf$(printf '\351 ?t\351');???;32;44100;3"
# An encoding that is none of the four gives no text.
{
  frame 3 TIT2 000 '\004Song'
  frame 3 TPE1 000 '\000Band'
} | tag 3 000 | add unknown-encoding.mp3 "$none"

# Unsynchronisation puts a 00 behind each FF of the tag (here the y with
# diaeresis, 0xFF in Windows-1252) that precedes 00 or a byte of 0xE0 and
# up. A v2.3 tag's frame sizes count the bytes without those 00s; a v2.4
# frame's count them.
{
  SIZE=7 frame 3 TIT2 000 '\000Song\377\000\000'
  SIZE=7 frame 3 TPE1 000 '\000Band\377\000\000'
} | tag 3 200 | add unsync-v23-tag.mp3 \
  "id3;Song$(printf '\303\277');Band$(printf '\303\277');32;44100;3" \
  "id3;Song$(printf '\377');Band$(printf '\377');32;44100;3"
{
  frame 4 TIT2 002 '\000Song\377\000\000'
  frame 4 TPE1 000 '\000Band'
} | tag 4 000 | add unsync-v24-frame.mp3 \
  "id3;Song$(printf '\303\277');Band;32;44100;3" \
  "id3;Song$(printf '\377');Band;32;44100;3"
{
  frame 4 TIT2 000 '\000Song\377\000\000'
  frame 4 TPE1 000 '\000Band\377\000\000'
} | tag 4 200 | add unsync-v24-tag.mp3 \
  "id3;Song$(printf '\303\277');Band$(printf '\303\277');32;44100;3" \
  "id3;Song$(printf '\377');Band$(printf '\377');32;44100;3"
# Grouping (a byte in front of the body) and a v2.4 data length (four).
{
  frame 4 TIT2 100 '\001\000Song'
  frame 4 TPE1 001 '\000\000\000\005\000Band'
} | tag 4 000 | add v24-group-and-length.mp3 "$ok"
{
  frame 3 TIT2 040 '\001\000Song'
  frame 3 TPE1 000 '\000Band'
} | tag 3 000 | add v23-group.mp3 "$ok"

# Extended headers: v2.3 counts its size without its own 4 bytes, v2.4 with
# them. Some taggers set the flag and wrote none.
{
  printf '\000\000\000\006\000\000\000\000\000\000'
  pair 3 TIT2 TPE1
} | tag 3 100 | add extended-header-v23.mp3 "$ok"
{
  printf '\000\000\000\006\001\000'
  pair 4 TIT2 TPE1
} | tag 4 100 | add extended-header-v24.mp3 "$ok"
pair 3 TIT2 TPE1 | tag 3 100 | add extended-header-flag-only.mp3 "$ok"

# A compressed title gives no text, and the later plain one is a duplicate,
# never used; so is an encrypted one in v2.4.
{
  frame 3 TIT2 200 '\000\000\000\005x\234+\316\317K\007\000'
  pair 3 TIT2 TPE1
} | tag 3 000 | add compressed-title.mp3 "$none"
{
  frame 4 TIT2 004 '\001\000Song'
  pair 4 TIT2 TPE1
} | tag 4 000 | add encrypted-title-v24.mp3 "$none"

# Behind a 200 KB picture: one more read finds the title. Behind the
# picture and four frames of 5,000 bytes, the title needs a fifth read,
# which is not made; behind three it needs the fourth.
{
  big 3 APIC 200000
  pair 3 TIT2 TPE1
} | tag 3 000 | add picture-200k.mp3 "$ok"
{
  big 3 APIC 200000
  for _ in 1 2 3; do big 3 PRIV 5000; done
  pair 3 TIT2 TPE1
} | tag 3 000 | add fourth-read.mp3 "$ok"
{
  big 3 APIC 200000
  for _ in 1 2 3 4; do big 3 PRIV 5000; done
  pair 3 TIT2 TPE1
} | tag 3 000 | add fifth-read.mp3 "$none"
# A title frame larger than one read, behind the picture, gives no text.
{
  big 3 APIC 200000
  frame 3 TIT2 000 "\\000Song%5000s" ''
  frame 3 TPE1 000 '\000Band'
} | tag 3 000 | add large-title-behind-picture.mp3 "$none"

# The title in the second tag; a title from one tag and an artist from
# another are never put together.
{
  frame 3 TALB 000 '\000Album' | tag 3 000
  pair 4 TIT2 TPE1 | tag 4 000
} | add second-tag.mp3 "$ok"
{
  frame 3 TIT2 000 '\000Song' | tag 3 000
  frame 3 TPE1 000 '\000Band' | tag 3 000
} | add pair-split-over-two-tags.mp3 "$none"

# A tag declared larger than the file still gives the frames the file
# holds; the audio is then inside the tag, and no frame is found.
pair 3 TIT2 TPE1 | SIZE=100000000 tag 3 000 |
  add tag-larger-than-file.mp3 'id3;Song;Band;0;0;0'
# A frame that runs past the tag's end is not used.
{
  frame 3 TIT2 000 '\000Song'
  SIZE=200 frame 3 TPE1 000 '\000Band'
} | tag 3 000 | add frame-past-tag.mp3 "$none"

# An empty title, a blank artist.
{
  frame 3 TIT2 000 '\000'
  frame 3 TPE1 000 '\000Band'
} | tag 3 000 | add empty-title.mp3 "$none"
{
  frame 3 TIT2 000 '\000Song'
  frame 3 TPE1 000 '\000   \000'
} | tag 3 000 | add blank-artist.mp3 "$none"

# With ID3v1 at the end: a title alone there leaves the pair to ID3v2; a
# pair there wins. A tag at the end (footer "3DI") is not read.
{
  pair 3 TIT2 TPE1 | tag 3 000
  cat "$audio"
  id3v1 Old ''
} >"$dir/id3v1-title-only.mp3"
printf '%s\t%s\t\n' id3v1-title-only.mp3 "$ok" >>"$dir/cases"
{
  pair 3 TIT2 TPE1 | tag 3 000
  cat "$audio"
  id3v1 'Old Song' 'Old Band'
} >"$dir/id3v1-wins.mp3"
printf '%s\t%s\t\n' id3v1-wins.mp3 'id3;Old Song;Old Band;32;44100;3' \
  >>"$dir/cases"
{
  cat "$audio"
  pair 4 TIT2 TPE1 >"$work/end-frames"
  n=$(wc -c <"$work/end-frames")
  # shellcheck disable=SC2059
  printf "ID3\\004\\000\\020$(syncsafe "$n")"
  cat "$work/end-frames"
  # shellcheck disable=SC2059
  printf "3DI\\004\\000\\020$(syncsafe "$n")"
} >"$dir/tag-at-end.mp3"
printf '%s\t%s\t\n' tag-at-end.mp3 'file;{};32;44100;3' >>"$dir/cases"
