#!/usr/bin/env bash
# quorvane-cli mount on Debian's real INDI server (indiserver) and its
# telescope simulator: the server's telescopes listed, connect with tracking
# at the solar rate, position, nudges north, south, east and west, a slew
# that arrives, the device disconnected after each run unless another client
# had connected it (then it stays connected); a server killed in
# the middle of a long slew ends the slew with a message at once; and the
# built-in simulator's nudge. Fails when indiserver is missing.
set -u
. "$(dirname "$0")/support/lib.sh"
CLI=$(readlink -f "${4:?quorvane-cli}")

for tool in indiserver indi_simulator_telescope indi_simulator_focus indi_getprop indi_setprop; do
  command -v "$tool" > /dev/null || fail "$tool is missing (Debian package indi-bin, scripts/install-deps.sh)"
done

work=$(mktemp -d /tmp/quorvane-indi-XXXXXX)
server=      # the indiserver started here
drivers=     # its drivers, noted while it runs
background=  # a quorvane-cli run in the background
cleanup() {
  [ -n "$background" ] && kill -9 "$background" 2> /dev/null
  stop_indiserver
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
mkdir home

start_indiserver -v indi_simulator_telescope indi_simulator_focus
URL="indi://127.0.0.1:$port/Telescope Simulator"

# Runs quorvane-cli with a time-out; its output in out.txt and err.txt.
cli() { timeout 60 "$CLI" "$@" > out.txt 2> err.txt; }

# Seconds (of time or of arc) of a position text "[-]HH:MM:SS.S".
seconds() {
  awk -v t="$1" 'BEGIN { s = 1; if (substr(t, 1, 1) == "-") { s = -1; t = substr(t, 2) }
                         split(t, p, ":"); printf "%.2f", s * (p[1] * 3600 + p[2] * 60 + p[3]) }'
}
# The right ascension (seconds of time) and declination (arc-seconds) of the
# first or last "Position:" line of out.txt.
position() {  # first|last
  local line
  if [ "$1" = first ]; then line=$(grep -m 1 '^Position: ' out.txt); else line=$(grep '^Position: ' out.txt | tail -n 1); fi
  [ -n "$line" ] || return 1
  set -- $line
  [ "$2" = RA ] && [ "$4" = Dec ] || return 1
  echo "$(seconds "$3") $(seconds "$5")"
}
# True when |a - b| <= tolerance.
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }'; }

# The server's telescopes: the simulator, not the focuser.
cli mount --list "127.0.0.1:$port" || fail "list: $(cat err.txt)"
[ "$(cat out.txt)" = "$URL" ] || fail "listed telescopes: $(cat out.txt)"

# Connect: the device is switched on, tracks at the solar rate, and is
# switched off again at the end of each run (the next one connects it anew).
cli mount "$URL" --position --debug 1 || fail "connect: $(cat err.txt)"
[ "$(grep -c '^Position: RA [0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9] Dec -\?[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9]$' out.txt)" = 1 ] \
  || fail "position line: $(cat out.txt)"
for line in "Connecting 'Telescope Simulator'" "Set the tracking rate of 'Telescope Simulator' to solar" \
  "Switched tracking on for 'Telescope Simulator'"; do
  grep -qF "$line" err.txt || fail "no line '$line': $(cat err.txt)"
done
p=$(position first) || fail "unreadable position: $(cat out.txt)"
read -r ra0 dec0 <<< "$p"

# A slew away from the pole, where the simulator starts: it arrives.
target_ra=$(awk -v s="$ra0" 'BEGIN { printf "%.4f", s / 3600 }')
cli mount "$URL" --slew "$target_ra,60" --debug 1 || fail "slew: $(cat err.txt)"
grep -qF "Connecting 'Telescope Simulator'" err.txt || fail "the last run left the device connected"
p=$(position last) || fail "no position after the slew: $(cat out.txt)"
read -r ra dec <<< "$p"
near "$ra" "$(awk -v h="$target_ra" 'BEGIN { print h * 3600 }')" 0.5 && near "$dec" 216000 5.1 \
  || fail "the slew to $target_ra h, +60 deg ended at $(tail -n 1 out.txt)"

# Nudges of 60 arc-seconds: north and south move the declination by 60
# arc-seconds, east and west the right ascension by 4 seconds of time.
for nudge in "N 0 60" "S 0 -60" "E -4 0" "W 4 0"; do
  set -- $nudge
  cli mount "$URL" --nudge "$1" 60 || fail "nudge $1: $(cat err.txt)"
  p=$(position first) || fail "nudge $1: no position before: $(cat out.txt)"
  read -r ra0 dec0 <<< "$p"
  p=$(position last) || fail "nudge $1: no position after: $(cat out.txt)"
  read -r ra dec <<< "$p"
  grep -q '^Target: ' out.txt || fail "nudge $1: no target line: $(cat out.txt)"
  near "$(awk -v a="$ra" -v b="$ra0" 'BEGIN { print a - b }')" "$2" 0.5 &&
    near "$(awk -v a="$dec" -v b="$dec0" 'BEGIN { print a - b }')" "$3" 5.1 ||
    fail "nudge $1 moved from RA $ra0 s, Dec $dec0 arcsec to RA $ra s, Dec $dec arcsec"
done

# A device that another client connected (indi_setprop here, a planetarium
# program at the telescope) is used and left connected.
prop() { indi_getprop -1 -t 3 -h 127.0.0.1 -p "$port" "Telescope Simulator.CONNECTION.$1" 2> /dev/null; }
indi_setprop -h 127.0.0.1 -p "$port" "Telescope Simulator.CONNECTION.CONNECT=On" > /dev/null 2>&1 || fail "indi_setprop failed"
for _ in $(seq 50); do [ "$(prop CONNECT)" = On ] && break; sleep 0.1; done
[ "$(prop CONNECT)" = On ] || fail "indi_setprop did not connect the simulator"
cli mount "$URL" --position --debug 1 || fail "mount connected elsewhere: $(cat err.txt)"
grep -qF "Connecting 'Telescope Simulator'" err.txt && fail "connected a device that was connected: $(cat err.txt)"
grep -qF "Left 'Telescope Simulator' on 127.0.0.1:$port connected" err.txt || fail "no line on leaving it: $(cat err.txt)"
sleep 0.5
[ "$(prop CONNECT)" = On ] || fail "quorvane-cli disconnected a device another client had connected"
indi_setprop -h 127.0.0.1 -p "$port" "Telescope Simulator.CONNECTION.DISCONNECT=On" > /dev/null 2>&1
for _ in $(seq 50); do [ "$(prop CONNECT)" = Off ] && break; sleep 0.1; done

# A long slew (to the south) with the server killed in the middle of it: a
# message at once, far inside the slew's time-out, and no process left.
"$CLI" mount "$URL" --slew "$target_ra,-80" > out.txt 2> err.txt &
background=$!
wait_for_text out.txt 20 "Target: " || fail "the long slew did not start: $(cat err.txt)"
drivers=$(pgrep -P "$server" | tr '\n' ' ')
kill -9 "$server"
wait "$server" 2> /dev/null
server=
for _ in $(seq 200); do  # 20 s
  kill -0 "$background" 2> /dev/null || break
  sleep 0.1
done
kill -0 "$background" 2> /dev/null && fail "quorvane-cli still waits for the slew 20 s after the server died"
wait "$background"
status=$?
background=
[ "$status" -eq 1 ] || fail "the interrupted slew exited $status"
grep -q "^quorvane-cli: The INDI server at 127.0.0.1:$port closed the connection to 'Telescope Simulator'$" err.txt \
  || fail "message of the interrupted slew: $(cat err.txt)"
grep -q '^Position: ' out.txt || fail "no position before the interrupted slew: $(cat out.txt)"
[ "$(grep -c '^Position: ' out.txt)" = 1 ] || fail "a position after the interrupted slew: $(cat out.txt)"

# No server now: a clear message and a failure, without a wait.
cli mount "$URL" && fail "connected without a server"
grep -q "^quorvane-cli: Unable to connect to $URL: Unable to reach the INDI server at 127.0.0.1:$port$" err.txt \
  || fail "message without a server: $(cat err.txt)"
cli mount --list "127.0.0.1:$port" && fail "listed a server that is gone"
grep -q "Unable to reach the INDI server at 127.0.0.1:$port" err.txt || fail "list message: $(cat err.txt)"

# The built-in simulator: a nudge north moves the declination by 60 arc-seconds.
cli mount ASCOM.Simulator.Telescope --position --nudge N 60 || fail "simulator: $(cat err.txt)"
grep -qx 'Position: RA 12:00:00.0 Dec 20:00:00.0' out.txt || fail "simulator start: $(cat out.txt)"
p=$(position first) || fail "no position: $(cat out.txt)"
read -r ra0 dec0 <<< "$p"
p=$(position last) || fail "no position: $(cat out.txt)"
read -r ra dec <<< "$p"
near "$ra" "$ra0" 0.01 && near "$(awk -v a="$dec" -v b="$dec0" 'BEGIN { print a - b }')" 60 0.05 \
  || fail "simulator nudge: $(cat out.txt)"

# Usage errors.
for args in "--nudge X 60" "--nudge N 0" "--nudge N" "--slew 24,0" "--slew 1,91" "--slew 1" \
  "--nudge N 5 --slew 1,2"; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  timeout 60 "$CLI" mount ASCOM.Simulator.Telescope $args > out.txt 2> err.txt
  [ $? -eq 2 ] || fail "'$args' is not a usage error"
  grep -q "^quorvane-cli: " err.txt || fail "no message for '$args'"
done
cli mount "indi://127.0.0.1/" ; [ $? -eq 2 ] || fail "an id without a device is not a usage error"
echo "ok"
