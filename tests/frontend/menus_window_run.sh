#!/usr/bin/env bash
# Runs the menu pictures in a real window on a virtual X display over a synthetic set of the
# first version holding the board's 68000 test program; the PNGs stay in the output folder.
# Skipped (77) when xvfb-run is missing.
set -euo pipefail
shots=$1
builder=$2
test_program=$3
output=$4
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
work=$(mktemp -d /tmp/pgm_menus_XXXXXX)
trap 'rm -rf "$work"' EXIT
dd if="$test_program" of="$work/bios.rom" conv=swab status=none
"$builder" --version 0 --zip "$work/sqk9.zip" --bios "$work/bios.rom" >/dev/null
rm -rf "$output"
mkdir -p "$output" "$work/data"
export HOME="$work" XDG_DATA_HOME="$work/data" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
xvfb-run -a -s '-screen 0 1600x1000x24' "$shots" "$output" "$work/sqk9.zip" "$work/data"
