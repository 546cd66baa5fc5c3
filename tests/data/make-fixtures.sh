#!/bin/sh
# SPDX-License-Identifier: MIT
# Remakes the MP3 files of this folder from a generated tone and prints the
# encoder's own figures for each (frame count, rate, size), or a walk of its
# frames, which the tests take as their expected values. Needs sox, lame and
# twolame (Debian packages of the same names); the output of lame 3.100,
# twolame 0.4.0 and sox 14.4.2 is what is committed. Then the FLAC, Ogg and
# MP4 files, with flac, opus-tools, vorbis-tools, ffmpeg and atomicparsley
# (flac 1.4.2, opusenc 0.2, oggenc 1.4.2, ffmpeg 5.1, AtomicParsley
# 20210715): their pages or boxes, and what ffprobe says of them.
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

# Other formats: two seconds of 440 Hz at 8000 Hz, one channel, so that the
# files stay small. Serial numbers are fixed, so that the same tools make
# the same bytes.
sox -n -b 16 -r 8000 -c 1 "$work/small.wav" synth 2 sine 440

# probe FILE: what ffprobe gives (sample rate, duration, whole-file rate).
probe() {
  echo "$1: $(wc -c <"$1") bytes; ffprobe: $(ffprobe -v error \
    -show_entries stream=sample_rate:format=duration,bit_rate \
    -of compact=p=0:nk=0 "$1" | tr '\n' ' ')"
}

# pages FILE: each Ogg page's offset, serial number, granule position and
# length, read from its header (27 bytes and the lacing values).
pages() {
  od -An -v -tu1 "$1" | awk '
  { for (i = 1; i <= NF; i++) b[n++] = $i }
  function le(i, k,   v, j) { v = 0; for (j = k - 1; j >= 0; j--) v = v * 256 + b[i + j]; return v }
  END {
    for (p = 0; p + 27 <= n && b[p] == 79 && b[p + 1] == 103; p += len) {
      segs = b[p + 26]; body = 0
      for (s = 0; s < segs; s++) body += b[p + 27 + s]
      len = 27 + segs + body
      printf "  page at %d: serial %d, granule %d, %d bytes\n", p, le(p + 14, 4), le(p + 6, 8), len
    }
  }'
}

# blocks FILE: a FLAC file's metadata blocks, and where its frames start.
blocks() {
  metaflac --list "$1" | awk '
    /^METADATA block/ { n++ } /^  type:/ { t = $2 } /^  length:/ { at += 4 + $2; printf "  block %s, %d bytes\n", t, $2 }
    /total samples/ { total = $3 } /sample_rate/ { rate = $2 }
    END { printf "  frames from byte %d; %s samples at %s Hz\n", 4 + at, total, rate }'
}

flac -s -f --no-padding -T TITLE=Song -T ARTIST=Band -o flac-tagged.flac \
  "$work/small.wav"
flac -s -f --no-padding -o flac-untagged.flac "$work/small.wav"
# ffmpeg writing to a pipe cannot go back to fill in the total of samples.
ffmpeg -loglevel error -i "$work/small.wav" -f flac - >flac-no-total.flac
for f in flac-tagged.flac flac-untagged.flac flac-no-total.flac; do
  probe $f
  blocks $f
done

# Field names in any case: oggenc writes "title" and "artist"; the Ogg
# FLAC file gets "TiTlE" and "ARTIST".
oggenc -Q -q 0 -s 1001 -t Song -a Band -o vorbis-tagged.ogg "$work/small.wav"
oggenc -Q -q 0 -s 1002 -o vorbis-untagged.ogg "$work/small.wav"
# Two streams one after the other: the last page is the second's.
cat vorbis-tagged.ogg vorbis-untagged.ogg >vorbis-chained.ogg
opusenc --quiet --bitrate 8 --serial 1003 --title Song --artist Band \
  "$work/small.wav" opus-tagged.opus
# 1.999 seconds: with its pre-skip of 312 samples, the last granule
# position would give 2.
sox -n -b 16 -r 48000 -c 1 "$work/short.wav" synth 1.999 sine 440 vol 0.5
opusenc --quiet --bitrate 8 --serial 1004 "$work/short.wav" opus-pre-skip.opus
flac -s -f --ogg --serial-number=1005 --no-padding -T TiTlE=Song \
  -T ARTIST=Band -o flac-in-ogg.oga "$work/small.wav"
# Files cut inside their audio, as a download that stopped: each ends
# inside a page, after the last whole one. Long enough for two audio pages
# or more; the Ogg FLAC file is quiet, so that its pages stay small.
sox -D -n -b 16 -r 8000 -c 1 "$work/four.wav" synth 4 sine 440
sox -D -n -b 16 -r 8000 -c 1 "$work/twelve.wav" synth 12 sine 440
sox -D -n -b 16 -r 8000 -c 1 "$work/quiet.wav" synth 4 sine 440 vol 0.02
oggenc -Q -q 0 -s 1006 -o "$work/vorbis.ogg" "$work/twelve.wav"
head -c 9000 "$work/vorbis.ogg" >vorbis-cut-in-audio.ogg
opusenc --quiet --bitrate 8 --serial 1007 "$work/four.wav" "$work/opus.opus"
head -c 5000 "$work/opus.opus" >opus-cut-in-audio.opus
flac -s -f --ogg --serial-number=1008 --no-padding -o "$work/flac.oga" \
  "$work/quiet.wav"
head -c 7000 "$work/flac.oga" >flac-in-ogg-cut-in-audio.oga
for f in "$work/vorbis.ogg" "$work/opus.opus" "$work/flac.oga"; do
  probe "$f"
  pages "$f"
done
for f in vorbis-tagged.ogg vorbis-untagged.ogg vorbis-chained.ogg \
  opus-tagged.opus opus-pre-skip.opus flac-in-ogg.oga \
  vorbis-cut-in-audio.ogg opus-cut-in-audio.opus \
  flac-in-ogg-cut-in-audio.oga; do
  probe $f
  pages $f
done

# MP4: AAC with its moov in front (faststart) and tagged, the same at the
# end and untagged, and ALAC at 96 kHz, whose rate does not fit the sample
# entry's 16 bits; silence, which ALAC keeps small, tagged by AtomicParsley.
ffmpeg -loglevel error -i "$work/small.wav" -c:a aac -b:a 16k \
  -movflags +faststart -metadata title=Song -metadata artist=Band \
  -fflags +bitexact -y aac-faststart.m4a
ffmpeg -loglevel error -i "$work/small.wav" -c:a aac -b:a 16k \
  -fflags +bitexact -y aac-moov-at-end.m4a
sox -D -n -b 16 -r 96000 -c 1 "$work/silence.wav" synth 1 sine 440 vol 0
ffmpeg -loglevel error -i "$work/silence.wav" -c:a alac -compression_level 2 \
  -fflags +bitexact -y "$work/alac.m4a"
AtomicParsley "$work/alac.m4a" --title Song --artist Band \
  -o alac-96k.m4a >/dev/null
# MP3 in MP4, as ffmpeg writes it: MPEG-1 Layer III at 44100 Hz (object
# type 0x6B in esds) and MPEG-2 Layer III at 22050 Hz (0x69), neither with
# decoder specific info; the sample entry holds the rate.
sox -D -n -b 16 -r 44100 -c 1 "$work/small44.wav" synth 2 sine 440
ffmpeg -loglevel error -i "$work/small44.wav" -c:a libmp3lame -b:a 32k \
  -fflags +bitexact -f mp4 -y mp3-in-mp4.m4a
ffmpeg -loglevel error -i "$work/small44.wav" -ar 22050 -c:a libmp3lame \
  -b:a 16k -fflags +bitexact -f mp4 -y mpeg2-mp3-in-mp4.m4a
for f in aac-faststart.m4a aac-moov-at-end.m4a alac-96k.m4a mp3-in-mp4.m4a \
  mpeg2-mp3-in-mp4.m4a; do
  probe $f
  AtomicParsley $f -T | grep -E 'mdat|mdhd|moov' | sed 's/^ */  /'
done
