#!/usr/bin/env bash
# Fetches the sources of RE2, the pattern engine of find, replace and the
# filters, from Debian's source package, and unpacks them for the build into
# build/re2/ (never committed). The package comes through apt from the signed
# index of Debian's archive, and its tarball must have the pinned SHA-256, or
# nothing is unpacked. The tables Debian leaves out of its tarball are made
# from Debian's Unicode data, as Debian's own build does.
# Does nothing when the pinned sources are unpacked already. The verified
# tarball is kept in the user's cache folder, so that a fresh clone on the
# same machine unpacks it again without asking the archive (it is checked
# against the pinned SHA-256 again each time).
set -euo pipefail
version=20220601+dfsg-1
orig=re2_20220601+dfsg.orig.tar.xz
sha256=3bc61251da3b0b97be40a8a127818c517c62516e4eda11fc901d29496663df54
top=re2-2022-06-01
root=$(cd "$(dirname "$0")/.." && pwd)
dest=$root/build/re2
ready=$dest/$top/.ready
[[ -f $ready && $(cat "$ready") == "$sha256" ]] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
pinned() { echo "$sha256  $1" | sha256sum -c --quiet - >/dev/null 2>&1; }
cacheRoot=${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}
kept=${cacheRoot:+$cacheRoot/quorvantile-build/$orig}
if [[ -n $kept && -f $kept ]] && pinned "$kept"; then
  cp "$kept" "$work/src/$orig"
else
  echo "fetching RE2 $version (Debian's source package)"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/sources.list"
  # An apt of its own: the system's sources, lists and cache are left alone.
  apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
  "${apt[@]}" update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }
  (cd "$work/src" && "${apt[@]}" source --download-only "re2=$version" >"$work/source.log" 2>&1) ||
    { cat "$work/source.log" >&2; exit 1; }
  if ! pinned "$work/src/$orig"; then
    echo "fetch-re2: $orig is not the pinned tarball (SHA-256 $sha256); refused" >&2
    exit 1
  fi
  # Kept for the next clone; a cache folder that cannot be written only costs the next fetch.
  [[ -z $kept ]] || { mkdir -p "$(dirname "$kept")" && cp "$work/src/$orig" "$kept.part" && mv "$kept.part" "$kept"; } 2>/dev/null || true
fi

mkdir -p "$dest"
rm -rf "${dest:?}/$top" "$dest/$top.new"
mkdir "$dest/$top.new"
tar -xJf "$work/src/$orig" -C "$dest/$top.new" --strip-components=1
(
  cd "$dest/$top.new"
  # Read the Unicode data from Debian's copy with the standard library alone.
  sed -i -e 's|^from six.moves import urllib$|import urllib.request|' \
    -e 's|^_UNICODE_DIR = .*|_UNICODE_DIR = "/usr/share/unicode"|' re2/unicode.py
  perl re2/make_perl_groups.pl >re2/perl_groups.cc
  python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc
  python3 re2/make_unicode_groups.py >re2/unicode_groups.cc
)
echo "$sha256" >"$dest/$top.new/.ready"
mv "$dest/$top.new" "$dest/$top"
echo "RE2 sources in ${dest#"$root"/}/$top"
