#!/usr/bin/env bash
# Opens the editor window on a file. Without a display it runs the window under
# Xvfb for a few seconds, saves a screenshot and says where; it never waits for
# a display that is not there.
set -euo pipefail
exe=$1
file=${2:-}
args=()
[[ -n "$file" ]] && args+=("$file")
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$exe" "${args[@]}"
fi
shot=${QV_SCREENSHOT:-build/screenshot.png}
mkdir -p "$(dirname "$shot")"
echo "No display: running the window under Xvfb for 6 seconds and saving a screenshot."
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0" "$@" & app=$!
  sleep 6
  import -window root -crop 1024x680+0+0 "'"$shot"'"
  kill $app 2>/dev/null || true
  wait $app 2>/dev/null || true
' "$exe" "${args[@]}"
echo "Screenshot of the window: $shot"
