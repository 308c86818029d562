#!/usr/bin/env bash
# Installs what building and testing need, where it is missing (Debian).
# Runs as root, or through sudo when it is at hand.
set -euo pipefail

# "build" installs only what building the tool needs; anything else, or no
# argument, everything the tests and packages need too.
mode=${1:-all}
packages=(cmake make g++ libexpat1-dev)
if [ "$mode" != build ]; then
  packages+=(libgtest-dev googletest clang libclang-rt-14-dev
             g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine wine32:i386
             strace bsdutils locales dpkg-dev lintian man-db groff-base mandoc
             python3 iproute2 openssh-server sshfs fuse3 vde-switch vde-wirefilter)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # The 32-bit Wine that runs the i686 tests is a package of the i386
  # architecture, which apt knows of only once dpkg does.
  if [[ " ${missing[*]} " == *":i386 "* ]] &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
[ "$mode" != build ] || exit 0

# The locales the tests run the tool in: Latin-1, for messages converted to
# a terminal's codeset, and German UTF-8, from which Wine takes OEM code
# page 850 and in which it keeps non-ASCII file names.
for wanted in de_DE.ISO-8859-1 de_DE.UTF-8; do
  charset=${wanted#*.}
  # "locale -a" names them in glibc's normal form: de_DE.iso88591, de_DE.utf8.
  normal=${wanted%%.*}.$(tr -d '-' <<<"${charset,,}")
  locale -a 2>/dev/null | grep -xF "$normal" >/dev/null && continue
  echo "Making locale $wanted"
  $sudo localedef -i "${wanted%%.*}" -f "$charset" "$wanted" ||
    echo "Locale $wanted could not be made: the tests that need it skip with a message" >&2
done
