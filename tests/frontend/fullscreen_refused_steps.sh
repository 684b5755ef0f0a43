# Steps for x_window_run.sh. Asks for fullscreen (--fullscreen, then SteamDeck=1) on a virtual X display of 1280 x 800
# without a window manager, which grants none: the window stays the size it was made. The
# pause menu, read from what the X server shows of the window, is laid out for that window:
# header and title at its top, "Resume" selected, the rows' values and the footer's key
# hints inside it; again after F11 went windowed and back.
# The pause menu laid out for the window: "Resume" selected, "Save State", "Load State" and
# "Switch Version" with their values.
menu='header yes title yes selected 0 values 2 3 .*9 hints yes'
# A window smaller than the screen it was to fill.
refused() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "window ${WIDTH}x${HEIGHT} on a 1280x800 screen"
  [ "$WIDTH" -lt 1280 ] && [ "$HEIGHT" -lt 800 ]
}
for mode in "--fullscreen" "SteamDeck=1"; do
  rm -f "$settings"  # fullscreen comes from the mode alone
  if [ "$mode" = "--fullscreen" ]; then start_window --no-menu --fullscreen; else SteamDeck=1 start_window --no-menu; fi
  refused
  xdotool key Escape
  await_reading "paused ${mode//[^A-Za-z]/}" "$menu"
  if [ "$mode" = "--fullscreen" ]; then
    # Back to the game, windowed with F11 and fullscreen again, the menu over each.
    for step in windowed "fullscreen again"; do
      xdotool key Escape; sleep 0.5
      xdotool key F11; sleep 0.5
      xdotool key Escape
      await_reading "paused $step" "$menu"
    done
    refused
  fi
  stop_window
done
grep -q "fullscreen was not granted" "$log"
