#!/usr/bin/env bash
# Starts the real host under Xvfb on a small Shift_JIS file and waits until the
# window title, which follows the page's title, names the file the page read
# through the bridge.
set -euo pipefail
exe=$1
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null; } || true' EXIT
# 名前,値 / あ,1 in Shift_JIS
printf '\x96\xbc\x91\x4f,\x92\x6c\r\n\x82\xa0,1\r\n' > "$work/sample.csv"
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache HOME=$work
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$1" "$2" & app=$!
  for i in $(seq 1 150); do
    if xwininfo -root -tree | grep -q "\"sample.csv — Quorvantile\""; then
      [ -n "${QV_SMOKE_SHOT:-}" ] && import -window root "$QV_SMOKE_SHOT"
      kill $app; exit 0
    fi
    kill -0 $app 2>/dev/null || { echo "host exited early"; exit 1; }
    sleep 0.2
  done
  echo "window title never showed the file name:"; xwininfo -root -tree | grep -i quor || true
  kill $app; exit 1
' smoke "$exe" "$work/sample.csv" &
pid=$!
wait "$pid"
