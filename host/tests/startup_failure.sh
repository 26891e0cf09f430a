#!/usr/bin/env bash
# Without a display the window cannot be made: exit code 101 and the message.
set -uo pipefail
err=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$1" 2>&1 >/dev/null)
code=$?
[[ $code -eq 101 ]] || { echo "exit code $code, expected 101"; exit 1; }
[[ $err == "Failed to setup app: "* ]] || { echo "message: $err"; exit 1; }
echo "startup_failure: ok ($err)"
