#!/bin/sh
# Remakes the MP3 files of this folder from a generated tone and prints the
# encoder's own figures for each (frame count, rate, size), which the tests
# take as their expected values. Needs sox and lame (Debian packages of the
# same names); the output of lame 3.100 and sox 14.4.2 is what is committed.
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

# Constant rate: lame writes an "Info" header in the first frame, not
# "Xing", so these take the header's own rate.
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
