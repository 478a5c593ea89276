#!/usr/bin/env bash
# Measures the standalone app's CPU use per thread, its window shown on an Xvfb
# display, audio through a JACK dummy server (48 kHz, 256-sample blocks).
#   scripts/measure-idle.sh [seconds=10] [case=silence]
# Cases:
#   silence        no input, no pointer: the drawing asleep, the knobs still
#   playing        a JACK client plays docs/examples/speech.wav, looped, into the app
#   playing-large  the same with the window at its largest, 1760 x 1160
# ZIRLIN_APP names another build of the app to measure (e.g. one kept from before a change);
# ZIRLIN_MEASURE_SCREENSHOT=FILE saves the window as it was at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app="${ZIRLIN_APP:-${ZIRLIN_BUILD_DIR:-$root/build}/ZirlinVerb_artefacts/Release/Standalone/zirlin-verb}"
seconds=${1:-10}
case=${2:-silence}
case "$case" in
    silence|playing|playing-large) ;;
    *) echo "unknown case '$case' (silence, playing, playing-large)" >&2; exit 2 ;;
esac
display=${ZIRLIN_MEASURE_DISPLAY:-:77}
server=${ZIRLIN_MEASURE_JACK_SERVER:-zirlinidle}

work=$(mktemp -d)
services="$work/services"
cleanup() {
    [ -n "${player:-}" ] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null || true
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    "$root/tests/fixtures/service.sh" stop jack "$services"
    "$root/tests/fixtures/service.sh" stop xvfb "$services"
    rm -rf "$work"
}
trap cleanup EXIT
"$root/tests/fixtures/service.sh" start xvfb "$services" "$display"
"$root/tests/fixtures/service.sh" start jack "$services" "$server"
export DISPLAY="$display" JACK_DEFAULT_SERVER="$server"

mkdir -p "$work/home/.zirlin-verb"
cat >"$work/home/.zirlin-verb/zirlin-verb.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/></VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML

HOME="$work/home" "$app" >"$work/app.log" 2>&1 &
pid=$!

wait_for() { for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done; echo "timed out: $*" >&2; return 1; }
app_window() { xdotool search --all --onlyvisible --pid "$pid" --name '^zirlin-verb$' 2>/dev/null | tail -n 1; }

if [ "$case" != silence ]; then
    # Long enough to play through any measurement: the dry sample, at the server's
    # rate, repeated back to back.
    repeats=$(( (seconds + 30) / 3 ))
    sox "$root/docs/examples/speech.wav" -r 48000 "$work/speech.wav" repeat "$repeats"
    wait_for sh -c 'jack_lsp 2>/dev/null | grep -q "^zirlin-verb:in_2$"'
    JACK_PLAY_CONNECT_TO="zirlin-verb:in_%d" jack-play "$work/speech.wav" >"$work/player.log" 2>&1 &
    player=$!
    wait_for sh -c 'jack_lsp 2>/dev/null | grep -q "^jack-play.*:out_1$"'
    out=$(jack_lsp | grep '^jack-play.*:out_1$' | head -n 1)
    jack_connect "$out" zirlin-verb:in_2 2>/dev/null || true # the file is mono: both inputs
fi
if [ "$case" = playing-large ]; then
    wait_for test -n "$(app_window)"
    xdotool windowmove "$(app_window)" 0 0 windowsize "$(app_window)" 1760 1160
fi
sleep 5 # start-up, first bake; in silence the drawing falls asleep

ticks() { for t in /proc/"$pid"/task/*; do printf '%s %s\n' "$(basename "$t")" "$(awk '{print $14 + $15}' "$t/stat")"; done; }
ticks >"$work/before"
sleep "$seconds"
ticks >"$work/after"
if [ -n "${ZIRLIN_MEASURE_SCREENSHOT:-}" ]; then
    import -window "$(app_window)" "$ZIRLIN_MEASURE_SCREENSHOT"
fi

hz=$(getconf CLK_TCK)
echo "CPU over ${seconds} s, case ${case}, percent of one core ($(cut -d' ' -f1-3 /proc/loadavg) load):"
[ "$case" = playing-large ] && echo "  window $(xwininfo -id "$(app_window)" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w " x " h}')"
join "$work/before" "$work/after" | while read -r tid a b; do
    printf '%s %s %s\n' "$tid" "$(tr ' ' _ <"/proc/$pid/task/$tid/comm" 2>/dev/null || echo gone)" $((b - a))
done >"$work/threads"
# The main thread runs the message loop and "JUCE Timer" the timers; the JACK client's
# process thread has no name of its own: it is taken to be the busiest of the others.
audio=$(awk -v main="$pid" '$1 != main && $2 != "JUCE_Timer" {print $3, $1}' "$work/threads" | sort -rn | head -n 1 | cut -d' ' -f2)
percent() { awk -v d="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%6.2f", 100 * d / hz / s }'; }
while read -r tid name d; do
    role=""
    [ "$tid" = "$pid" ] && role="message"
    [ "$name" = JUCE_Timer ] && role="timer"
    [ "$tid" = "$audio" ] && role="audio"
    printf '  %-16s %-8s %s %%  %s\n' "$name" "$tid" "$(percent "$d")" "$role"
done <"$work/threads"
total=$(awk '{s += $3} END {print s}' "$work/threads")
printf '  %-25s %s %%\n' total "$(percent "$total")"
awk -v main="$pid" -v audio="$audio" '$1 == main {m = $3} $1 == audio {a = $3} END {
    if (a > 0) printf "  message / audio: %.1f\n", m / a }' "$work/threads"
