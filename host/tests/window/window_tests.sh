#!/usr/bin/env bash
# Runs the real-window tests under Xvfb with private data folders. Local
# storage is written in one process and read back in the next one.
set -euo pipefail
exe=$1
work=$(mktemp -d)
# The web view's helper processes may still be writing their caches for a
# moment after the last window closed.
trap 'for i in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 1; done' EXIT
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/runtime HOME=$work GSETTINGS_BACKEND=memory
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
export QV_STORAGE_MARK="mark-$RANDOM-$$"
run() { timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" "$exe" "$@"; }
# Each run has its own time limit: the filter test runs by itself, so that a
# slow machine does not push the rest past theirs.
run --gtest_filter=-Storage.ReadAfterRestart:Filter.*
run --gtest_filter=Storage.ReadAfterRestart
run --gtest_filter=Filter.*
