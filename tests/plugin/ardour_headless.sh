#!/usr/bin/env bash
# The VST3 in a host without a display, by hand (not part of the test command: Debian's Ardour is a
# large package that scripts/setup.sh does not install). Ardour's headless session (ardour7-lua)
# creates a session on a JACK server of its own (the dummy back end, 48000 Hz, periods of 512), puts
# two instances of the plug-in on a track, rolls for three seconds, stops, saves and closes the
# session; a second host process loads it again (both instances must come back), rolls, removes
# both instances, saves and closes; ROUNDS times. Any exit other than 0, or a round that did not reach its end, fails.
# Usage: tests/plugin/ardour_headless.sh VST3_BUNDLE [ROUNDS]   (exits 77 when Ardour or jackd is missing)
set -u
bundle=$(cd "$1" && pwd)
rounds=${2:-5}
for tool in ardour7-lua jackd; do
    command -v "$tool" > /dev/null || { echo "ardour_headless: $tool is not installed: skipped"; exit 77; }
done
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "ardour_headless: $scanner is missing: skipped"; exit 77; }

# (a folder without a dot in its name: the host passes over such plug-in paths)
work=$(mktemp -d /tmp/mirra-ardour-XXXXXX)
server="mirra-ardour-$$"
jackd_pid=""
cleanup() {
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2> /dev/null && wait "$jackd_pid" 2> /dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
env -u DISPLAY HOME="$work" jackd -n "$server" -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
sleep 2

mkdir -p "$work/vst3"
cp -r "$bundle" "$work/vst3/"
name=$(basename "$bundle" .vst3)

# Ardour reads its plug-ins from its cache: the scanner fills it for the copied bundle. The cache
# counts only when it is newer than the module by its time in whole seconds: the copy is dated a
# minute back, or a copy and scan within one second would leave the plug-in unknown.
find "$work/vst3" -exec touch -h -d "1 minute ago" {} +
env -u DISPLAY HOME="$work" LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$work/vst3/$name.vst3" \
    || { echo "ardour_headless: the scanner refused the bundle"; exit 1; }

cat > "$work/session.lua" << EOF
AudioEngine:set_backend ("JACK", "", "")
local s = create_session ("$work/session", "session", 48000)
assert (s, "no session")
local track = s:new_audio_track (2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
for i = 1, 2 do
  local p = ARDOUR.LuaAPI.new_plugin (s, "$name", ARDOUR.PluginType.VST3, "")
  assert (not p:isnil (), "the plug-in was not found")
  track:front ():add_processor_by_index (p, 0, nil, true)
end
s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (3000000)
s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
s:save_state ("", false, false, false, false, false)
close_session ()
print ("session closed")

EOF

# The saved session opened again by a second host process, as a user reopens it (the headless
# session's own reload after a close hangs or crashes in the host's engine, with or without the
# plug-in).
cat > "$work/reload.lua" << EOF
AudioEngine:set_backend ("JACK", "", "")
local s = load_session ("$work/session", "session")
assert (s, "the session did not load again")
local t = s:route_by_name ("t")
assert (not t:isnil (), "no track after the reload")
local found = 0
while not t:nth_plugin (found):isnil () do found = found + 1 end
assert (found == 2, "the reloaded session holds " .. found .. " instances")
s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (2000000)
s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
while not t:nth_plugin (0):isnil () do
  assert (t:remove_processor (t:nth_plugin (0), nil, true) == 0, "an instance was not removed")
end
s:save_state ("", false, false, false, false, false)
close_session ()
print ("session reloaded, instances removed")
EOF

failed=0
for round in $(seq "$rounds"); do
    rm -rf "$work/session"
    env -u DISPLAY HOME="$work" JACK_DEFAULT_SERVER="$server" VST3_PATH="$work/vst3" \
        timeout 120 ardour7-lua "$work/session.lua" > "$work/round.log" 2>&1
    rc=$?
    if [ $rc -eq 0 ] && grep -q "^session closed" "$work/round.log"; then
        env -u DISPLAY HOME="$work" JACK_DEFAULT_SERVER="$server" VST3_PATH="$work/vst3" \
            timeout 120 ardour7-lua "$work/reload.lua" >> "$work/round.log" 2>&1
        rc=$?
    fi
    if [ $rc -ne 0 ] || ! grep -q "^session reloaded, instances removed" "$work/round.log"; then
        echo "ardour_headless: round $round FAILED (exit $rc)"
        grep -v '^\[INFO\]' "$work/round.log" | tail -5
        failed=1
    else
        echo "ardour_headless: round $round: saved, closed, reloaded, instances removed"
    fi
done
exit $failed
