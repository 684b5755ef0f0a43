# Steps for x_window_run.sh, with $pointer_tool (x_pointer). The pointer over the game: in a
# window it goes after resting over the picture and comes back when it moves, and over the
# bars beside the picture or in the pause menu it stays; in fullscreen it is gone from the
# start, back when it moves and gone again once it rests.
await_pointer() {  # NAME STATE SECONDS
  local state=""
  for _ in $(seq 1 $(($3 * 5))); do
    state=$("$pointer_tool" "$window" "$output/$1.png") || true
    [ "$state" = "$2" ] && { echo "$1: $state"; return 0; }
    sleep 0.2
  done
  echo "$1: expected the pointer $2, it is $state"
  return 1
}
stays_pointer() {  # NAME STATE SECONDS: it is STATE all that time
  local state=""
  for _ in $(seq 1 $(($3 * 5))); do
    state=$("$pointer_tool" "$window" "$output/$1.png") || true
    [ "$state" = "$2" ] || { echo "$1: expected the pointer $2 throughout, it became $state"; return 1; }
    sleep 0.2
  done
  echo "$1: $state throughout"
}
xdotool mousemove 0 0
start_window --windowed --no-menu --window 1000x600
eval "$(xdotool getwindowgeometry --shell "$window")"
wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
xdotool windowfocus --sync "$window" 2>/dev/null || true
# The upright game in a wide window: bars either side of the picture.
xdotool mousemove $((wx + ww / 2)) $((wy + wh / 2))
stays_pointer window_resting_at_first shown 2
await_pointer window_rested hidden 4
xdotool mousemove_relative 5 5
await_pointer window_moved shown 2
xdotool mousemove $((wx + 10)) $((wy + wh / 2))
stays_pointer window_over_the_bar shown 5
xdotool mousemove $((wx + ww / 2)) $((wy + wh / 2))
await_pointer window_rested_again hidden 5
xdotool key Escape
await_pointer pause_menu shown 2
stays_pointer pause_menu_resting shown 5
stop_window

start_window --fullscreen --no-menu
sleep 2  # past the check of a fullscreen the server may not grant
xdotool windowfocus --sync "$window" 2>/dev/null || true
await_pointer fullscreen_at_first hidden 2
xdotool mousemove_relative 5 5
await_pointer fullscreen_moved shown 2
await_pointer fullscreen_rested hidden 5
stop_window
