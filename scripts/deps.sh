#!/usr/bin/env bash
# Installs the Debian packages that are missing, when run as root; without root it only says
# what is missing.
#   scripts/deps.sh            what building the programs needs: a C++17 compiler, CMake, make
#   scripts/deps.sh --tests    that and what the tests need (scripts/test.sh calls it so)
set -euo pipefail
build_packages=(cmake g++ make)
test_packages=(pkg-config libgtest-dev libvterm-dev clang clang-format libclang-rt-14-dev valgrind
               python3 man-db libmpfr-dev xvfb xdotool xterm rxvt-unicode stterm xfonts-base
               fonts-dejavu-core)
packages=("${build_packages[@]}")
case "${1:-}" in
    "") ;;
    --tests) packages+=("${test_packages[@]}") ;;
    *) echo "usage: scripts/deps.sh [--tests]" >&2; exit 64 ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
else
    echo "missing packages (install them as root): ${missing[*]}" >&2
    exit 1
fi
