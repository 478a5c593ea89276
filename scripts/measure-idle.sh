#!/usr/bin/env bash
# Measures the standalone app's CPU use while idle: silence in, no pointer,
# window shown on an Xvfb display, audio through a JACK dummy server.
#   scripts/measure-idle.sh [seconds=10]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app="${ZIRLIN_BUILD_DIR:-$root/build}/ZirlinVerb_artefacts/Release/Standalone/zirlin-verb"
seconds=${1:-10}
work=$(mktemp -d)
services="$work/services"
cleanup() {
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    "$root/tests/fixtures/service.sh" stop jack "$services"
    "$root/tests/fixtures/service.sh" stop xvfb "$services"
    rm -rf "$work"
}
trap cleanup EXIT
"$root/tests/fixtures/service.sh" start xvfb "$services" :77
"$root/tests/fixtures/service.sh" start jack "$services" zirlinidle

mkdir -p "$work/home/.zirlin-verb"
cat >"$work/home/.zirlin-verb/zirlin-verb.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/></VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML

HOME="$work/home" DISPLAY=:77 JACK_DEFAULT_SERVER=zirlinidle "$app" >"$work/app.log" 2>&1 &
pid=$!
sleep 5 # start-up, first bake and the drawing falling asleep

ticks() { for t in /proc/"$pid"/task/*; do printf '%s %s\n' "$(basename "$t")" "$(awk '{print $14 + $15}' "$t/stat")"; done; }
ticks >"$work/before"
sleep "$seconds"
ticks >"$work/after"

hz=$(getconf CLK_TCK)
echo "CPU over ${seconds} s idle, percent of one core:"
join "$work/before" "$work/after" | while read -r tid a b; do
    name=$(cat /proc/"$pid"/task/"$tid"/comm 2>/dev/null || echo gone)
    awk -v n="$name" -v t="$tid" -v d=$((b - a)) -v hz="$hz" -v s="$seconds" \
        'BEGIN { printf "  %-16s %-8s %6.2f %%\n", n, t, 100 * d / hz / s }'
done
total=$(( $(awk '{s += $2} END {print s}' "$work/after") - $(awk '{s += $2} END {print s}' "$work/before") ))
awk -v d="$total" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "  total                     %6.2f %%\n", 100 * d / hz / s }'
