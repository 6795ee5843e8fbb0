#!/usr/bin/env bash
# The main job: installs what is missing, builds the library, installs it into a prefix and runs
# a small client of its own against it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tovan_require_packages "${TOVAN_BASE_PACKAGES[@]}"

dir="$TOVAN_ROOT/build/demo"
tovan_configure "$dir" -DCMAKE_BUILD_TYPE=Release
tovan_build "$dir"
cmake -DPROJECT_BUILD="$dir" -DCONSUMER_SOURCE="$TOVAN_ROOT/tests/consumer" \
    -DWORK="$dir/consumer" -DSUFFIX=.so -P "$TOVAN_ROOT/tests/consumer/run-consumer.cmake"
