#!/bin/sh
# check-reproducible.sh SOURCE DEB [JOBS] - builds the package a second time, as
# another machine would, and fails unless the two are the same bytes.
#
# DEB is a package tools/build-package.sh made from SOURCE. The second build
# starts from a fresh clone of SOURCE, with the working tree's own changes laid
# over it so that a tree being worked on is judged as it stands (a tree without
# git is copied), at another path and depth, in another time zone, locale and
# umask. When the two differ it says where: which members of the .deb, which
# entries of its listing (mode, owner, time) and which files.
set -e
if [ $# -lt 2 ]; then
  echo "usage: $0 SOURCE DEB [JOBS]" >&2
  exit 2
fi
source=$(cd "$1" && pwd)
deb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
jobs=${3:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gvx-repro-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' INT TERM HUP

# A locale and a time zone the first build is unlikely to have had.
other_locale=C.UTF-8
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) other_locale=C ;;
esac

copy=$scratch/another/place/gvx
build=$scratch/elsewhere
is_top_of_repository() {
  [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ]
}

copy_source() {
  mkdir -p "$(dirname "$copy")"
  if command -v git >/dev/null && is_top_of_repository; then
    git clone -q "$source" "$copy"
    (cd "$source" && git ls-files -z -c -o --exclude-standard) |
      (cd "$source" && xargs -0 -r sh -c '
        for f; do
          if [ -e "$f" ] || [ -L "$f" ]; then cp -P --parents -- "$f" "$0"; else rm -f -- "$0/$f"; fi
        done' "$copy")
  else
    mkdir "$copy"
    (cd "$source" && find . -mindepth 1 -maxdepth 1 ! -name 'build*' ! -name .git \
       -exec cp -RP -t "$copy" {} +)
  fi
}

if ! (
  umask 077
  export TZ=XYZ-14 LC_ALL=$other_locale LANGUAGE=
  copy_source
  cd "$copy"
  sh tools/build-package.sh "$copy" "$build" "$jobs"
) >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log" >&2
  echo "check-reproducible: the second build failed" >&2
  exit 1
fi

second=$build/$(basename "$deb")
if cmp -s "$deb" "$second"; then
  echo "check-reproducible: a second build at another path, in time zone XYZ-14, locale" \
       "$other_locale and umask 077, is the same bytes as $deb"
  exit 0
fi

echo "check-reproducible: $deb and a second build of it differ:" >&2
cd "$scratch"
mkdir one two
for side in one two; do
  package=$deb
  [ $side = two ] && package=$second
  ar tv "$package" >$side.members
  (cd $side && ar x "$package")
  dpkg-deb -c "$package" >$side.listing
  dpkg-deb -R "$package" $side/tree
done
diff one.members two.members >&2 || true
for member in $(ar t "$deb"); do
  cmp -s one/"$member" two/"$member" || echo "member $member differs" >&2
done
diff one.listing two.listing >&2 || true
diff -r --no-dereference -q one/tree two/tree >&2 || true
exit 1
