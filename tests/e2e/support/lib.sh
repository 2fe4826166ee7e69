# Shared helpers for the end-to-end scripts (sourced, not a test itself).
# Each script gets the program and the data folder as $1 and $2 and runs under a display.

pid=
QUORVANE=${1:?program}
DATA=${2:?data folder}
export QUORVANE_TESTING=1

fail() { echo "FAIL: $*"; exit 1; }

# Waits up to $2 seconds for a window whose name matches $1; prints its id.
wait_for_window() {
  local name=$1 seconds=$2 id
  for _ in $(seq $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds for file $1 to contain the text $3.
wait_for_text() {
  local file=$1 seconds=$2 text=$3
  for _ in $(seq $((seconds * 10))); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Starts the program in the background for at most $2 seconds, with the
# rest of the arguments as its own and its output added to file $1; sets $pid.
# A display that did not take the connection (a slow X server on a loaded
# machine: the program then says "cannot open the display" and ends) is
# tried again, up to three times.
start_quorvane() {
  local out=$1 limit=$2 attempt
  shift 2
  for attempt in 1 2 3; do
    timeout --foreground "$limit" "$QUORVANE" "$@" >> "$out" 2>&1 &
    pid=$!
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      xdotool search --onlyvisible --name "^Quorvane" > /dev/null 2>&1 && return 0
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && return 0
    grep -q "cannot open the display" "$out" || return 0
    echo "the display did not take the program (try $attempt of 3)" >&2
    sleep 2
  done
}

screenshot() { import -window root "$1" 2>/dev/null || true; }

# Ends the program started under `timeout --foreground` as $1 (and the timeout).
stop_program() {
  local pid=$1
  [ -n "$pid" ] || return 0
  pkill -9 -P "$pid" 2>/dev/null
  kill -9 "$pid" 2>/dev/null
}

# Presses the OK button of a message box (window id $1): bottom right.
press_box_ok() {
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --sync $((X + WIDTH - 50)) $((Y + HEIGHT - 24)) click 1
}

# Makes a fresh working folder with the shipped data in it, removed (and the
# program stopped) when the script ends, and moves into it; sets $work, $log.
enter_work_folder() {
  work=$(mktemp -d /tmp/quorvane-e2e-XXXXXX)
  trap 'stop_program $pid; rm -rf "$work"' EXIT
  cp "$DATA"/* "$work"/
  cd "$work" || exit 1
  log="$work/Quorvane.log"
}

# Whether something listens on loopback port $1.
listening() { (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; }

# Starts Debian's indiserver with the drivers given (and any options before
# them) on a free loopback port, with its own local socket and HOME (the
# simulator keeps its configuration and park data there), from the current
# folder (its log in server.log). Sets server (its pid) and port; fails the
# test when it does not start.
start_indiserver() {  # [indiserver options] driver...
  port=
  for _ in $(seq 20); do
    local candidate=$((20000 + RANDOM % 30000))
    listening "$candidate" && continue
    HOME="$PWD/home" indiserver -p "$candidate" -u "$PWD/indiserver.sock" "$@" > server.log 2>&1 &
    server=$!
    for _ in $(seq 100); do  # 10 s
      kill -0 "$server" 2> /dev/null || break
      if listening "$candidate"; then port=$candidate; break; fi
      sleep 0.1
    done
    [ -n "$port" ] && return 0
    kill -9 "$server" 2> /dev/null
    wait "$server" 2> /dev/null
    server=
  done
  fail "indiserver did not start: $(tail -n 5 server.log)"
}

# Ends the indiserver that start_indiserver started, and its drivers (those
# noted in drivers and its children now); for a script's cleanup.
stop_indiserver() {
  if [ -n "$server" ]; then
    drivers="$drivers $(pgrep -P "$server" 2> /dev/null | tr '\n' ' ')"
    kill -9 "$server" 2> /dev/null
  fi
  for pid in $drivers; do kill -9 "$pid" 2> /dev/null; done
}
