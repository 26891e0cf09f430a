#!/usr/bin/env bash
# Installs into a fresh prefix and checks what a desktop needs to find and
# offer the program, and the name and version the program carries.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
id=app.quorvantile.Quorvantile
fail() { echo "install: $*"; exit 1; }
[[ -x $prefix/bin/quorvantile ]] || fail "no program"
# The web extension that carries the bridge, where the program looks for it.
compgen -G "$prefix/lib*/quorvantile/libquorvantile-bridge.so" >/dev/null || fail "no bridge extension"
desktop=$prefix/share/applications/$id.desktop
grep -qx 'Exec=quorvantile %f' "$desktop" || fail "Exec line"
grep -qx 'MimeType=text/csv;text/tab-separated-values;' "$desktop" || fail "media types"
grep -qx "Icon=$id" "$desktop" || fail "icon name"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null 2>&1 ||
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "metainfo"
[[ -f $prefix/share/icons/hicolor/scalable/apps/$id.svg ]] || fail "scalable icon"
for s in 16 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${s}x$s/apps/$id.png
  file "$png" | grep -q "PNG image data, $s x $s, 8-bit/color RGBA" || fail "icon $s: $(file "$png")"
done
readelf -n "$prefix/bin/quorvantile" | grep -q '"name":"Quorvantile","version":"0.6.0"' || fail "package note"
echo "install: ok"
