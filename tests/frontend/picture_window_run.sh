#!/usr/bin/env bash
# Runs the picture settings' window program on a virtual X display of 1280 x 800 with the
# OpenGL renderer when the system's GL (Mesa's software one on a machine without a GPU) can
# give it one; the program falls back to the software renderer as the program itself does.
# Then starts the program itself there with "--scale 8" and with "--window 3000x2000": each
# window, as the X server has it, lies inside the screen, and the settings keep 8x.
# Skipped (77) when xvfb-run or xdotool is missing.
set -euo pipefail
shots=$1
builder=$2
test_program=$3
output=$4
program=$5
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
source "$(dirname "$0")/x_test_set.sh"
rm -rf "$output"
mkdir -p "$output"
export SDL_RENDER_DRIVER=opengl
screen='-screen 0 1280x800x24'
xvfb-run -a -s "$screen" "$shots" "$output" "$work/sqk9.zip" "$work/shots_data"

export program work
export log="$work/data/Thornquiver/Stormquill Kel-Um-Rin/frontend.log"
cat >"$work/start.sh" <<'START'
set -eu
start_window "$@"
inside() { [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 800 ]; }
# The X server finishes a resize when it does: the window is looked at until it lies inside
# the screen, for 10 s at most.
for _ in $(seq 1 100); do
  eval "$(xdotool getwindowgeometry --shell "$window")"
  inside && break
  sleep 0.1
done
echo "window ${WIDTH}x${HEIGHT} at $X,$Y"
kill -TERM "$pid"  # an orderly exit, which writes the settings
wait "$pid"
inside
START
settings="$work/data/Thornquiver/Stormquill Kel-Um-Rin/settings.ini"
for start in "--scale 8" "--window 3000x2000"; do
  echo "starting with $start"
  # shellcheck disable=SC2086
  timeout 60 xvfb-run -a -s "$screen" bash -c 'source "$1"; source "$2" "${@:3}"' start "$(dirname "$0")/x_window.sh" \
    "$work/start.sh" --windowed $start
done
grep -Eq "^window_scale *= *8$" "$settings" || { echo "the settings lost the player's 8x:"; grep window_scale "$settings"; exit 1; }
