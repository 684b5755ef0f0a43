# Steps for x_window_run.sh, on one X screen of 3200 x 1080 split into two screens side by
# side (1920 x 1080 and 1280 x 1024, $monitors_tool), which SDL takes for one display: the
# window comes up centred on the first screen, not across the seam; a smaller Window Size
# keeps its centre; moved to the second screen, the next start's window is centred there; a
# fullscreen that is not granted covers that screen alone, and F11 gives the window back.
"$monitors_tool" 1920x1080+0+0 1280x1024+1920+0
centre() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "$(( X + WIDTH / 2 )),$(( Y + HEIGHT / 2 ))"
}
# The window's centre within a pixel of the point, within 5 s.
await_centre() {
  local now="" x y
  for _ in $(seq 1 50); do
    now=$(centre)
    x=${now%,*} y=${now#*,}
    if [ $(( x - $2 )) -ge -1 ] && [ $(( x - $2 )) -le 1 ] && [ $(( y - $3 )) -ge -1 ] && [ $(( y - $3 )) -le 1 ]; then
      echo "$1: $(xdotool getwindowgeometry "$window" | tr -s '\n ' ' ')"
      return 0
    fi
    sleep 0.1
  done
  echo "$1: centre $now, not $2,$3: $(xdotool getwindowgeometry "$window" | tr -s '\n ' ' ')"
  return 1
}
await_geometry() {
  local now=""
  for _ in $(seq 1 50); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    now="${WIDTH}x${HEIGHT} at ${X},${Y}"
    [ "$now" = "$2" ] && { echo "$1: $now"; return 0; }
    sleep 0.1
  done
  echo "$1: the window is $now, not $2"
  return 1
}
# One key per main-loop iteration or more, so each lands on the page it is meant for.
press() {
  xdotool key "$1"
  sleep 0.4
}
rm -f "$settings"
start_window --no-menu --windowed
await_centre "first start" 960 540
eval "$(xdotool getwindowgeometry --shell "$window")"
first_width=$WIDTH
# Display Settings, Window Size one step down.
press Escape
for _ in 1 2 3 4; do press Down; done
press Return
press Down
press Left
await_centre "smaller window size" 960 540
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -lt "$first_width" ] || { echo "the window did not get smaller"; exit 1; }
press Escape
press Escape
# Onto the second screen; the program remembers it at the exit.
xdotool windowmove "$window" 2200 200
sleep 1
stop_window
grep -q "^window_display = 1$" "$settings" || { echo "the second screen is not remembered"; exit 1; }
start_window --no-menu --windowed
await_centre "second start" $(( 1920 + 640 )) 512
eval "$(xdotool getwindowgeometry --shell "$window")"
before="${WIDTH}x${HEIGHT} at ${X},${Y}"
xdotool key F11
await_geometry "fullscreen on the second screen" "1280x1024 at 1920,0"
# The game's picture (3:4) fills that screen's height, centred on it.
reading=""
for _ in $(seq 1 30); do
  "$shot_tool" "$window" "$output/covering.png" >/dev/null
  reading=$("$reader" --picture "$output/covering.png")
  [ "$reading" = "picture 768x1024 at 256,0 in 1280x1024" ] && break
  sleep 0.2
done
echo "covering: $reading"
[ "$reading" = "picture 768x1024 at 256,0 in 1280x1024" ]
xdotool key F11
await_geometry "windowed again" "$before"
stop_window
grep -q "the window is borderless over display 1 instead, 1280x1024 at 1920,0" "$log"
