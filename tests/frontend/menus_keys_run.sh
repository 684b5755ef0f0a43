#!/usr/bin/env bash
# Drives the program with real key events on a virtual X display: it starts the board's
# 68000 test program, opens the pause menu with Escape, moves up from the first row to the
# last ("Exit"), chooses it, answers "Yes" in the dialog and expects an orderly exit.
# Skipped (77) when xvfb-run or xdotool is missing.
set -euo pipefail
program=$1
builder=$2
test_program=$3
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
source "$(dirname "$0")/x_test_set.sh"
export program work
export log="$work/data/Thornquiver/Stormquill Kel-Um-Rin/frontend.log"
cat >"$work/keys.sh" <<'KEYS'
set -u
start_window --no-menu --windowed || exit 1
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 2  # the game runs a while before the menu opens
# One key per main-loop iteration or more, so each lands on the page it is meant for: keys
# that arrived together would all act on the first page. The dialog's question in the log
# says when it is open.
press() {
  xdotool key "$1"
  sleep 1
}
press Escape
press Up
press Return
for _ in $(seq 1 100); do
  grep -q "Exit to the desktop?" "$log" && break
  sleep 0.1
done
press Left
press Return
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the program did not exit"
  kill "$pid"
  exit 1
fi
wait "$pid"
KEYS
status=0
timeout 90 xvfb-run -a bash -c 'source "$1"; source "$2"' keys "$(dirname "$0")/x_window.sh" "$work/keys.sh" \
  || status=$?
cat "$log"
echo "exit status: $status"
[ "$status" = 0 ]
grep -q "ROM loaded: $work/sqk9.zip" "$log"
grep -q "Exit to the desktop? The game will be autosaved." "$log"
grep -q "exit: [0-9]* frames" "$log"
