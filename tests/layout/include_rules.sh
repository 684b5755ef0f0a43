#!/usr/bin/env bash
# Runs the include rules the READMEs state, so that a rule a reader is told holds is one
# that is checked. The rules are the indented command lines of the block that follows
# "prints nothing" in each README given; each must print nothing from the source root.
#
#   include_rules.sh SOURCE_ROOT README...          check the tree as it is
#   include_rules.sh --planted SOURCE_ROOT README... check that an upward include planted in
#                                                  each layer of a scratch copy is named
set -uo pipefail

planted=0
if [ "${1:-}" = --planted ]; then planted=1; shift; fi
root=$1; shift
readmes=("$@")

# Prints the rules of one README, one per line.
rules_of() {
  awk '/prints nothing:$/ { block = 1; next }
       block && /^    [^ ]/ { sub(/^    /, ""); print; next }
       block && /^$/ { next }
       block { block = 0 }' "$1"
}

# Runs every rule of every README in the tree at $1; prints what breaks a rule, under the
# rule and the README that states it. Fails when a README states no rule or a rule prints.
check_tree() {
  local tree=$1 failed=0 readme rule output count
  for readme in "${readmes[@]}"; do
    count=0
    while IFS= read -r rule; do
      count=$((count + 1))
      output=$(cd "$tree" && bash -c "$rule" 2>&1)
      if [ -n "$output" ]; then
        echo "$readme: an include breaks the rule"
        echo "    $rule"
        echo "$output" | sed 's/^/  /'
        failed=1
      fi
    done < <(rules_of "$root/$readme")
    if [ "$count" = 0 ]; then
      echo "$readme: states no include rule (a block after \"prints nothing:\")"
      failed=1
    fi
  done
  return $failed
}

if [ "$planted" = 0 ]; then
  check_tree "$root" && echo "every include rule holds"
  exit
fi

# One include that goes up a layer, planted in each layer the rules cover: each must be
# named, or a rule has stopped checking what it says.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$root" && tar -cf - --exclude='./build*' --exclude=./.git . ) | (cd "$scratch" && tar -xf -)
plants=(
  'support/compression.cpp:#include "core/sched_time.h"'
  'core/scheduler.cpp:#include "board/pgm_board.h"'
  'cpu/z80/z80.cpp:#include "video/pgm_video.h"'
  'video/mv/tilemap.cpp:#include "video/pgm_video.h"'
  'board/romset/romset_load.cpp:#include "board/pgm_board.h"'
  'frontend/base/fe_settings_table.cpp:#include "frontend/ui/fe_menu.h"'
  'frontend/ui/fe_ui.cpp:#include "frontend/pages/fe_pages.h"'
  'port/pgm_adapter.cpp:#include "frontend/ui/fe_menu.h"'
)
for plant in "${plants[@]}"; do
  file=${plant%%:*}
  if [ ! -f "$scratch/$file" ]; then
    echo "$file, where this check plants an include, is gone: name another file of its layer"
    exit 1
  fi
  echo "${plant#*:}" >> "$scratch/$file"
  planted_files+=("$file")
done
output=$(check_tree "$scratch")
status=$?
missed=0
for file in "${planted_files[@]}"; do
  if ! grep -q "^  $file:" <<<"$output"; then
    echo "an upward include planted in $file is named by no rule"
    missed=1
  fi
done
if [ "$status" = 0 ] || [ "$missed" = 1 ]; then
  echo "$output"
  exit 1
fi
echo "every planted include is named"
