#!/usr/bin/env bash
# Runs the program in a real window on a virtual X display: a synthetic set of the first
# version holding the board's 68000 test program, started without the menu, for 60 frames,
# with a screenshot at the end that must hold more than one colour.
# Skipped (77) when xvfb-run is missing (x_test_set.sh).
set -euo pipefail
program=$1
builder=$2
test_program=$3
png_colours=$4
source "$(dirname "$0")/x_test_set.sh"
xvfb-run -a "$program" --rom "$work/sqk9.zip" --no-menu --frames 60 --windowed --screenshot "$work/shot.png"
log="$work/data/Thornquiver/Stormquill Kel-Um-Rin/frontend.log"
grep -q "renderer: " "$log"
grep -q "ROM loaded: $work/sqk9.zip" "$log"
grep -q "exit: 60 frames" "$log"
# The test program counts vertical blanks in a long at main RAM 0x1F000; the NVRAM image
# written at exit keeps each word low byte first, so its low word is at 0x1F002. A frame's run
# ends just before its vertical-blank interrupt is taken, so 60 frames count 59.
nvram=$(find "$work/data" -name '*.nv' | head -n 1)
[ -n "$nvram" ] || { echo "no NVRAM image written"; exit 1; }
vblanks=$(od -An -tu2 -j $((0x1F002)) -N 2 "$nvram" | tr -d ' ')
echo "vertical blanks counted by the test program: $vblanks"
[ "$vblanks" = 59 ]
# The screenshot shows the program's picture, not a black (or any one-colour) screen.
colours=$("$png_colours" "$work/shot.png")
echo "colours in the screenshot: $colours"
[ "$colours" -gt 1 ]
