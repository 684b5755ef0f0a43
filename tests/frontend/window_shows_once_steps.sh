# Steps for x_window_run.sh. A player sees one window come up at start, windowed or asked
# fullscreen, and that same window stays until the program is asked to end: the X server
# maps one top-level window and neither unmaps nor destroys it in the meantime. (xdotool's
# search, given a window that goes, ends on the X error and finds nothing.)
for mode in --windowed --fullscreen; do
  events="$output/windows$mode.txt"
  "$watch_tool" 60 >"$events" &
  watcher=$!
  for _ in $(seq 1 100); do
    grep -q "^watching$" "$events" && break
    sleep 0.1
  done
  start_window --no-menu "$mode"
  sleep 2  # past the check of a fullscreen the server may not grant
  kill -TERM "$watcher"
  wait "$watcher" || true
  stop_window
  shown=$(printf '0x%x' "$window")
  echo "$mode: the window shown is $shown;" $(grep -v "^watching$" "$events")
  [ "$(grep -c '^map ' "$events")" = 1 ] || { echo "more than one window was mapped"; exit 1; }
  grep -q "^map $shown$" "$events" || { echo "the window mapped is not the one shown"; exit 1; }
  if grep -Eq "^(unmap|destroy) $shown$" "$events"; then
    echo "the window went before the exit"
    exit 1
  fi
done
