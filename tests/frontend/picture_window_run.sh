#!/usr/bin/env bash
# Runs the picture settings' window program on a virtual X display of 1280 x 800 with the
# OpenGL renderer when the system's GL (Mesa's software one on a machine without a GPU) can
# give it one; the program falls back to the software renderer as the program itself does.
# Skipped (77) when xvfb-run is missing.
set -euo pipefail
shots=$1
builder=$2
test_program=$3
output=$4
source "$(dirname "$0")/x_test_set.sh"
rm -rf "$output"
mkdir -p "$output"
export SDL_RENDER_DRIVER=opengl
xvfb-run -a -s '-screen 0 1280x800x24' "$shots" "$output" "$work/sqk9.zip" "$work/data"
