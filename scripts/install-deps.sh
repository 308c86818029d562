#!/usr/bin/env bash
# Installs what building and testing need, where it is missing (Debian).
# Runs as root, or through sudo when it is at hand.
set -euo pipefail

# "build" installs only what building the tool needs; anything else, or no
# argument, everything the tests and packages need too.
packages=(cmake make g++ libexpat1-dev)
if [ "${1:-all}" != build ]; then
  packages+=(libgtest-dev googletest clang libclang-rt-14-dev
             g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine strace
             dpkg-dev lintian man-db groff-base mandoc)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
