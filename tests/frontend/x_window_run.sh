#!/usr/bin/env bash
# Runs a file of steps against the program's own window on a virtual X display of 1280 x 800
# (or the screen SCREEN gives, as Xvfb's WxHxD) without a window manager, over a synthetic set of the first version holding the board's
# 68000 test program: the steps use the functions of x_window.sh and the window watcher
# ($watch_tool), and the pictures they read stay in the output folder for a look.
#   x_window_run.sh STEPS PROGRAM BUILDER TEST_PROGRAM SHOT_TOOL READER WATCH_TOOL OUTPUT [SCREEN [MONITORS_TOOL]]
# (MONITORS_TOOL, for the steps that split the screen into screens side by side; the
# environment's pointer_tool, for the steps that read the pointer.)
# Skipped (77) when xvfb-run or xdotool is missing.
set -euo pipefail
steps=$1
program=$2
builder=$3
test_program=$4
shot_tool=$5
reader=$6
watch_tool=$7
output=$8
screen=${9:-1280x800x24}
monitors_tool=${10:-}
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
source "$(dirname "$0")/x_test_set.sh"
rm -rf "$output"
mkdir -p "$output"
export program shot_tool reader watch_tool monitors_tool output work pointer_tool
export log="$work/data/Thornquiver/Stormquill Kel-Um-Rin/frontend.log"
export settings="$work/data/Thornquiver/Stormquill Kel-Um-Rin/settings.ini"
# The server keeps the pointer where it was put when its last client goes (-noreset).
timeout 170 xvfb-run -a -s "-screen 0 $screen -noreset" \
  bash -c 'set -euo pipefail; source "$1"; source "$2"' steps "$(dirname "$0")/x_window.sh" "$steps"
