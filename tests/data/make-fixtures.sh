#!/bin/sh
# SPDX-License-Identifier: MIT
# Remakes the MP3 files of this folder from a generated tone and prints the
# encoder's own figures for each (frame count, rate, size), or a walk of its
# frames, which the tests take as their expected values. Needs sox, lame and
# twolame (Debian packages of the same names); the output of lame 3.100,
# twolame 0.4.0 and sox 14.4.2 is what is committed.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Three seconds of 440 Hz; --resample keeps lame from dropping to a lower
# rate (MPEG-2) at these small bit rates, which the reader does not accept.
sox -n -r 44100 -c 2 "$work/stereo.wav" synth 3 sine 440
sox -n -r 44100 -c 1 "$work/mono.wav" synth 3 sine 440

# lame prints its progress as "done/total"; the last total is the number of
# audio frames it wrote, which is also the count of its "Xing" header.
encode() {
  out=$1
  shift
  lame --nohist --resample 44.1 "$@" "$out" 2>"$work/log"
  frames=$(tr '\r' '\n' <"$work/log" | sed -n 's|^ *\([0-9]*\)/\1 .*|\1|p' |
    tail -n 1)
  echo "$out: $(wc -c <"$out") bytes, $frames frames"
}

# walk FILE START: the file's frames one after the other from the 0-based
# byte START, as the MPEG audio standard lays them out (MPEG-1 and MPEG-2,
# layers II and III), with the encoder's tag in the first frame, and every
# 0xFF 0xFA/0xFB pair among the 5,000 bytes from START (the first twelve).
walk() {
  echo "$1: $(wc -c <"$1") bytes"
  od -An -v -tu1 "$1" | awk -v start="$2" '
  function be32(i) { return ((b[i] * 256 + b[i + 1]) * 256 + b[i + 2]) * 256 + b[i + 3] }
  function text4(i) { return sprintf("%c%c%c%c", b[i], b[i + 1], b[i + 2], b[i + 3]) }
  BEGIN {
    split("0 32 40 48 56 64 80 96 112 128 160 192 224 256 320", l3)
    split("0 32 48 56 64 80 96 112 128 160 192 224 256 320 384", l2)
    split("0 8 16 24 32 40 48 56 64 80 96 112 128 144 160", low)
    split("44100 48000 32000", hz1)
    split("22050 24000 16000", hz2)
  }
  { for (i = 1; i <= NF; i++) b[n++] = $i }
  END {
    p = start
    while (p + 4 <= n && b[p] == 255 && b[p + 1] >= 224) {
      v = int(b[p + 1] / 8) % 4; l = int(b[p + 1] / 2) % 4
      bi = int(b[p + 2] / 16); si = int(b[p + 2] / 4) % 4
      pad = int(b[p + 2] / 2) % 2; mono = int(b[p + 3] / 64) == 3
      if (v != 3 && v != 2 || l == 3 || l == 0 || bi == 0 || bi == 15 || si == 3) break
      if (v == 3) { hz = hz1[si + 1]; kbps = l == 1 ? l3[bi + 1] : l2[bi + 1] }
      else { hz = hz2[si + 1]; kbps = low[bi + 1] }
      len = int((l == 1 && v == 2 ? 72000 : 144000) * kbps / hz) + pad
      if (frames == 0) {
        tag = ""
        x = p + (mono ? 21 : 36)
        if (text4(x) == "Xing" || text4(x) == "Info") tag = text4(x) " count " be32(x + 8)
        if (text4(p + 36) == "VBRI") tag = "VBRI count " be32(p + 50)
        printf "  first frame at byte %d: MPEG-%d layer %s, %d Hz, %d kbit/s, %d bytes%s\n", \
          p, v == 3 ? 1 : 2, l == 1 ? "III" : "II", hz, kbps, len, tag == "" ? "" : ", " tag
      } else if (frames == 1 && tag != "") {
        printf "  first audio frame at byte %d: %d kbit/s\n", p, kbps
      }
      if (frames > 0 || tag == "") { rates[kbps]++; audio++ }
      frames++; p += len
    }
    printf "  %d frames, %d with audio:", frames, audio
    for (r in rates) printf " %d at %d kbit/s;", rates[r], r
    printf " the last ends at byte %d\n", p
    pairs = ""; found = 0
    for (i = start; i < start + 5000 && i + 1 < n && found < 12; i++)
      if (b[i] == 255 && (b[i + 1] == 250 || b[i + 1] == 251)) {
        pairs = pairs sprintf(" %d (%02X %02X %02X %02X)", i, b[i], b[i + 1], b[i + 2], b[i + 3])
        found++
      }
    if (found > 0) print "  0xFF 0xFA/0xFB at bytes" pairs (found == 12 ? " ..." : "")
  }'
}

# put FILE OFFSET OCTAL...: overwrites bytes of FILE in place.
put() {
  file=$1 offset=$2
  shift 2
  printf '%b' "$(printf '\\0%s' "$@")" |
    dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# Constant rate: at 32 kbit/s a frame has no room for lame's "Info" header,
# so every frame holds audio and has the same rate.
encode cbr-stereo.mp3 -b 32 "$work/stereo.wav"
encode cbr-stereo-tagged.mp3 -b 32 --id3v1-only --tt Song --ta Band \
  "$work/stereo.wav"

# Variable rate, with a "Xing" header at offset 36 (two channels) and 21
# (one channel).
encode vbr-stereo.mp3 -V 9 "$work/stereo.wav"
encode vbr-mono.mp3 -V 9 -m m "$work/mono.wav"

# An ID3v2 tag with a 40,000-byte picture in front of the audio: far more
# than the frame search window, and noise, so it holds false frame syncs.
# lame only looks at the picture's leading signature to name its type.
printf '\211PNG\r\n\032\n' >"$work/picture.png"
sox -R -n -t raw -r 8000 -e signed -b 16 -c 1 - synth 2.5 whitenoise \
  >>"$work/picture.png"
encode id3v2-picture.mp3 -b 32 --add-id3v2 --tt Song --ta Band \
  --ti "$work/picture.png" "$work/stereo.wav"
head -c 10 id3v2-picture.mp3 | od -An -tx1 | sed 's/^/  ID3v2 header:/'

# An APEv2 tag (one item and the footer, no header) between the audio and
# the ID3v1 tag, as some taggers write it. Little-endian numbers.
le32() {
  # The format is the point: the octal escapes it spells are the bytes.
  # shellcheck disable=SC2059
  printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"
  printf '\000\000'
}
{
  head -c -128 cbr-stereo-tagged.mp3
  le32 4
  le32 0
  printf 'Album\000Tone'
  printf 'APETAGEX'
  le32 2000
  le32 $((4 + 4 + 6 + 4 + 32))
  le32 1
  le32 0
  printf '\000\000\000\000\000\000\000\000'
  tail -c 128 cbr-stereo-tagged.mp3
} >ape-before-id3v1.mp3
echo "ape-before-id3v1.mp3: $(wc -c <ape-before-id3v1.mp3) bytes"

# The tag frame at a rate of its own: the 128 kbit/s file's Info frame
# rewritten as a 64 kbit/s frame of 208 bytes that still says "Info", as
# ffmpeg 6 writes it. Its audio frames stay at 128.
encode "$work/cbr-128.mp3" -b 128 "$work/stereo.wav"
walk "$work/cbr-128.mp3" 0
{
  printf '\377\373\120\144'
  tail -c +5 "$work/cbr-128.mp3" | head -c 204
  tail -c +418 "$work/cbr-128.mp3"
} >info-frame-at-64k.mp3
walk info-frame-at-64k.mp3 0

# No MPEG-1 Layer III frame at all: MPEG-2 Layer III at 16000 Hz, and
# MPEG-1 Layer II. Each gets a plausible MPEG-1 Layer III header written
# into the payload of an early frame, in front of the pairs that occur
# there by chance; no frame follows it.
lame --nohist --resample 16 -b 64 "$work/stereo.wav" mpeg2-false-sync.mp3 \
  2>/dev/null
put mpeg2-false-sync.mp3 600 377 373 344 144  # 320 kbit/s, 48000 Hz
walk mpeg2-false-sync.mp3 0
twolame --quiet -b 192 "$work/stereo.wav" layer2-false-sync.mp3
put layer2-false-sync.mp3 726 377 373 220 144  # 128 kbit/s, 44100 Hz
walk layer2-false-sync.mp3 0

# Junk in front of the audio: a damaged ID3v2 header (a size byte with its
# top bit set, so it is no tag) and a false header inside it, 600 bytes in
# all, then the 32 kbit/s stream.
{
  printf 'ID3\003\000\000\000\000\200\000TIT2'
  head -c 86 /dev/zero
  printf '\377\373\220\144'
  head -c 496 /dev/zero
  cat cbr-stereo.mp3
} >false-sync-in-junk.mp3
walk false-sync-in-junk.mp3 600

# Fraunhofer's VBRI header in place of lame's Xing header, with the same
# count, in the one-channel file: "Xing" stands at 21 there, "VBRI" at 36.
# Version 1, delay 0, quality 75, the size, the count, no table.
frames=$(od -An -j 29 -N 4 -tu1 vbr-mono.mp3 |
  awk '{ print ((($1 * 256 + $2) * 256 + $3) * 256 + $4) }')
size=$(wc -c <vbr-mono.mp3)
be32() {
  printf '%03o %03o %03o %03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) \
    $(($1 >> 8 & 255)) $(($1 & 255))
}
cp vbr-mono.mp3 vbri-mono.mp3
head -c $((417 - 21)) /dev/zero |
  dd of=vbri-mono.mp3 bs=1 seek=21 conv=notrunc status=none
# shellcheck disable=SC2046 # the octal bytes are separate words
put vbri-mono.mp3 36 126 102 122 111 000 001 000 000 000 113 \
  $(be32 "$size") $(be32 "$frames") 000 000 000 001 000 002 000 000
walk vbri-mono.mp3 0

# A cut file keeps the whole track's count: the first 20 KB of a minute at
# variable rate. The rate is capped at 40 kbit/s so that lame's first audio
# frame, otherwise 192 kbit/s to fill its bit reservoir, is at 40 too and
# the 20 KB play for whole seconds.
sox -n -r 44100 -c 2 "$work/minute.wav" synth 60 sine 440
encode "$work/vbr-minute.mp3" -V 9 -B 40 "$work/minute.wav"
head -c 20480 "$work/vbr-minute.mp3" >vbr-first-20k.mp3
walk vbr-first-20k.mp3 0
