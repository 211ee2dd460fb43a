#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, only those missing.
# setup.sh --fuzz: also the compiler and runtime of the fuzz build.
set -euo pipefail

packages=(
    cmake make g++ pkgconf
    qt6-base-dev qt6-serialport-dev qt6-qpa-plugins libgl-dev
    # Qt's own dialogs (files, standard buttons) in Japanese: qtbase_ja.qm.
    qt6-translations-l10n
    # Workbooks: written with libxlsxwriter, read with minizip, whose header includes zlib's
    # (neither package brings zlib1g-dev in).
    libxlsxwriter-dev libminizip-dev zlib1g-dev
    fonts-vlgothic
    # The test command validates the desktop entry and the metainfo, and builds the Debian package:
    # cpack finds the programs with file and their dependencies with dpkg-shlibdeps.
    desktop-file-utils appstream dpkg-dev file
    # The tests read the workbooks back with a reader of their own, as a spreadsheet user would.
    python3-openpyxl
    # Publishing runs to an MQTT broker and watching them from afar: the client library, and the
    # broker and its command-line clients that the tests start and read with.
    libmosquitto-dev mosquitto mosquitto-clients
)
if [ "${1:-}" = --fuzz ]; then
    packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
