#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One end-to-end case of the Windows build under Wine: the real reference
# peer, the real quillvane.exe and, for the errors, the real message box on
# the X display, found by its title with xdotool and dismissed with a key.
#
#   end_to_end-win32.sh CASE QUILLVANE_EXE PEER_EXE PROBE_EXE DATA_DIR \
#     RUN_COMMAND_LINE_EXE HOSTILE_SERVER_EXE RECORD_RUN_EXE
#
# Needs DISPLAY (DDE between Wine processes needs a display) and a booted
# WINEPREFIX; scripts/test-windows provides both.
set -euo pipefail
# The Unix side speaks UTF-8: Wine reads its arguments and winepath writes
# its paths in the locale's character set.
export LC_ALL=C.UTF-8

case_name=$1 quillvane=$2 peer=$3 probe=$4 data=$5 run_line=$6 hostile=$7
record_run=$8
# shellcheck source=scripts/wait-for
source "$(dirname "$0")/../scripts/wait-for"

work=$(mktemp -d)
peer_pid='' run_pid='' hostile_pids=()
cleanup() {
  # shellcheck disable=SC2086 # the pids that are set, split on purpose
  end_own $peer_pid $run_pid "${hostile_pids[@]}"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}

windows_path() { winepath -w "$1" 2>/dev/null; }

ended() { ! kill -0 "$1" 2>/dev/null; }

# FILE holds the word, or the process PID has ended.
said_or_ended() { grep -q "$1" "$2" || ended "$3"; }

# FILE has N lines or more.
has_lines() { (($(wc -l <"$1") >= $2)); }

# Waits, with a bound, until the program PID writes the word to its
# standard error ERR; fails the case with what it said if it ends first.
wait_ready() {
  local word=$1 err=$2 pid=$3 what=$4
  wait_for 20 "\"$word\" from the $what" said_or_ended "$word" "$err" "$pid"
  grep -q "$word" "$err" || fail "$what ended: $(cat "$err")"
}

# Starts the peer, with the options given, for one poke, or with "many"
# first for every poke until the case ends, and waits until it serves the
# topic.
start_peer() {
  local args=(--once)
  if [[ ${1:-} == many ]]; then
    args=()
    shift
  fi
  : >"$work/received"
  wine "$peer" "${args[@]}" "$@" >"$work/received" 2>"$work/peer.err" &
  peer_pid=$!
  wait_ready serving "$work/peer.err" "$peer_pid" peer
}

# Starts a misbehaving server in the mode given and waits until it hears
# invitations. What it notes goes to $work/hostile-N.out.
start_hostile() {
  local n=${#hostile_pids[@]}
  wine "$hostile" "$1" >"$work/hostile-$n.out" 2>"$work/hostile-$n.err" &
  hostile_pids+=($!)
  wait_ready ready "$work/hostile-$n.err" "${hostile_pids[n]}" server
}

# Compares FILE, what the peer received, with the line given, byte for
# byte.
expect_bytes() {
  printf '%s\n' "$2" >"$work/expected"
  cmp -s "$work/expected" "$1" ||
    fail "peer received $(od -c "$1" | head -5)
expected $(od -c "$work/expected" | head -5)"
}

# Waits for the peer to end after its one poke; then compares what it
# printed with the line given, byte for byte.
expect_received() {
  wait_for 20 "poke for the peer" ended "$peer_pid"
  wait "$peer_pid" || true
  peer_pid=
  expect_bytes "$work/received" "$1"
}

# Waits for the peer started with "many" to print its Nth line; then
# compares that line with the one given, byte for byte.
expect_line() {
  local n=$1
  wait_for 20 "line $n from the peer" has_lines "$work/received" "$n"
  sed -n "${n}p" "$work/received" >"$work/line"
  expect_bytes "$work/line" "$2"
}

# Runs the Windows program given with the words given and checks its exit
# status.
run_windows() {
  local want=$1 status=0
  shift
  timeout 60 wine "$@" >"$work/run.out" 2>&1 || status=$?
  [[ $status -ne 124 ]] || fail "the run did not end; a message box?"
  [[ $status -eq $want ]] || fail "exit status $status, wanted $want"
}

# Runs quillvane.exe with the words given and checks its exit status.
run_quillvane() {
  local want=$1
  shift
  run_windows "$want" "$quillvane" "$@"
}

# Runs the command line given whole, through run_command_line.exe, and
# checks its exit status.
run_command_line() { run_windows "$1" "$run_line" "$2"; }

# Runs quillvane.exe, which must show a message box titled $1 with a prompt
# that matches the pattern $2: finds it on the display and reads it; the
# box is left open, in $box_window.
open_message_box() {
  local title=$1 prompt=$2
  shift 2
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
  box_window=$window
}

# Dismisses the box that open_message_box left open and checks that the run
# then ends with status $1.
dismiss_message_box() {
  local want=$1
  xdotool windowfocus --sync "$box_window" key Return
  local status=0
  wait "$run_pid" || status=$?
  run_pid=
  [[ $status -eq $want ]] || fail "exit status $status, wanted $want"
}

# Runs quillvane.exe into a message box as open_message_box does, with the
# status first, and dismisses it.
run_into_message_box() {
  local want=$1
  shift
  open_message_box "$@"
  dismiss_message_box "$want"
}

# The time in milliseconds.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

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
  other-formats)
    # FLAC, Ogg and MP4: the figures as audio_format_test.cc works them out,
    # the texts from each format's own tag. One peer takes all the pokes,
    # and the folder's path is asked for once.
    folder=$(windows_path "$data")
    start_peer many
    count=0
    while read -r file tail; do
      path="$folder\\$file"
      run_quillvane 0 "$path"
      count=$((count + 1))
      expect_line "$count" "//Mp3.Msg ${tail/\{\}/$path}"
    done <<'EOF'
flac-tagged.flac id3;Song;Band;42;8000;2
flac-untagged.flac file;{};42;8000;2
flac-no-total.flac file;{};0;0;0
vorbis-tagged.ogg id3;Song;Band;5;8000;2
vorbis-chained.ogg id3;Song;Band;0;0;0
opus-tagged.opus id3;Song;Band;9;48000;2
opus-pre-skip.opus file;{};9;48000;1
flac-in-ogg.oga id3;Song;Band;42;8000;2
aac-faststart.m4a id3;Song;Band;17;8000;2
aac-moov-at-end.m4a file;{};17;8000;2
alac-96k.m4a id3;Song;Band;4;96000;1
EOF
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
  id3v2-texts)
    # The ID3v2 table of the Linux test. A Windows-1252 text (encoding 0)
    # reaches the peer as the file holds it, and a Unicode one in the ANSI
    # code page, Windows-1252 here, with '?' for what it lacks; where the
    # table gives no Windows line, the Linux one converted is expected. One
    # peer takes all the pokes, and the folder's path is asked for once:
    # each Wine program started is one more chance of a hiccup in Wine.
    mkdir "$work/id3v2"
    bash "$data/make-id3v2-cases.sh" "$work/id3v2" "$untagged"
    folder=$(windows_path "$work/id3v2")
    start_peer many
    count=0
    while IFS=$'\t' read -r -u 3 name linux windows; do
      [[ -n $windows ]] ||
        windows=$(printf '%s' "$linux" | iconv -f UTF-8 -t WINDOWS-1252)
      path="$folder\\$name"
      case_name="id3v2-texts $name"
      run_quillvane 0 "$path"
      count=$((count + 1))
      line="//Mp3.Msg $windows"
      [[ $line != *'{}'* ]] || line=${line%%'{}'*}$path${line#*'{}'}
      expect_line "$count" "$line"
    done 3<"$work/id3v2/cases"
    case_name=id3v2-texts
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
  trailing-blank)
    # A player that quotes the path and leaves a blank after the quote.
    mkdir "$work/My Music"
    cp "$untagged" "$work/My Music/My Song.mp3"
    path=$(windows_path "$work/My Music/My Song.mp3")
    start_peer
    run_command_line 0 "\"$(windows_path "$quillvane")\" \"$path\" "
    expect_received "//Mp3.Msg file;$path;32;44100;3"
    ;;
  second-peer)
    # A second peer leaves the name to the first, which still gets the poke.
    start_peer
    status=0
    timeout 60 wine "$peer" >"$work/second.out" 2>"$work/second.err" ||
      status=$?
    [[ $status -eq 1 ]] ||
      fail "second peer: exit status $status, wanted 1: $(cat "$work/second.err")"
    [[ $(tr -d '\r' <"$work/second.err") == \
      "quillvane-peer: qorlak|COMMAND is already served by another program" ]] ||
      fail "second peer said: $(cat "$work/second.err")"
    path=$(windows_path "$untagged")
    run_quillvane 0 "$path"
    expect_received "//Mp3.Msg file;$path;32;44100;3"
    ;;
  terminate-ping-pong)
    # The server ends the conversation on the poke and answers every
    # terminate with one of its own. The client answers once and is quiet
    # from then on, while its box is open and after. A second run is the
    # end marker: its poke reaches the server behind all that the first run
    # posted before it ended, as a window's posted messages come in order.
    start_hostile --answer-every-terminate
    for _ in 1 2; do
      run_into_message_box 111 "Mp3 Error: 111" \
        "qorlak|COMMAND: the peer ended the conversation without taking the poke" \
        "$(windows_path "$untagged")"
    done
    wait_for 20 "the second run's poke at the server" \
      has_lines "$work/hostile-0.out" 3
    noted=$(head -n 3 "$work/hostile-0.out" | tr -d '\r' | tr '\n' ' ')
    [[ $noted == "poke terminate poke " ]] ||
      fail "before the second run's poke the server got: $noted"
    ;;
  hanging-servers)
    # Three servers hang in the invitation. They share one bound of 5 s
    # (the time here takes in Wine's start too), and they do not keep the
    # real peer from being found.
    for _ in 1 2 3; do start_hostile --hang; done
    path=$(windows_path "$untagged")
    start=$(now_ms)
    open_message_box "Mp3 Error: 110" \
      "qorlak|COMMAND: no DDE server answered within 5 seconds; * window(s) did not take the invitation" \
      "$path"
    elapsed=$(($(now_ms) - start))
    dismiss_message_box 110
    ((elapsed < 8000)) || fail "the box came after $elapsed ms"
    start_peer
    start=$(now_ms)
    run_quillvane 0 "$path"
    elapsed=$(($(now_ms) - start))
    expect_received "//Mp3.Msg file;$path;32;44100;3"
    ((elapsed < 8000)) || fail "the run took $elapsed ms"
    ;;
  status-file)
    # Made at start with the idle text, then the text of each report, in
    # UTF-8 whatever the code page the poke came in. No player's record
    # comes on Windows: its fields are empty, and their groups go.
    status="$work/now playing.txt"
    {
      cat "$untagged"
      printf 'TAGCaf\xe9%26s\x80 Band%24s' '' ''
      head -c 65 /dev/zero
    } >"$work/tagged.mp3"
    start_peer --status-file "$(windows_path "$status")" --idle-text "idle" \
      --format "{artist} – {title} {duration}[ {status}][{album}][{cover}]" \
      --max-chars 14
    [[ $(cat "$status") == idle ]] || fail "at start the file holds: $(cat "$status")"
    run_quillvane 0 "$(windows_path "$work/tagged.mp3")"
    expect_received "€ Band – Café…"
    printf '€ Band – Café…\n' >"$work/expected"
    cmp -s "$work/expected" "$status" ||
      fail "the status file holds $(od -c "$status" | head -5)"
    for temp in "$work"/qvp*; do
      [[ -e $temp ]] && fail "left beside it: $temp"
    done
    ;;
  run-program)
    # The program gets the text as its one argument, whole, and the fields
    # in its environment; one that hangs is ended after 10 seconds and the
    # next report is run.
    export RECORD_FILE=$work/runs
    start_peer many --run "$(windows_path "$record_run")" \
      --format "{title} \"q\" \\\\"
    wait_runs() { wait_for 40 "run $1 of the program" has_lines "$RECORD_FILE" "$1"; }
    for title in fail hang; do
      {
        cat "$untagged"
        printf 'TAG%-30s%-30s' "$title" 'A;B'
        head -c 65 /dev/zero
      } >"$work/$title.mp3"
    done
    run_quillvane 0 "$(windows_path "$work/fail.mp3")"
    wait_runs 1
    [[ $(sed -n 1p "$RECORD_FILE") == \
      '1|fail "q" \\|fail|A;B|32|44100|3||id3|//Mp3.Msg id3;fail;A;B;32;44100;3|' ]] ||
      fail "the run got: $(sed -n 1p "$RECORD_FILE")"
    wait_for 20 "line for the status" grep -q 'ended with status 3' \
      "$work/peer.err"
    grep -q 'record_run.exe ended with status 3' "$work/peer.err" ||
      fail "no line for the status: $(cat "$work/peer.err")"
    run_quillvane 0 "$(windows_path "$work/hang.mp3")"
    wait_runs 2
    path=$(windows_path "$untagged")
    run_quillvane 0 "$path"
    wait_for 40 "line for the hanging run" \
      grep -q 'still running after 10 seconds; ended' "$work/peer.err"
    wait_runs 3
    [[ $(sed -n 3p "$RECORD_FILE") == \
      "1| \"q\" \\\\|||32|44100|3|$path|file|//Mp3.Msg file;$path;32;44100;3|" ]] ||
      fail "the last run got: $(sed -n 3p "$RECORD_FILE")"
    # What the program printed went to the peer's standard error, never
    # among the reports on its standard output.
    [[ $(grep -c '^record_run ran' "$work/peer.err") -eq 3 ]] ||
      fail "the program's output is not on the peer's standard error"
    if grep -q 'record_run ran' "$work/received"; then
      fail "the program's output is among the reports"
    fi
    [[ $(grep -vc '^record_run ran' "$work/peer.err") -eq 3 ]] ||
      fail "the peer said: $(cat "$work/peer.err")"
    ;;
  linux-only-options)
    # Refused as options, wherever they stand, but taken as any other value
    # where an option's value stands.
    for args in "--notify" "--watch=text" "--format=x --expire" \
      "--idle-text --watch --notify" "--run=x --run-on-change" \
      "--cover-file=c.png" "--fetch-covers" "--http=127.0.0.1:1608" \
      "--format=x --http-page=page.html"; do
      read -ra argv <<<"$args"
      status=0
      timeout 60 wine "$peer" "${argv[@]}" >"$work/out" 2>"$work/err" ||
        status=$?
      option=${argv[-1]}
      [[ $status -eq 2 ]] || fail "$args: exit status $status, wanted 2"
      [[ $(tr -d '\r' <"$work/err") == "quillvane-peer: ${option%%=*} is for Linux only" ]] ||
        fail "$args: $(cat "$work/err")"
    done
    status="$work/status"
    start_peer --status-file "$(windows_path "$status")" --idle-text --watch \
      --format --expire
    [[ $(cat "$status") == --watch ]] ||
      fail "at start the file holds: $(cat "$status")"
    run_quillvane 0 "$(windows_path "$untagged")"
    expect_received "--expire"
    ;;
  *)
    fail "no such case"
    ;;
esac
echo "PASS ($case_name)"
