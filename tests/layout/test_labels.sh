#!/usr/bin/env bash
# Holds tests/README.md's list of labels to the labels the build gives its tests: each label
# a test carries has its row there. (A row whose tests this build left out, for want of a
# cross compiler or an X server, is not judged.)
#
#   test_labels.sh CTEST BUILD_DIR README
set -uo pipefail
ctest=$1 build=$2 readme=$3

given=$("$ctest" --test-dir "$build" --print-labels | sed -n 's/^  //p' | sort -u)
listed=$(sed -n 's/^| `\([a-z0-9-]*\)` |.*/\1/p' "$readme" | sort -u)
if [ -z "$given" ]; then
  echo "ctest lists no label in $build"
  exit 1
fi
failed=0
for label in $(comm -23 <(echo "$given") <(echo "$listed")); do
  echo "label $label is given to tests but has no row in $readme"
  failed=1
done
exit $failed
