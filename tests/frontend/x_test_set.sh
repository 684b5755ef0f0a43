# Sourced by the scripts that run on a virtual X display, with $builder and $test_program
# set: skips (77) without xvfb-run, makes a work folder that goes at exit and in it sqk9.zip,
# a synthetic set of the first version holding the board's 68000 test program, and points
# the data folder, the home folder and SDL's drivers at what the run needs.
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
work=$(mktemp -d /tmp/pgm_x_XXXXXX)
trap 'rm -rf "$work"' EXIT
# ROM files hold the 68000's big-endian words low byte first.
dd if="$test_program" of="$work/bios.rom" conv=swab status=none
"$builder" --version 0 --zip "$work/sqk9.zip" --bios "$work/bios.rom" >/dev/null
mkdir -p "$work/data"
export XDG_DATA_HOME="$work/data" HOME="$work" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
# The X and D-Bus libraries keep allocations to the end of the process; the program's own
# leaks are the headless tests' to find. The last setting of an option wins.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
