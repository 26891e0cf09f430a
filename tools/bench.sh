#!/usr/bin/env bash
# Prints every benchmark figure as "name: value", native first, then Node,
# then the bridge through the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build/native/bench/qvbench
build/native/bench/qvclibench build/native/cli/qv
for b in $(find build/node/bench -name '*.bench.mjs' 2>/dev/null | sort); do
  node "$b"
done
work=$(mktemp -d)
trap 'rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null; } || true' EXIT
mkdir -p "$work/run" && chmod 700 "$work/run"
XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run \
  timeout 1800 xvfb-run -a -s "-screen 0 1280x800x24" \
  build/native/bench/qvbridgebench build/window/bench/window/bridge.window.js 100 2> >(grep -v mesa_shader >&2)
XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run HOME=$work GSETTINGS_BACKEND=memory \
  timeout 1800 xvfb-run -a -s "-screen 0 1280x800x24" \
  build/native/bench/qvopensavebench 100 2> >(grep -v mesa_shader >&2)
# Work lost to kill -9 of the window at 20 random moments of a session.
XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run HOME=$work GSETTINGS_BACKEND=memory \
  timeout 1800 xvfb-run -a -s "-screen 0 1280x800x24" \
  build/native/bench/qvcrashbench 20 2> >(grep -v mesa_shader >&2)
# The grid scrolling a 10,000,000-row file in the window and in Chromium.
XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run HOME=$work GSETTINGS_BACKEND=memory \
  timeout 1800 xvfb-run -a -s "-screen 0 1280x800x24" \
  build/native/bench/qvrenderbench build/window/bench/window/render.window.js build/node/bench/grid.bench.mjs \
  2> >(grep -v mesa_shader >&2)
# Start-up to the first frame with cells, against a bare web view.
XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run HOME=$work GSETTINGS_BACKEND=memory \
  timeout 600 xvfb-run -a -s "-screen 0 1280x800x24" \
  build/native/bench/qvstartupbench build/native/host/quorvantile build/native/bench/qvbarewebview \
  2> >(grep -v mesa_shader >&2)
# One at a time: each holds gigabytes while it runs.
# Typing into a cell of a 1 GB file.
XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run HOME=$work GSETTINGS_BACKEND=memory \
  timeout 1800 xvfb-run -a -s "-screen 0 1280x800x24" \
  build/native/bench/qvkeystrokebench build/native/host/quorvantile build/native/bench/qvbarewebview 1000 \
  2> >(grep -v mesa_shader >&2)
XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run HOME=$work GSETTINGS_BACKEND=memory \
  timeout 1800 xvfb-run -a -s "-screen 0 1280x800x24" \
  build/native/bench/qvonefieldbench 300 2> >(grep -v mesa_shader >&2)
XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run HOME=$work GSETTINGS_BACKEND=memory \
  timeout 3600 xvfb-run -a -s "-screen 0 1280x800x24" \
  build/native/bench/qvbigfilebench --largest 1 2> >(grep -v mesa_shader >&2)
