#!/usr/bin/env bash
# quorvane-cli guide against Debian's real INDI server and its telescope
# simulator, with captures made from the mount's position: the picture
# moves 1 pixel per arc-second through a camera turned by 30 degrees, and
# drifts slowly. The tool calibrates, stores the calibration and guides the
# drift away; SIGINT ends it cleanly; a second run uses the stored
# calibration and stops with a message when the Sun leaves the captures; a
# third stops when the server goes away. Fails when indiserver is missing.
set -u
. "$(dirname "$0")/support/lib.sh"
CLI=$(readlink -f "${4:?quorvane-cli}")
SKY=$(dirname "$(readlink -f "${3:?qv_write_capture}")")/qv_sky_capture
[ -x "$SKY" ] || fail "no $SKY"

for tool in indiserver indi_simulator_telescope indi_getprop; do
  command -v "$tool" > /dev/null || fail "$tool is missing (Debian package indi-bin, scripts/install-deps.sh)"
done

work=$(mktemp -d /tmp/quorvane-guide-XXXXXX)
server=      # the indiserver started here
drivers=     # its drivers
writer=      # the capture writer
guide=       # quorvane-cli guide
cleanup() {
  [ -n "$guide" ] && kill -9 "$guide" 2> /dev/null
  [ -n "$writer" ] && kill -9 "$writer" 2> /dev/null
  stop_indiserver
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
mkdir home captures

start_indiserver indi_simulator_telescope
URL="indi://127.0.0.1:$port/Telescope Simulator"

cat > Quorvane.ini << 'INI'
[GENERAL]
DebugLogLevel=1
[CAPTURE]
FileExtension=bmp
[AUTO-GUIDING]
CalibrationOffset=30.0
AdjustmentThreshold=2
INI

# Connected and kept connected (indi_setprop, as another client would), away
# from the pole where the simulator starts.
# Tracking on, so that the picture stays put but for the drift.
get() { indi_getprop -1 -t 3 -h 127.0.0.1 -p "$port" "Telescope Simulator.$1" 2> /dev/null; }
coord() { get "EQUATORIAL_EOD_COORD.$1"; }
indi_setprop -h 127.0.0.1 -p "$port" "Telescope Simulator.CONNECTION.CONNECT=On" > /dev/null 2>&1
for _ in $(seq 100); do [ -n "$(get TELESCOPE_TRACK_STATE.TRACK_ON)" ] && break; sleep 0.1; done
indi_setprop -h 127.0.0.1 -p "$port" "Telescope Simulator.TELESCOPE_TRACK_STATE.TRACK_ON=On" > /dev/null 2>&1
for _ in $(seq 50); do [ "$(get TELESCOPE_TRACK_STATE.TRACK_ON)" = On ] && break; sleep 0.1; done
[ "$(get TELESCOPE_TRACK_STATE.TRACK_ON)" = On ] || fail "the simulator does not track"
ra=$(coord RA)
[ -n "$ra" ] || fail "no position from the simulator"
timeout 120 "$CLI" mount "$URL" --slew "$(awk -v r="$ra" 'BEGIN { printf "%.4f", r }'),20" > out.txt 2> err.txt \
  || fail "slew to +20: $(cat err.txt)"
ra0=$(coord RA)
dec0=$(coord DEC)

# The capture writer: every half second a capture of the picture as the
# mount points now, plus the drift; with the file "flat" present, an empty sky.
start=$(date +%s.%N)
(
  n=0
  while :; do
    r=$(coord RA); d=$(coord DEC)
    if [ -n "$r" ] && [ -n "$d" ]; then
      set -- $(awk -v r="$r" -v d="$d" -v r0="$ra0" -v d0="$dec0" -v s="$start" -v now="$(date +%s.%N)" 'BEGIN {
        pi = 3.14159265358979; dr = r - r0; if (dr > 12) dr -= 24; if (dr < -12) dr += 24
        e = dr * 15 * 3600 * cos(d * pi / 180); n = (d - d0) * 3600; a = 30 * pi / 180; t = now - s
        printf "%.3f %.3f", e * cos(a) - n * sin(a) + 0.4 * t, e * sin(a) + n * cos(a) - 0.25 * t }')
      # Drawn aside, and put in place only when the mount has not moved while
      # it was drawn (on a loaded machine that takes a while): a capture
      # never shows where the mount was before a slew that ended meanwhile.
      if [ -e flat ]; then "$SKY" render.bmp "$1" "$2" --flat; else "$SKY" render.bmp "$1" "$2"; fi
      if awk -v r="$r" -v d="$d" -v r2="$(coord RA)" -v d2="$(coord DEC)" \
           'BEGIN { exit !(r2 != "" && (r - r2) ^ 2 < 1e-10 && (d - d2) ^ 2 < 1e-8) }'; then
        n=$((n + 1))
        mv render.bmp "captures/c$n.bmp"
        # Older captures go, as a capture program's would be taken away.
        rm -f "captures/c$((n - 8)).bmp"
      else
        rm -f render.bmp
      fi
    fi
    sleep 0.5
  done
) &
writer=$!

offsets() { grep -o 'Offset in pixels: [0-9]*' err.txt | awk '{ print $4 }'; }

# Calibrate and guide.
timeout 280 "$CLI" guide "$URL" --watch captures --region 120,90,120,100 --calibrate --interval 0.5 \
  > out.txt 2> err.txt &
guide=$!
wait_for_text err.txt 90 "Calibrated: " || fail "no calibration: $(tail -n 20 err.txt)"
for _ in $(seq 600); do
  [ "$(offsets | wc -l)" -ge 40 ] && break
  kill -0 "$guide" 2> /dev/null || break
  sleep 0.1
done
[ "$(offsets | wc -l)" -ge 40 ] || fail "fewer than 40 guided captures: $(grep -v 'INFO\|New capture' err.txt | head -60)"
kill -INT "$guide"
for _ in $(seq 100); do kill -0 "$guide" 2> /dev/null || break; sleep 0.1; done
kill -0 "$guide" 2> /dev/null && fail "guide still runs 10 s after SIGINT"
wait "$guide"
status=$?
guide=
[ "$status" -eq 0 ] || fail "guide ended by SIGINT exited $status: $(tail -n 5 err.txt)"
grep -q "Guiding ended" err.txt || fail "no end line: $(tail -n 5 err.txt)"
grep -q "Guiding stopped" err.txt && fail "guiding stopped: $(grep 'Guiding stopped' err.txt)"
grep -q "so correction will be made" err.txt || fail "no correction made: $(tail -n 20 err.txt)"
# The drift (some 12 pixels over the run) is held: the last 20 offsets stay small.
largest=$(offsets | tail -n 20 | sort -n | tail -n 1)
[ "$largest" -le 6 ] || fail "offsets of up to $largest pixels in the last 20 captures: $(offsets | tr '\n' ' ')"
grep -q '^CalibrationRAX=' Quorvane.ini || fail "the calibration was not stored: $(cat Quorvane.ini)"
cp err.txt guided.txt

# The stored calibration; the Sun leaves the captures: a message and exit 1.
timeout 120 "$CLI" guide "$URL" --watch captures --region 120,90,120,100 --interval 0.5 > out.txt 2> err.txt &
guide=$!
wait_for_text err.txt 30 "Using the stored calibration" || fail "stored calibration not used: $(tail -n 5 err.txt)"
wait_for_text err.txt 30 "Offset in pixels" || fail "no guiding on the stored calibration: $(tail -n 5 err.txt)"
touch flat
for _ in $(seq 300); do kill -0 "$guide" 2> /dev/null || break; sleep 0.1; done
kill -0 "$guide" 2> /dev/null && fail "guide goes on without the Sun: $(tail -n 5 err.txt)"
wait "$guide"
status=$?
guide=
[ "$status" -eq 1 ] || fail "lost detail exited $status"
grep -q "Guiding stopped: the guide region no longer looks like its reference" err.txt \
  || fail "no reason given: $(tail -n 5 err.txt)"
rm -f flat
sleep 1.5  # the last empty sky written
rm -f captures/*.bmp

# The server goes away while guiding: a message and exit 1, at once.
timeout 120 "$CLI" guide "$URL" --watch captures --region 120,90,120,100 --interval 0.5 > out.txt 2> err.txt &
guide=$!
wait_for_text err.txt 30 "Offset in pixels" || fail "no guiding: $(tail -n 5 err.txt)"
drivers=$(pgrep -P "$server" | tr '\n' ' ')
kill -9 "$server"
wait "$server" 2> /dev/null
server=
for _ in $(seq 150); do kill -0 "$guide" 2> /dev/null || break; sleep 0.1; done
kill -0 "$guide" 2> /dev/null && fail "guide goes on 15 s after the server died"
wait "$guide"
status=$?
guide=
[ "$status" -eq 1 ] || fail "a lost server exited $status"
grep -q "Lost the mount: The INDI server at 127.0.0.1:$port closed the connection" err.txt \
  || fail "no message for the lost server: $(tail -n 5 err.txt)"

# Usage errors.
for args in "" "--watch captures" "--region 1,2,3,4" "--watch captures --region 1,2,0,4" \
  "--watch captures --region 1,2,3,4 --interval 0" "--watch captures --region 1,2,3,4 --threshold x"; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  timeout 20 "$CLI" guide ASCOM.Simulator.Telescope $args > out.txt 2> err.txt
  [ $? -eq 2 ] || fail "'$args' is not a usage error"
done
echo "offsets of the guided run (pixels): $(grep -o 'Offset in pixels: [0-9]*' guided.txt | awk '{ printf "%s ", $4 }')"
echo "ok"
