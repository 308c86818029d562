#!/usr/bin/env bash
# Release packages in out/: "scripts/package.sh windows" makes
# kolvaxen-VERSION-win64.zip (a static kolvaxen.exe, the README and the
# licence, cross-built with MinGW-w64; also -win32.zip where the 32-bit
# compiler is installed), "scripts/package.sh linux" the tarball and the
# Debian package for this machine, built with Debian's hardening flags; with
# no argument, both. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mkdir -p out

# Builds a release into build-release-$1 (further CMake arguments after it)
# and lets CPack put its packages into out/.
package() {
  local dir=build-release-$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKOLVAXEN_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
  rm -rf "$dir/packages"
  (cd "$dir" && cpack >/dev/null)
  cp "$dir"/packages/kolvaxen[-_]* out/
  ls -l "$dir"/packages/kolvaxen[-_]*
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(windows linux)
for target in "${targets[@]}"; do
  case "$target" in
    windows)
      package win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake
      if command -v i686-w64-mingw32-g++-posix >/dev/null; then
        package win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-i686.cmake
      fi
      ;;
    linux)
      # The flags Debian builds its own packages with, bind-now included.
      export DEB_BUILD_MAINT_OPTIONS=hardening=+all
      package linux \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
      ;;
    *) echo "usage: $0 [windows] [linux]" >&2; exit 2 ;;
  esac
done
