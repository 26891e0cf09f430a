#!/usr/bin/env bash
# Builds the Debian package from the build tree and inspects it: the files a
# desktop and a shell need, dependencies read from the programs (qv without
# the window's libraries), qv running from the unpacked tree, dpkg's view of
# installing it here, and lintian without errors.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*"; exit 1; }

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >/dev/null
deb=$(echo "$work"/out/quorvantile_*_amd64.deb)
[[ -f $deb ]] || fail "no package"

id=app.quorvantile.Quorvantile
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in usr/bin/quorvantile usr/bin/qv usr/lib/quorvantile/libquorvantile-bridge.so \
         usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/icons/hicolor/48x48/apps/$id.png \
         usr/share/doc/quorvantile/copyright usr/share/doc/quorvantile/changelog.gz \
         usr/share/man/man1/qv.1.gz usr/share/man/man1/quorvantile.1.gz; do
  grep -qx "./$f" <<<"$contents" || fail "missing $f"
done
! grep -v '^\./usr/' <<<"$contents" | grep -q . || fail "files outside /usr"

depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libbrotli1; do
  grep -q "\b$d\b" <<<"$depends" || fail "no dependency on $d: $depends"
done
! grep -q -- '-dev\b' <<<"$depends" || fail "depends on a development package: $depends"

dpkg-deb -x "$deb" "$work/root"
! readelf -d "$work/root/usr/bin/qv" | grep NEEDED | grep -Eq 'gtk|webkit|brotli' || fail "qv needs the window's libraries"
printf 'a,"b"\r\nc,d' >"$work/f.csv"
"$work/root/usr/bin/qv" set "$work/f.csv" A2=x
[[ $(cat "$work/f.csv") == $'a,"b"\r\nx,d' ]] || fail "unpacked qv: $(od -c "$work/f.csv")"

# What dpkg would do installing it here: every dependency can be met.
apt-get install --simulate -q "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "does not install"; }

lintian --fail-on error "$deb" 2> >(grep -v 'root privileges' >&2) || fail "lintian finds errors"
echo "package: ok"
