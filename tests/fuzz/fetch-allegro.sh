#!/bin/sh
# Fetches Allegro 4.4's upstream source from Debian into DIR (default
# build-fuzz/src) and unpacks it into DIR/allegro. The deb-src line lives in a
# file of its own only while apt-get source runs, and apt's lists are refreshed
# again after it is gone, so the machine's sources are left as they were.
set -e
dir=${1:-build-fuzz/src}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if [ -f "$dir/allegro/CMakeLists.txt" ]; then
  exit 0
fi
if ! ls "$dir"/allegro4.4_*.orig.tar.gz >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Fetching Allegro's source needs root (apt-get update); or put" >&2
    echo "allegro4.4_*.orig.tar.gz into $dir yourself." >&2
    exit 1
  fi
  sources=/etc/apt/sources.list.d/gvx-fuzz-src.sources
  trap 'rm -f "$sources"; apt-get update -q >/dev/null' EXIT
  # The bookworm stanza of Debian's own sources, as source packages.
  awk 'BEGIN { RS = ""; ORS = "\n\n" } /Suites: bookworm( |$)/ { sub(/Types: deb/, "Types: deb-src"); print }' \
    /etc/apt/sources.list.d/debian.sources >"$sources"
  apt-get update -q >/dev/null
  # The Debian patch tarball may be missing from the mirror: the upstream tarball
  # holds the loaders, and is all that is used.
  (cd "$dir" && apt-get source --download-only allegro4.4) ||
    echo "(Only the upstream tarball is needed: a missing Debian patch tarball does no harm.)"
  rm -f "$sources"
  trap - EXIT
  apt-get update -q >/dev/null
fi
tarball=$(ls "$dir"/allegro4.4_*.orig.tar.gz | head -n 1)
[ -n "$tarball" ] || { echo "no Allegro source tarball in $dir" >&2; exit 1; }
rm -rf "$dir/allegro.tmp"
mkdir "$dir/allegro.tmp"
tar -xzf "$tarball" -C "$dir/allegro.tmp" --strip-components=1
mv "$dir/allegro.tmp" "$dir/allegro"
