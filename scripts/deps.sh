#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when run as root and something is
# missing. Without root it only says what is missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libvterm-dev clang clang-format libclang-rt-14-dev valgrind
          python3)
packages+=(libmpfr-dev) # the exact reference of the software extended real's tests
# The aarch64 cross build, its tests run under qemu-user: the cross compiler, and the target's
# libraries from Debian's arm64 multiarch packages.
packages+=(g++-aarch64-linux-gnu qemu-user libstdc++6:arm64 libgtest-dev:arm64 libvterm-dev:arm64
           libmpfr-dev:arm64)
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
