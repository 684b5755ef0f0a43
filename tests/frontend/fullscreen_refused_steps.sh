# Steps for x_window_run.sh. Asks for fullscreen (--fullscreen, SteamDeck=1, F11 in a window)
# on a virtual X display without a window manager, which grants none: the window is made
# borderless at the screen's origin and size instead. The game's picture, read from what the
# X server shows of the window, fills the screen's height at its own aspect (the set's
# picture is turned a quarter, 3:4), centred; the pause menu is laid out for the whole screen:
# header and title at its top, "Resume" selected, the rows' values and the footer's key hints
# inside it. F11 gives back the window it had, and F11 again the whole screen. The setting
# keeps fullscreen on and the log says what was done.
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
picture_w=$(( (screen_h * 3 + 2) / 4 ))
picture="picture ${picture_w}x${screen_h} at $(( (screen_w - picture_w) / 2 )),0 in ${screen_w}x${screen_h}"
# The pause menu laid out for the screen: "Resume" selected, "Save State", "Load State" and
# "Switch Version" with their values.
menu="size ${screen_w}x${screen_h} .*header yes title yes selected 0 values 2 3 .*9 hints yes"
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "${WIDTH}x${HEIGHT} at ${X},${Y}"
}
# The window covers the screen, within 5 s (the program looks 0.5 s after asking).
await_covering() {
  local now=""
  for _ in $(seq 1 50); do
    now=$(geometry)
    [ "$now" = "${screen_w}x${screen_h} at 0,0" ] && { echo "$1: the window covers the screen"; return 0; }
    sleep 0.1
  done
  echo "$1: the window is $now on a ${screen_w}x${screen_h} screen"
  return 1
}
await_geometry() {
  local now=""
  for _ in $(seq 1 50); do
    now=$(geometry)
    [ "$now" = "$2" ] && { echo "$1: the window is $now again"; return 0; }
    sleep 0.1
  done
  echo "$1: the window is $now, not $2"
  return 1
}
# The settings file follows the window's change, a moment after it is seen.
await_setting() {
  for _ in $(seq 1 50); do
    grep -q "^fullscreen = $1$" "$settings" && return 0
    sleep 0.1
  done
  echo "$2"
  return 1
}
check_picture() {
  local reading=""
  for _ in $(seq 1 30); do
    "$shot_tool" "$window" "$output/$1.png" >/dev/null
    reading=$("$reader" --picture "$output/$1.png")
    [ "$reading" = "$picture" ] && { echo "$1: $reading"; return 0; }
    sleep 0.2
  done
  echo "$1: $reading, not $picture"
  return 1
}
for mode in "--fullscreen" "SteamDeck=1" "--windowed"; do
  name=${mode//[^A-Za-z]/}
  rm -f "$settings"  # fullscreen comes from the mode alone
  if [ "$mode" = "SteamDeck=1" ]; then SteamDeck=1 start_window --no-menu; else start_window --no-menu "$mode"; fi
  if [ "$mode" = "--windowed" ]; then
    sleep 1
    before=$(geometry)
    echo "windowed: $before"
    xdotool key F11
  fi
  await_covering "$name"
  check_picture "playing $name"
  await_setting 1 "the setting is not on" || exit 1
  xdotool key Escape
  await_reading "paused $name" "$menu"
  xdotool key Escape; sleep 0.5
  xdotool key F11
  if [ "$mode" = "--windowed" ]; then
    await_geometry "windowed again" "$before"
  else
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "windowed: ${WIDTH}x${HEIGHT} at ${X},${Y}"
    [ "$WIDTH" -lt "$screen_w" ] && [ "$HEIGHT" -lt "$screen_h" ] || { echo "F11 left no window"; exit 1; }
    # Centred on the screen.
    [ $(( 2 * X + WIDTH - screen_w )) -le 1 ] && [ $(( screen_w - 2 * X - WIDTH )) -le 1 ] || { echo "not centred"; exit 1; }
    [ $(( 2 * Y + HEIGHT - screen_h )) -le 1 ] && [ $(( screen_h - 2 * Y - HEIGHT )) -le 1 ] || { echo "not centred"; exit 1; }
  fi
  await_setting 0 "the setting is not off" || exit 1
  xdotool key F11
  await_covering "$name again"
  check_picture "playing $name again"
  xdotool key Escape
  await_reading "paused $name again" "$menu"
  stop_window
  grep -q "fullscreen was not granted; the window is borderless over display 0 instead, ${screen_w}x${screen_h} at 0,0" "$log"
done
