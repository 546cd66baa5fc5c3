#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The peer's text in the real programs that show it: dunst, i3blocks,
# Waybar under headless sway, polybar under Xvfb, and several listeners at
# once.
#   tests/desk_consumers.sh CASE PEER
# Each case has a session bus of its own (with no services to start, so
# that nothing runs behind the test's back), and an X display of its own
# where it needs one. Every program but the bus is started in a process
# group of its own, and every group is ended when the case ends. Every wait is for the
# event the step caused, with a bound.
set -euo pipefail
case_name=$1
peer_bin=$2

work=$(mktemp -d /tmp/quillvane-desk-XXXXXX)
chmod 755 "$work"
# shellcheck source=scripts/process-groups
source "$(dirname "$0")/../scripts/process-groups"
# shellcheck source=scripts/private-bus
source "$(dirname "$0")/../scripts/private-bus"

cleanup() {
  stop_groups
  stop_private_bus
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$case_name: $*" >&2
  local f
  for f in "$work"/*.err "$work"/*.log; do
    [[ -s $f ]] && { echo "== $f" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}

start_bus() {
  cat >"$work/bus.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  start_private_bus "$work" "$work/bus.conf"
}

start_display() {
  start xvfb Xvfb -displayfd 1 -nolisten tcp -screen 0 800x200x24
  wait_for 10 "X display" grep -q '^[0-9]' "$work/xvfb.out"
  DISPLAY=:$(head -n 1 "$work/xvfb.out")
  export DISPLAY
}

# Whether the name $1 has an owner, asked as scripts/private-bus asks:
# NameHasOwner needs the bus alone, where busctl's status also reads the
# owner's cgroup, which a chroot may not have. What the last question met
# is kept in name-check.log, which fail shows when the wait gives up.
name_owned() {
  local answer
  if ! answer=$("${as_user[@]}" dbus-send --session --print-reply \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>&1); then
    echo "NameHasOwner $1 failed: $answer" >"$work/name-check.log"
    return 1
  fi
  if [[ $answer != *'boolean true'* ]]; then
    echo "$1 has no owner yet" >"$work/name-check.log"
    return 1
  fi
  rm -f "$work/name-check.log"
}

# Starts the peer with the options given and waits until it owns its name.
start_desk_peer() {
  start peer "$work/quillvane-peer" "$@"
  wait_for 10 "peer on the bus" name_owned dde.qorlak
}

poke() {
  "${as_user[@]}" busctl --user call dde.qorlak /COMMAND dde.Topic Poke ss "" \
    "$1" >/dev/null || fail "the peer did not take: $1"
}

count_lines() {
  local file=$1 want=$2
  [[ -f $file && $(wc -l <"$file") -ge $want ]]
}

# Copied, so that a user other than root can run it wherever it was built.
cp "$peer_bin" "$work/quillvane-peer"

case $case_name in
  dunst)
    start_bus
    start_display
    cat >"$work/dunstrc" <<'EOF'
[global]
    markup = full
    format = "<b>%s</b>\n%b"
EOF
    start dunst dunst -config "$work/dunstrc"
    wait_for 10 "notification server" name_owned org.freedesktop.Notifications
    start_desk_peer --notify
    poke "//Mp3.Msg id3;First;Band;128;44100;250"
    poke "//Mp3.Msg id3;Second;Band;128;44100;250"
    poke "//Mp3.Msg id3;Tom & Jerry <3;Salt & <Pepper>;128;44100;250"
    # The third is shown once dunst holds it; the first two were replaced.
    shown() {
      dunstctl history >/dev/null 2>&1 || return 1
      [[ $(dunstctl count displayed) == 1 ]] || return 1
      dunstctl close-all
      [[ $(dunstctl history | jq -r '.data[0] | length') -ge 1 ]]
    }
    wait_for 10 "single notification" shown
    history=$(dunstctl history)
    [[ $(jq -r '.data[0] | length' <<<"$history") == 1 ]] ||
      fail "more than one notification: $history"
    summary=$(jq -r '.data[0][0].summary.data' <<<"$history")
    body=$(jq -r '.data[0][0].body.data' <<<"$history")
    message=$(jq -r '.data[0][0].message.data' <<<"$history")
    [[ $summary == "Tom & Jerry <3" ]] || fail "summary: $summary"
    [[ $body == "Salt &amp; &lt;Pepper&gt;"$'\n'"128 kbit/s · 44100 Hz · 4:10" ]] ||
      fail "body: $body"
    # What dunst draws, as Pango markup: the title and artist as text.
    [[ $message == "<b>Tom &amp; Jerry &lt;3</b>"$'\n'"Salt &amp; &lt;Pepper&gt;"* ]] ||
      fail "dunst shows: $message"
    grep -qi 'markup' "$work/dunst.err" && fail "dunst's markup error"
    [[ ! -s $work/peer.err ]] || fail "the peer logged: $(cat "$work/peer.err")"
    ;;

  dunst-cover)
    # With --cover-file dunst draws the track's picture: a solid magenta
    # square beside an untagged track, found on the screen dunst draws on.
    start_bus
    start_display
    mkdir "$work/music" "$work/covers"
    cp "$(dirname "$0")/data/cbr-stereo.mp3" "$work/music/Song.mp3"
    ffmpeg -loglevel error -f lavfi -i color=c=0xff00ff:s=64x64 -frames:v 1 \
      "$work/music/cover.png"
    start dunst dunst
    wait_for 10 "notification server" name_owned org.freedesktop.Notifications
    start_desk_peer --notify --cover-file "$work/covers/cover"
    poke "//Mp3.Msg file;$work/music/Song.mp3;128;44100;3"
    covered() { cmp -s "$work/music/cover.png" "$work/covers/cover"; }
    wait_for 10 "the cover file" covered
    # What the screen shows: dunst draws in its own time, so the screen is
    # taken until it holds the picture's colour.
    magenta_on_screen() {
      ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 \
        -f rawvideo -pix_fmt rgb24 "$work/screen.rgb" || return 1
      # ffmpeg's colour conversions leave it near magenta, not exact: a
      # square of at least 32 by 32 such pixels.
      python3 - "$work/screen.rgb" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
near = sum(1 for i in range(0, len(data) - 2, 3)
           if data[i] > 240 and data[i + 1] < 16 and data[i + 2] > 240)
sys.exit(near < 32 * 32)
EOF
    }
    wait_for 10 "the cover on the screen" magenta_on_screen
    [[ $(dunstctl count displayed) == 1 ]] || fail "not one notification"
    [[ ! -s $work/peer.err ]] || fail "the peer logged: $(cat "$work/peer.err")"
    ;;

  dunst-gone)
    # No notification server on the bus: one line, and the peer goes on.
    start_bus
    start_desk_peer --notify --format '{title}'
    for title in One Two Three; do
      poke "//Mp3.Msg id3;$title;Band;128;44100;250"
    done
    wait_for 10 "three lines" count_lines "$work/peer.out" 3
    [[ $(cat "$work/peer.out") == $'One\nTwo\nThree' ]] ||
      fail "the peer printed: $(cat "$work/peer.out")"
    wait_for 10 "log line" grep -q 'no notification shown' "$work/peer.err"
    [[ $(grep -c 'notification' "$work/peer.err") == 1 ]] ||
      fail "not one line for the outage: $(cat "$work/peer.err")"
    ;;

  i3blocks)
    start_bus
    start_desk_peer --expire
    cat >"$work/i3blocks.conf" <<EOF
[quillvane]
command=$work/quillvane-peer --watch --as i3blocks --idle-text 'nothing plays'
interval=persist
format=json
EOF
    start i3blocks i3blocks -c "$work/i3blocks.conf"
    wait_for 10 "idle text" grep -q '"full_text":"nothing plays"' \
      "$work/i3blocks.out"
    # i3blocks reads no JSON escape: the quotes come as look-alikes, and a
    # backslash as a set minus, which i3blocks passes on as text.
    poke '//Mp3.Msg id3;One & "Two" \ <3;Band;128;44100;250'
    wait_for 10 "first track" grep -qF \
      '"full_text":"Band – One & ”Two” ∖ <3","short_text":"One & ”Two” ∖ <3"' \
      "$work/i3blocks.out"
    # A one-second track: --expire brings the idle text back after it and
    # the 30 seconds of grace. (A length of 0 is unknown, and would stay.)
    poke "//Mp3.Msg file;/music/a;b.mp3;128;44100;1"
    wait_for 10 "second track" grep -qF '"full_text":"a;b.mp3"' \
      "$work/i3blocks.out"
    idle_again() {
      sed -n '/"full_text":"a;b.mp3"/,$p' "$work/i3blocks.out" |
        grep -q '"full_text":"nothing plays"'
    }
    wait_for 60 "idle text after --expire" idle_again
    ;;

  waybar)
    # sway refuses root: the bus, the peer and the desktop run as nobody,
    # with a runtime folder of their own.
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    mkdir -m 700 "$work/runtime"
    chown nobody:nogroup "$work/runtime" "$work"
    start_bus
    start_desk_peer
    # After the listener's lines, the module's output takes one line of bad
    # markup from the test: Waybar's error for it shows that it has read
    # all the lines before, and that it would have said so for those.
    mkfifo "$work/marker"
    cat >"$work/waybar.json" <<EOF
{
  "layer": "top", "position": "top", "height": 30,
  "modules-left": ["custom/quillvane"],
  "custom/quillvane": {
    "exec": "$work/quillvane-peer --watch --as waybar | tee $work/module.lines & exec cat $work/marker",
    "return-type": "json",
    "format": "♪ {}"
  }
}
EOF
    cat >"$work/sway.conf" <<EOF
output HEADLESS-1 resolution 800x200
exec waybar -c $work/waybar.json -l debug >$work/waybar.log 2>&1
EOF
    chown nobody:nogroup "$work"/*
    start sway env HOME="$work" XDG_RUNTIME_DIR="$work/runtime" \
      WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
      sway -c "$work/sway.conf"
    wait_for 20 "module's first line" count_lines "$work/module.lines" 1
    titles=("Tom & Jerry" "<b>bold</b> & <i>" "AT&T's \"best\"" "%{F#f00}x")
    for i in "${!titles[@]}"; do
      poke "//Mp3.Msg id3;${titles[$i]};Band;128;44100;250"
      wait_for 10 "line for report $i" count_lines "$work/module.lines" $((i + 2))
    done
    for i in "${!titles[@]}"; do
      line=$(sed -n "$((i + 2))p" "$work/module.lines")
      text=$(jq -r .text <<<"$line") || fail "not JSON: $line"
      want=$(sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g; '"s/'/\&#39;/g" <<<"Band – ${titles[$i]}")
      [[ $text == "$want" ]] || fail "report $i: $text"
    done
    timeout 10 sh -c "echo '{\"text\":\"end & marker\"}' >$work/marker" ||
      fail "the module's marker could not be written"
    wait_for 10 "Waybar's error for the marker" grep -q 'end & marker' \
      "$work/waybar.log"
    if grep -i 'markup' "$work/waybar.log" | grep -v 'end & marker'; then
      fail "Waybar refused the listener's markup"
    fi
    ;;

  polybar)
    start_bus
    start_display
    start_desk_peer
    # Two bars: one shows the plain text, where the title's action must
    # work (else this test could not see one), one the listener's polybar
    # lines, where it must not.
    for bar in text polybar; do
      cat >"$work/polybar-$bar.ini" <<EOF
[bar/q]
width = 100%
height = 30
modules-left = q
font-0 = DejaVu Sans:size=12
[module/q]
type = custom/script
exec = $work/quillvane-peer --watch --as $bar
tail = true
EOF
    done
    redrawn() {
      awk '/module\/q: Rebuilding cache/ { n++ } n >= 2 && /Redrawing bar/ { ok = 1 }
           END { exit !ok }' "$work/$1.err"
    }
    clicked() {
      [[ $(grep -c 'Received button press' "$work/$1.err") -ge 30 ]]
    }
    click_along_the_bar() {
      local x
      for ((x = 5; x < 600; x += 20)); do
        xdotool mousemove "$x" 15 click 1
      done
    }
    for bar in text polybar; do
      start "polybar-$bar" polybar -c "$work/polybar-$bar.ini" -l trace q
      wait_for 10 "polybar's idle text" grep -q 'module/q: Rebuilding cache' \
        "$work/polybar-$bar.err"
      poke "//Mp3.Msg id3;%{A1:touch $work/clicked-$bar:}Click here and there, all along%{A};Band;128;44100;250"
      wait_for 10 "polybar showing the title" redrawn "polybar-$bar"
      click_along_the_bar
      wait_for 10 "polybar taking the clicks" clicked "polybar-$bar"
      stop_group $((${#groups[@]} - 1))
    done
    [[ -e $work/clicked-text ]] ||
      grep -q 'Executing shell command' "$work/polybar-text.err" ||
      fail "the plain title's action did not run: the test sees no click"
    grep -q 'Executing shell command\|Found matching input area' \
      "$work/polybar-polybar.err" && fail "the title made a click area"
    [[ ! -e $work/clicked-polybar ]] || fail "a click ran the title's command"
    ;;

  listeners)
    start_bus
    start_desk_peer
    for n in 1 2 3; do
      start "listener$n" "$work/quillvane-peer" --watch --format '{title}' \
        --idle-text idle
      wait_for 10 "listener $n's idle text" count_lines "$work/listener$n.out" 1
    done
    expected=$work/expected
    echo idle >"$expected"
    for ((i = 1; i <= 100; i++)); do
      poke "//Mp3.Msg id3;Track $i;Band;128;44100;250"
      echo "Track $i" >>"$expected"
    done
    for n in 1 2 3; do
      wait_for 10 "listener $n's 100 reports" count_lines "$work/listener$n.out" 101
      cmp "$expected" "$work/listener$n.out" ||
        fail "listener $n: $(diff "$expected" "$work/listener$n.out" | head)"
    done
    # The peer goes away: idle; it comes back: its (empty) report, idle.
    stop_group 0
    for n in 1 2 3; do
      wait_for 10 "listener $n's idle text" count_lines "$work/listener$n.out" 102
      [[ $(tail -n 1 "$work/listener$n.out") == idle ]] ||
        fail "listener $n after the peer: $(tail -n 1 "$work/listener$n.out")"
    done
    start_desk_peer
    poke "//Mp3.Msg id3;Back;Band;128;44100;250"
    for n in 1 2 3; do
      wait_for 10 "listener $n's report from the new peer" \
        count_lines "$work/listener$n.out" 103
      [[ $(tail -n 1 "$work/listener$n.out") == Back ]] ||
        fail "listener $n after the peer came back"
    done
    # SIGTERM ends a listener cleanly, and so does a reader that goes away
    # (here once the next report is to be written).
    listener=${groups[1]}
    groups[1]=
    kill -TERM "$listener"
    status=0
    wait "$listener" || status=$?
    [[ $status == 0 ]] || fail "SIGTERM ended a listener with status $status"
    start piped sh -c "'$work/quillvane-peer' --watch | head -n 1"
    wait_for 10 "the reader's one line" count_lines "$work/piped.out" 1
    poke "//Mp3.Msg id3;Unread;Band;128;44100;250"
    gone() { ! kill -0 -- "-${groups[-1]}" 2>/dev/null; }
    wait_for 10 "the end of the listener whose reader went" gone
    ;;

  *)
    fail "no such case"
    ;;
esac
echo "$case_name: passed"
