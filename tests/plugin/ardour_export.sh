#!/usr/bin/env bash
# Exports through the VST3 in a host without a user, by hand (not part of the test command: Debian's
# Ardour is a large package that scripts/setup.sh does not install). Each session of Ardour's
# headless session tool (ardour7-lua, the "None (Dummy)" back end at RATE, on a virtual display of
# its own) puts the plug-in on a MIDI track behind a small script that plays note 48 (pad A1) at
# every whole second of the transport for a quarter of a second, and exports the first ten seconds
# twice (Session:simple_export, 32-bit float at the session's rate, no dither); Ardour deactivates
# and activates the plug-in around each export. Pad A1 of the local project 0 holds a 1 kHz tone of
# half a second (written by plugin_host_tests' tool). Each export is measured: a note sounded when
# the half second after it holds the tone and the rest of its second is silent. With SLOW_MS, every
# open of a pad file (BANK*.SMP, found or not) takes that long, as on a network share (a preloaded
# shim around open()). Prints, per session, the notes that sounded in each export, whether the two
# exports hold the same samples, how the host ended and how long it took from the plug-in's load to
# the first export's end and from the last export's end to the host's exit; then the totals.
# With WITHOUT_PLUGIN=1 the track holds the note script alone, with ARDOUR_SYNTH=1 the host's own
# instrument (ACE Reasonable Synth) in the plug-in's place: the host's own endings, for comparison.
# (Ardour 7.3's headless tool aborts now and then as it closes a session after two exports, with its
# own instrument too; under valgrind its only reports are its own teardown's reads of the session it
# had freed.)
# Usage: tests/plugin/ardour_export.sh VST3_BUNDLE PLUGIN_HOST_TESTS [SESSIONS (5)] [RATE (48000)] [SLOW_MS (0)]
# (exits 77 when Ardour, Xvfb or a C compiler is missing)
set -u
bundle=$(cd "$1" && pwd)
tool="$2"
sessions=${3:-5}
rate=${4:-48000}
slow_ms=${5:-0}
for t in ardour7-lua xvfb-run cc python3; do
    command -v "$t" > /dev/null || { echo "ardour_export: $t is not installed: skipped"; exit 77; }
done
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "ardour_export: $scanner is missing: skipped"; exit 77; }

# (a folder without a dot in its name: the host passes over such plug-in paths)
work=$(mktemp -d /tmp/mirra-ardour-export-XXXXXX)
cleanup() { [ -n "${KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
home="$work/home"
mkdir -p "$home/.config/ardour7/scripts" "$home/.config/ardour7/export" "$work/vst3"
cp -r "$bundle" "$work/vst3/"
name=$(basename "$bundle" .vst3)
find "$work/vst3" -exec touch -h -d "1 minute ago" {} +
env HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$work/vst3/$name.vst3" \
    || { echo "ardour_export: the scanner refused the bundle"; exit 1; }
HOME="$home" MIRRA_TEST_HOME="$home" MIRRA_TONE_PROJECT_SECONDS=0.5 "$tool" --gtest_filter='Vst3HostTool.*' \
    > "$work/tool.log" 2>&1 || { echo "ardour_export: the project was not written"; cat "$work/tool.log"; exit 1; }

cat > "$home/.config/ardour7/scripts/mirra_note_clock.lua" << 'EOF'
ardour {
    ["type"]    = "dsp",
    name        = "MIRRA Note Clock",
    category    = "Utility",
    license     = "MIT",
    author      = "tests",
    description = [[Note 48 at every whole second of the transport, for a quarter of a second]]
}

function dsp_ioconfig ()
    return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

function dsp_run (_, _, n_samples)
    local cnt = 1
    if not Session:transport_rolling () then return end
    local pos = Session:transport_sample ()
    local rate = Session:nominal_sample_rate ()
    for _, event in ipairs ({ { 0, 0x90, 127 }, { math.floor (rate / 4), 0x80, 0 } }) do
        local t = math.ceil ((pos - event[1]) / rate) * rate + event[1]
        while t < pos + n_samples do
            midiout[cnt] = { ["time"] = t - pos + 1, ["data"] = { event[2], 48, event[3] } }
            cnt = cnt + 1
            t = t + rate
        end
    end
end
EOF

# 32-bit float at the session's rate, no dither: two exports of the same notes can be compared.
cat > "$home/.config/ardour7/export/mirra_float.format" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="MIRRA float" id="6a1f3e52-9d1c-4f54-8f59-0d2f4f1c9a01" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start>
        <Trim enabled="false"/>
        <Add enabled="false">
          <Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/>
        </Add>
      </Start>
      <End>
        <Trim enabled="false"/>
        <Add enabled="false">
          <Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/>
        </Add>
      </End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
EOF
cat > "$home/.config/ardour7/export/mirra_float.preset" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="6a1f3e52-9d1c-4f54-8f59-0d2f4f1c9a02" name="MIRRA float">
  <ExportFormat id="6a1f3e52-9d1c-4f54-8f59-0d2f4f1c9a01"/>
</ExportPreset>
EOF

preload=""
if [ "$slow_ms" -gt 0 ]; then
    cat > "$work/slow_open.c" << EOF
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>
static int padFile (const char* p)
{
    const char* name = p ? strrchr (p, '/') : 0;
    return name && strncmp (name, "/BANK", 5) == 0 && strstr (name, ".SMP") != 0;
}
#define SLOW(fn, ...) \\
    if (padFile (path)) usleep ($slow_ms * 1000); \\
    static int (*real) () = 0; if (! real) real = dlsym (RTLD_NEXT, #fn); \\
    return real (__VA_ARGS__);
int open (const char* path, int flags, ...) { va_list a; va_start (a, flags); int m = va_arg (a, int); va_end (a); SLOW (open, path, flags, m) }
int open64 (const char* path, int flags, ...) { va_list a; va_start (a, flags); int m = va_arg (a, int); va_end (a); SLOW (open64, path, flags, m) }
EOF
    cc -shared -fPIC -O1 -o "$work/slow_open.so" "$work/slow_open.c" -ldl || { echo "ardour_export: the shim did not build"; exit 1; }
    preload="$work/slow_open.so"
fi

cat > "$work/export.lua" << EOF
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session ("$work/session", "session", $rate)
assert (s, "no session")
local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
  ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "m",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local t = tracks:front ()
assert (t:add_processor_by_index (ARDOUR.LuaAPI.new_luaproc (s, "MIRRA Note Clock"), 0, nil, true) == 0)
if "${WITHOUT_PLUGIN:-}" ~= "1" then
  local p = ARDOUR.LuaAPI.new_plugin (s, "$name", ARDOUR.PluginType.VST3, "")
  if "${ARDOUR_SYNTH:-}" == "1" then
    p = ARDOUR.LuaAPI.new_plugin (s, "ACE Reasonable Synth", ARDOUR.PluginType.LV2, "")
  end
  assert (not p:isnil (), "the plug-in was not found")
  assert (t:add_processor_by_index (p, 1, nil, true) == 0)
end
print ("session loaded")
for i = 1, 2 do
  local e = s:simple_export ()
  assert (e:set_preset ("6a1f3e52-9d1c-4f54-8f59-0d2f4f1c9a02"), "no preset")
  e:set_name ("export" .. i)
  e:set_folder ("$work/out")
  e:set_range (0, 10 * $rate)
  assert (e:run_export (), "export " .. i .. " failed")
  print ("exported " .. i)
end
-- The script's own references to the track go before the session does.
tracks = nil
t = nil
collectgarbage ()
close_session ()
print ("session closed")
EOF

cat > "$work/measure.py" << 'EOF'
import struct, sys
def samples(path):
    data = open(path, 'rb').read()
    # RIFF: find the 'fmt ' and 'data' chunks (float WAV, which the wave module does not read)
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if tag == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[pos + 8:pos + 24])
        elif tag == b'data':
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    channels, rate = fmt[1], fmt[2]
    values = struct.unpack('<%df' % (len(body) // 4), body)
    return values[0::channels], rate, body
def rms(x, a, b):
    s = x[a:b]
    return (sum(v * v for v in s) / max(1, len(s))) ** 0.5
bodies = []
counts = []
for path in sys.argv[1:]:
    x, rate, body = samples(path)
    bodies.append(body)
    n = 0
    for k in range(10):
        if rms(x, int((k + 0.01) * rate), int((k + 0.45) * rate)) > 0.05 and rms(x, int((k + 0.6) * rate), int((k + 0.95) * rate)) < 0.001:
            n += 1
    counts.append(n)
print(" ".join("%d/10" % n for n in counts), "identical" if len(bodies) == 2 and bodies[0] == bodies[1] else "different")
EOF

all_sounded=0; exports=0; identical=0; aborted=0; failed=0
for session in $(seq "$sessions"); do
    rm -rf "$work/session" "$work/out"
    mkdir -p "$work/out"
    # Each line of the host's output behind the seconds since the session's start, for the times.
    env HOME="$home" VST3_PATH="$work/vst3" ${preload:+LD_PRELOAD="$preload"} \
        timeout 900 xvfb-run -a ardour7-lua "$work/export.lua" 2>&1 \
        | while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done > "$work/session.log"
    rc=${PIPESTATUS[0]}
    ended_at=$(date +%s.%N)
    # From the plug-in's load (the session set up) to the first export's end, and from the last
    # export's end to the host's exit.
    times=$(awk -v end="$ended_at" '
        / session loaded$/ { loaded = $1 } / exported 1$/ { first = $1 } / exported [0-9]+$/ { last = $1 }
        END { if (loaded && first) printf "load to first export %.1f s, last export to exit %.1f s", first - loaded, end - last
              else printf "no export timed" }' "$work/session.log")
    ended="exit $rc"
    # A host ended by a signal (134 abort, 135 bus error, 139 segmentation fault), with the C
    # library's word on a corrupted heap where it gave one; 124 is the time-out.
    if [ $rc -gt 128 ]; then
        ended="$ended (signal $((rc - 128)))$(grep -m1 -E 'corrupted|double free|free\(\)|malloc' "$work/session.log" | sed 's/^/: /')"
        aborted=$((aborted + 1))
    fi
    files=$(ls "$work"/out/export*.wav 2> /dev/null | sort)
    if [ -n "$files" ]; then
        measured=$(python3 "$work/measure.py" $files)
    else
        measured="no export"
    fi
    for n in $(echo "$measured" | grep -o '[0-9]*/10' | cut -d/ -f1); do
        exports=$((exports + 1))
        [ "$n" -eq 10 ] && all_sounded=$((all_sounded + 1))
    done
    echo "$measured" | grep -q identical && identical=$((identical + 1))
    grep -q ' session closed$' "$work/session.log" || failed=$((failed + 1))
    echo "ardour_export: session $session: $measured; $ended; $times"
done
echo "ardour_export: exports whose notes all sounded $all_sounded of $exports; sessions with identical exports $identical of $sessions; hosts ended by a signal $aborted; sessions that did not close $failed"
[ "$all_sounded" -eq $((2 * sessions)) ] && [ "$aborted" -eq 0 ] && [ "$failed" -eq 0 ]
