# Sourced on a virtual X display by the scripts that drive or look at the program's own
# window, with $program, $work (x_test_set.sh's folder) and $log (the program's
# frontend.log) set, and $shot_tool, $reader and $output for the readings:
#   start_window ARGS...  starts the program with the set and the arguments, waits for its
#                         window and the loaded set; sets $pid and $window
#   read_window NAME      writes what the X server shows of the window to $output/NAME.png
#                         and prints what the menu reader reads there
#   await_reading NAME RE reads the window until the reading matches the extended regular
#                         expression, or 10 s pass; prints the last reading, fails on a miss
#   stop_window           ends the program in order and waits until the X server has taken
#                         its window down, so the next start finds its own
start_window() {
  rm -f "$log"
  "$program" --rom "$work/sqk9.zip" "$@" &
  pid=$!
  for _ in $(seq 1 300); do
    grep -q "ROM loaded" "$log" 2>/dev/null && break
    sleep 0.1
  done
  # Only now: SDL makes and drops windows of its own while it starts, and a search that
  # meets one going ends on the X error. head may close the pipe on xdotool before it is done: its status says nothing then.
  window=$(xdotool search --sync --onlyvisible --name "Stormquill" | head -n 1) || true
  [ -n "$window" ] || { echo "the program's window does not show"; return 1; }
}
read_window() {
  "$shot_tool" "$window" "$output/$1.png" >/dev/null && "$reader" "$output/$1.png"
}
await_reading() {
  local reading=""
  for _ in $(seq 1 50); do
    reading=$(read_window "$1") || true
    if echo "$reading" | tr '\n' ' ' | grep -Eq "$2"; then
      echo "$1: $reading" | tr '\n' ' '; echo
      return 0
    fi
    sleep 0.2
  done
  echo "$1: expected /$2/, read: $reading" | tr '\n' ' '; echo
  return 1
}
stop_window() {
  kill -TERM "$pid"
  wait "$pid" || true
  for _ in $(seq 1 100); do
    xdotool getwindowname "$window" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
}
