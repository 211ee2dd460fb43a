#!/usr/bin/env bash
# build.sh DIR [--target NAME]... [cmake options...]: configures the project into DIR and builds
# the named targets, or everything when none is named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
targets=()
while [ $# -ge 2 ] && [ "$1" = --target ]; do
    targets+=(--target "$2")
    shift 2
done
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
