#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless: first the plain build, then the
# whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target
# for a bounded time over its seed corpus (MARNOOK_FUZZ_SECONDS each, 20 by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The fuzz stage's compiler and runtime too, so that a fresh machine asks for packages once.
"$root/scripts/setup.sh" --fuzz

run_suite() {
    local name=$1 dir=$2; shift 2
    local start=$SECONDS
    echo "== $name build"
    "$root/scripts/build.sh" "$dir" "$@"
    echo "== $name tests"
    ctest --test-dir "$dir" --output-on-failure --parallel 2
    echo "== $name: $((SECONDS - start)) s"
}

# The README's order: the start command's build, then the install, before anything else is built.
echo "== install after the start command's build"
"$root/scripts/build.sh" "$root/build" --target marnook_programs
install_check=$(mktemp -d)
cmake --install "$root/build" --prefix "$install_check" >/dev/null
rm -rf "$install_check"

run_suite plain "$root/build"
run_suite sanitized "$root/build-sanitize" -DMARNOOK_SANITIZE=ON -DMARNOOK_BENCH=OFF
# The fuzz build alone is made with clang.
CC=clang CXX=clang++ run_suite fuzz "$root/build-fuzz" --target marnook_fuzzers \
    -DMARNOOK_FUZZ=ON -DMARNOOK_FUZZ_SECONDS="${MARNOOK_FUZZ_SECONDS:-20}"
