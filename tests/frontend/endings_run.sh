#!/usr/bin/env bash
# The program ended from outside keeps what its exit saves: a hang-up (SIGHUP: the terminal
# closed) ends it as SIGTERM does, and the loss of its X display ends it after the saves that
# need no display. Each run over a synthetic set of the first version holding the board's
# 68000 test program must leave the autosave and the NVRAM image written.
#   endings_run.sh PROGRAM BUILDER TEST_PROGRAM
# Skipped (77) without Xvfb or xvfb-run (x_test_set.sh).
set -euo pipefail
program=$1
builder=$2
test_program=$3
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
source "$(dirname "$0")/x_test_set.sh"
pid=""
server=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
data="$work/data/Thornquiver/Stormquill Kel-Um-Rin"
log="$data/frontend.log"

# Starts the program's game at once in a fresh data folder and lets it run a second; sets $pid.
start() {
  rm -rf "$work/data"
  mkdir -p "$work/data"
  "$program" --rom "$work/sqk9.zip" --no-menu "$@" 2>"$work/stderr" &
  pid=$!
  for _ in $(seq 1 300); do
    grep -q "ROM loaded" "$log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "ROM loaded" "$log" || { echo "the set did not load"; cat "$work/stderr"; exit 1; }
  sleep 1
}
# Waits for the program; fails unless it ends with status $2.
ended() {
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" = "$2" ] || { echo "$1: exit status $status, not $2"; cat "$log"; exit 1; }
}
# What the exit saves: the autosave and the NVRAM image, neither there before the run.
saved() {
  local autosave nvram
  autosave=$(find "$data/states" -name autosave.fest | head -n 1)
  [ -n "$autosave" ] || { echo "$1: no autosave written"; cat "$log"; exit 1; }
  nvram=$(find "$data/nvram" -name '*.nv' | head -n 1)
  [ -n "$nvram" ] || { echo "$1: no NVRAM image written"; cat "$log"; exit 1; }
  grep -q "autosaved to $autosave" "$log" || { echo "$1: the log does not tell the autosave"; cat "$log"; exit 1; }
  echo "$1: autosave of $(stat -c %s "$autosave") bytes, NVRAM image of $(stat -c %s "$nvram") bytes"
}

# A hang-up, the window on SDL's dummy driver.
SDL_VIDEODRIVER=dummy start
kill -HUP "$pid"
ended "hang-up" 0
grep -q "hang-up (SIGHUP): the program ends as when its window is closed" "$log"
saved "hang-up"

# The test's own X server, ended under the program.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>"$work/server.log" &
server=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "the X server did not start"; cat "$work/server.log"; exit 1; }
DISPLAY=":$(head -n 1 "$work/display")" start --windowed
kill "$server"
wait "$server" || true
server=""
ended "display lost" 1
grep -q "the display is gone: saving what needs no display before the program ends" "$log"
grep -q "exit without a display: [0-9]* frames" "$log"
saved "display lost"
