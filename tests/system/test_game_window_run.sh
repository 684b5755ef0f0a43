#!/usr/bin/env bash
# Runs the test game's window shot on a virtual X display over the test game's set, in a
# fresh data folder (so the settings are the defaults); the PNG stays in the output folder.
# Skipped (77) when xvfb-run is missing.
set -euo pipefail
shots=$1
set_zip=$2
output=$3
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
work=$(mktemp -d /tmp/pgm_x_XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
export XDG_DATA_HOME="$work/data" HOME="$work" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
# The X and D-Bus libraries keep allocations to the end of the process.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
rm -rf "$output"
mkdir -p "$output"
xvfb-run -a -s '-screen 0 1600x1000x24' "$shots" "$output" "$set_zip" "$work/data"
