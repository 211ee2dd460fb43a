#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless: first the plain build, then the
# whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

run_suite() {
    local name=$1 dir=$2; shift 2
    local start=$SECONDS
    echo "== $name build"
    "$root/scripts/build.sh" "$dir" "$@"
    echo "== $name tests"
    ctest --test-dir "$dir" --output-on-failure --parallel 2
    echo "== $name: $((SECONDS - start)) s"
}

run_suite plain "$root/build"
run_suite sanitized "$root/build-sanitize" -DMARNOOK_SANITIZE=ON -DMARNOOK_BENCH=OFF
