# Steps for x_window_run.sh. Starts the program with the pointer resting over each row of the
# main menu in turn: the window appears under a still pointer, and the menu, read from what
# the X server shows of the window, opens on "Start Game" every time. Then the pointer moves
# onto a row, which takes the selection, and the window goes and comes back under the
# pointer resting elsewhere, which moves nothing.
rows=13  # of the main menu with a set loaded and no game running
# Where the window opens and how large, from a first start with the pointer out of the way.
xdotool mousemove 0 0
start_window --windowed
eval "$(xdotool getwindowgeometry --shell "$window")"
stop_window
wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
echo "window ${ww}x${wh} at $wx,$wy"
# Puts the pointer over the row's middle and makes sure it is there.
rest_over() {
  local centre x y
  centre=$("$reader" --row-centre "$1" "$ww" "$wh")
  x=$((wx + ${centre% *})) y=$((wy + ${centre#* }))
  for _ in $(seq 1 20); do
    xdotool mousemove "$x" "$y"
    eval "$(xdotool getmouselocation --shell)"
    [ "$X" = "$x" ] && [ "$Y" = "$y" ] && return 0
    sleep 0.1
  done
  echo "the pointer does not go to $x,$y"
  return 1
}
for row in $(seq 0 $((rows - 1))); do
  rest_over "$row"
  start_window --windowed
  sleep 1  # the motion SDL reports for the window appearing has been taken
  await_reading "main with the pointer on row $row" "selected 0 values"
  stop_window
done
# A pointer that moves takes the row it stops on; a window coming back under it does not.
rest_over 3
start_window --windowed
sleep 1
await_reading "main before the pointer moves" "selected 0 values"
rest_over 7
await_reading "main after the pointer moved onto row 7" "selected 7 values"
xdotool windowunmap --sync "$window"
rest_over 4
xdotool windowmap --sync "$window"
sleep 1
await_reading "main shown again over row 4" "selected 7 values"
stop_window
