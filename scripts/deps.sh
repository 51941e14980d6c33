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
# The aarch64 cross build, its tests run under qemu-user: the cross compiler, and the target's
# libraries from Debian's arm64 multiarch packages.
test_packages+=(g++-aarch64-linux-gnu qemu-user libstdc++6:arm64 libgtest-dev:arm64
                libvterm-dev:arm64 libmpfr-dev:arm64)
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
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
else
    echo "missing packages (install them as root): ${missing[*]}" >&2
    exit 1
fi
