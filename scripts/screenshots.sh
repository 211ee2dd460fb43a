#!/usr/bin/env bash
# Remakes docs/screenshots/ from the real program against the built-in demo board, offscreen:
# the main window with the line graph, the histogram and the data list, the settings dialog and
# the scope, and beside them pictures.txt, the windows' outlines that the test command checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" --target marnook-screenshots
QT_QPA_PLATFORM=offscreen "$root/build/src/app/marnook-screenshots" "$root/docs/screenshots"
ls -l "$root/docs/screenshots"
