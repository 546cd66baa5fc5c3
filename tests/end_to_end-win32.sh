#!/usr/bin/env bash
# One end-to-end case of the Windows build under Wine: the real reference
# peer, the real quillvane.exe and, for the errors, the real message box on
# the X display, found by its title with xdotool and dismissed with a key.
#
#   end_to_end-win32.sh CASE QUILLVANE_EXE PEER_EXE PROBE_EXE DATA_DIR
#
# Needs DISPLAY (DDE between Wine processes needs a display) and a booted
# WINEPREFIX; scripts/test-windows provides both.
set -euo pipefail
# The Unix side speaks UTF-8: Wine reads its arguments and winepath writes
# its paths in the locale's character set.
export LC_ALL=C.UTF-8

case_name=$1 quillvane=$2 peer=$3 probe=$4 data=$5
# Bounds on every wait, so that a fault fails the case instead of hanging it.
readonly kWaitSteps=400 kStep=0.05

work=$(mktemp -d)
peer_pid='' run_pid=''
cleanup() {
  for pid in $peer_pid $run_pid; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}

windows_path() { winepath -w "$1" 2>/dev/null; }

# Starts the peer for one poke and waits until it serves the topic.
start_peer() {
  : >"$work/received"
  wine "$peer" --once >"$work/received" 2>"$work/peer.err" &
  peer_pid=$!
  for ((i = 0; i < kWaitSteps; ++i)); do
    grep -q 'serving' "$work/peer.err" && return 0
    kill -0 "$peer_pid" 2>/dev/null || fail "peer ended: $(cat "$work/peer.err")"
    sleep $kStep
  done
  fail "peer did not start"
}

# Waits for the peer to end after its one poke; then compares what it
# printed with the line given, byte for byte.
expect_received() {
  for ((i = 0; i < kWaitSteps; ++i)); do
    kill -0 "$peer_pid" 2>/dev/null || break
    sleep $kStep
  done
  kill -0 "$peer_pid" 2>/dev/null && fail "peer got no poke"
  wait "$peer_pid" || true
  peer_pid=
  printf '%s\n' "$1" >"$work/expected"
  cmp -s "$work/expected" "$work/received" ||
    fail "peer received $(od -c "$work/received" | head -5)
expected $(od -c "$work/expected" | head -5)"
}

# Runs quillvane.exe with the words given and checks its exit status.
run_quillvane() {
  local want=$1
  shift
  local status=0
  timeout 60 wine "$quillvane" "$@" >"$work/run.out" 2>&1 || status=$?
  [[ $status -ne 124 ]] || fail "the run did not end; a message box?"
  [[ $status -eq $want ]] || fail "exit status $status, wanted $want"
}

# Runs quillvane.exe, which must show a message box titled $2 with a prompt
# that matches the pattern $3: finds it on the display, reads it, dismisses
# it, and checks that the run then ends with status $1.
run_into_message_box() {
  local want=$1 title=$2 prompt=$3
  shift 3
  # Its output goes to a file: a run left behind by a failure must not hold
  # the test's own output open.
  wine "$quillvane" "$@" >"$work/run.out" 2>&1 &
  run_pid=$!
  local window
  window=$(timeout 30 xdotool search --sync --name "^$title\$" | head -n 1) ||
    fail "no window titled \"$title\" appeared"
  [[ $(xdotool getwindowname "$window") == "$title" ]] ||
    fail "window title is \"$(xdotool getwindowname "$window")\""
  wine "$probe" "$title" >"$work/box" || fail "the window is no message box"
  # shellcheck disable=SC2053 # $prompt is a pattern
  [[ $(sed -n 1p "$work/box") == "prompt: "$prompt &&
    $(sed -n 2,3p "$work/box") == $'buttons: OK\nicon: exclamation' ]] ||
    fail "message box holds:
$(cat "$work/box")"
  xdotool windowfocus --sync "$window" key Return
  local status=0
  wait "$run_pid" || status=$?
  run_pid=
  [[ $status -eq $want ]] || fail "exit status $status, wanted $want"
}

tagged=$data/cbr-stereo-tagged.mp3
untagged=$data/cbr-stereo.mp3
[[ -f $tagged && -f $untagged ]] || fail "no sample files in $data"

case $case_name in
  tagged)
    start_peer
    run_quillvane 0 "$(windows_path "$tagged")"
    expect_received "//Mp3.Msg id3;Song;Band;32;44100;3"
    ;;
  untagged)
    start_peer
    path=$(windows_path "$untagged")
    run_quillvane 0 "$path"
    expect_received "//Mp3.Msg file;$path;32;44100;3"
    ;;
  blanks-and-quotes)
    # Wine quotes a word with blanks on the command line, as a player does,
    # and the quotes come off; a path given as several words arrives
    # unquoted and is taken whole. Blanks and ';' stay as they are.
    mkdir "$work/My Music"
    cp "$untagged" "$work/My Music/a  b;c.mp3"
    path=$(windows_path "$work/My Music/a  b;c.mp3")
    start_peer
    run_quillvane 0 "$path"
    expect_received "//Mp3.Msg file;$path;32;44100;3"
    cp "$untagged" "$work/My Music/a b.mp3"
    path=$(windows_path "$work/My Music/a b.mp3")
    start_peer
    # shellcheck disable=SC2086 # split into words on purpose
    run_quillvane 0 $path
    expect_received "//Mp3.Msg file;$path;32;44100;3"
    ;;
  ansi-texts)
    # The path from its wide form and the tag's bytes both reach the peer in
    # the ANSI code page, Windows-1252 here: e acute 0xE9, the euro 0x80.
    name=$(printf 'Gr\xc3\xbc\xc3\x9fe.mp3')
    {
      cat "$untagged"
      printf 'TAGCaf\xe9%26s\x80 Band%24s' '' ''
      head -c 65 /dev/zero
    } >"$work/$name"
    path=$(windows_path "$work/$name")
    start_peer
    run_quillvane 0 "$path"
    expect_received "$(printf '//Mp3.Msg id3;Caf\xe9;\x80 Band;32;44100;3')"
    cp "$untagged" "$work/$name"
    start_peer
    run_quillvane 0 "$path"
    expect_received "$(printf '%s' "//Mp3.Msg file;$path;32;44100;3" |
      iconv -f UTF-8 -t WINDOWS-1252)"
    ;;
  no-server)
    run_into_message_box 110 "Mp3 Error: 110" \
      "qorlak|COMMAND: no DDE server answers to this service and topic" \
      "$(windows_path "$untagged")"
    ;;
  file-not-found)
    # The peer takes no poke from the failed run: the first it gets is the
    # next run's.
    start_peer
    run_into_message_box 103 "Mp3 Error: 103" "File Not Found" \
      "$(windows_path "$work")\\missing.mp3"
    path=$(windows_path "$untagged")
    run_quillvane 0 "$path"
    expect_received "//Mp3.Msg file;$path;32;44100;3"
    ;;
  file-not-readable)
    # The pattern passes the existence check through another file, but names
    # no file that opens.
    cp "$untagged" "$work/a.mp3"
    start_peer
    run_into_message_box 104 "Mp3 Error: 104" "File Not Readable: ?*" \
      "$(windows_path "$work")\\*.mp3"
    path=$(windows_path "$untagged")
    run_quillvane 0 "$path"
    expect_received "//Mp3.Msg file;$path;32;44100;3"
    ;;
  no-file-specified)
    start_peer
    run_into_message_box 101 "Mp3 Error: 101" "No File Specified"
    path=$(windows_path "$untagged")
    run_quillvane 0 "$path"
    expect_received "//Mp3.Msg file;$path;32;44100;3"
    ;;
  *)
    fail "no such case"
    ;;
esac
echo "PASS ($case_name)"
