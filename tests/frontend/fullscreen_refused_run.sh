#!/usr/bin/env bash
# Asks for fullscreen (--fullscreen, then SteamDeck=1) on a virtual X display of 1280 x 800
# without a window manager, which grants none: the window stays the size it was made. The
# pause menu, read from what the X server shows of the window, is laid out for that window:
# header and title at its top, "Resume" selected, the rows' values and the footer's key
# hints inside it; again after F11 went windowed and back. The pictures stay in the
# output folder for a look.
# Skipped (77) when xvfb-run or xdotool is missing.
set -euo pipefail
program=$1
builder=$2
test_program=$3
shot_tool=$4
reader=$5
output=$6
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
source "$(dirname "$0")/x_test_set.sh"
rm -rf "$output"
mkdir -p "$output"
cat >"$work/steps.sh" <<'STEPS'
set -euo pipefail
source "$1"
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
STEPS
export program shot_tool reader output work
export log="$work/data/Thornquiver/Stormquill Kel-Um-Rin/frontend.log"
export settings="$work/data/Thornquiver/Stormquill Kel-Um-Rin/settings.ini"
timeout 100 xvfb-run -a -s '-screen 0 1280x800x24' bash "$work/steps.sh" "$(dirname "$0")/x_window.sh"
