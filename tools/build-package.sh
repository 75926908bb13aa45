#!/bin/sh
# build-package.sh SOURCE BUILD [JOBS] - builds the Debian package as `make package`
# does, into BUILD/gvx_VERSION_ARCH.deb: the game alone, with Debian's hardening
# flags (packaging/debian-flags.cmake).
#
# The package is made under umask 022, as dpkg-buildpackage makes one: CPack
# takes the modes of the package's directories, and of the .deb's own members,
# from the files it writes, so the builder's umask would show in the package.
set -e
if [ $# -lt 2 ]; then
  echo "usage: $0 SOURCE BUILD [JOBS]" >&2
  exit 2
fi
umask 022
cmake -S "$1" -B "$2" -DGVX_TESTS=OFF -DGVX_DEBIAN_FLAGS=ON
cmake --build "$2" -j"${3:-$(nproc)}" --target package
