#!/usr/bin/env bash
# Builds the Debian package: the programs, compiled and linked with the flags Debian builds its
# own packages with (dpkg-buildflags, all hardening on: fortified functions, stack protector,
# relro and immediate binding) in a build directory of their own, installed under /usr, and
# cpack, giving build/quillane_<version>_amd64.deb. Install it with
#
#   sudo apt install ./build/quillane_1.0.0_amd64.deb
#
# tests/package/install-test.sh checks the package in a throwaway root. QUILLANE_BUILD_DIR names
# where the package goes (default build/), QUILLANE_PACKAGE_BUILD_DIR where it is built
# (default build-package/).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLANE_BUILD_DIR:-$root/build}
package_build=${QUILLANE_PACKAGE_BUILD_DIR:-$root/build-package}

"$root/scripts/setup.sh"
# The flags as dpkg-buildpackage would set them; the source paths they record are relative to the
# top of the tree. CMake has no CPPFLAGS of its own: they go before the compiler's flags.
eval "$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# The package installs under /usr; the programs know where that is (an installed program keeps
# its log out of /usr/bin, even for root). The build type adds no flags of its own.
options=(-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=None
    -DQUILLANE_BUILD_TESTS=OFF -DQUILLANE_BUILD_BENCH=OFF
    "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" "-DCMAKE_C_FLAGS=$CPPFLAGS $CFLAGS"
    "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS"
    -DQUILLANE_WERROR="$([[ -n ${CI:-} ]] && echo ON || echo OFF)")
if [[ ! -f $package_build/CMakeCache.txt ]]; then
    command -v ninja >/dev/null && options+=(-G Ninja)
    command -v ccache >/dev/null && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$package_build" "${options[@]}" >/dev/null
cmake --build "$package_build" -j"${QUILLANE_JOBS:-2}" --target quillane quillane-attach \
    quillane_compressed_docs
(cd "$package_build" && cpack -G DEB >/dev/null)
mkdir -p "$build"
for deb in "$package_build"/quillane_*.deb; do
    cp "$deb" "$build/"
    ls "$build/$(basename "$deb")"
done
