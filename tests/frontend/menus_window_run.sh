#!/usr/bin/env bash
# Runs a program that draws menu pictures in a real window on a virtual X display over a
# synthetic set of the first version holding the board's 68000 test program; the PNGs stay
# in the output folder.
# Skipped (77) when xvfb-run is missing.
set -euo pipefail
shots=$1
builder=$2
test_program=$3
output=$4
source "$(dirname "$0")/x_test_set.sh"
rm -rf "$output"
mkdir -p "$output"
xvfb-run -a -s '-screen 0 1600x1000x24' "$shots" "$output" "$work/sqk9.zip" "$work/data"
