#!/usr/bin/env bash
# Installs what is missing, builds the programs alone (no tests, no benchmarks), so that
# cmake --install can follow, and starts the window program.
# Arguments go to the program (--demo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" --target marnook_programs
exec "$root/build/src/app/marnook" "$@"
