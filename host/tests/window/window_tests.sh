#!/usr/bin/env bash
# Runs the real-window tests under Xvfb with private data folders (the
# recovery journals too: HOME is the work folder). Tests named
# *AfterRestart run in a second process: what the first one left in local
# storage is read back there.
set -euo pipefail
exe=$1
work=$(mktemp -d)
# The web view's helper processes may still be writing their caches for a
# moment after the last window closed.
trap 'for i in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 1; done' EXIT
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/runtime HOME=$work GSETTINGS_BACKEND=memory
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
export QV_STORAGE_MARK="mark-$RANDOM-$$"
# The desktop's PDF viewer is a stub that keeps a copy of what it was given.
export QV_VIEWER_COPY=$work/viewer-received.pdf
cat > "$work/viewer.sh" <<VIEWER
#!/bin/sh
cp "\$1" "$QV_VIEWER_COPY.part" && mv "$QV_VIEWER_COPY.part" "$QV_VIEWER_COPY"
VIEWER
chmod +x "$work/viewer.sh"
cat > "$XDG_DATA_HOME/applications/qv-stub-viewer.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Stub viewer
Exec=$work/viewer.sh %f
MimeType=application/pdf;
NoDisplay=true
DESKTOP
printf '[Default Applications]\napplication/pdf=qv-stub-viewer.desktop\n' > "$XDG_CONFIG_HOME/mimeapps.list"
run() { timeout "${limit:-600}" xvfb-run -a -s "-screen 0 1280x800x24" "$exe" "$@"; }
# QV_WINDOW_TESTS narrows the first run to matching tests (a gtest filter).
# The guards against lost data and the data tools run after the restart: the
# recent list keeps ten files, and the files they open would push out those
# the first run's recent-list test looks for after the restart.
guards="NothingLost.*:Lossy.*:OddCells.*:DataTools.*"
run --gtest_filter="${QV_WINDOW_TESTS:-*}-*AfterRestart:$guards:Menu.RecentFilesAndFirstLaunch:Crash*:Accessibility.*"
# The recent list's two halves run with no other test between them: the
# others open files too, and the list keeps only the last ten.
run --gtest_filter=Menu.RecentFilesAndFirstLaunch
run --gtest_filter=*AfterRestart
# Guards against lost data (several windows, a page made to hang, a 5.7 MB
# file, characters the file's encoding cannot hold, cells the bytes cannot
# take) and the data tools.
limit=600 run --gtest_filter="$guards"
# Crashes and restores: their windows (and the sessions they kill) would
# push the files of the restart check above out of the recent list.
# They get a journal folder of their own: the others' runs leave journals
# (and copies of files, some large) that these tests would count and wait on.
mkdir -p "$work/crash-state"
XDG_STATE_HOME=$work/crash-state limit=400 run --gtest_filter="Crash.*"
# What a screen reader finds: a session bus of its own, on which the desktop's
# accessibility bus starts when the window asks for it.
timeout 300 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$exe" --gtest_filter="Accessibility.*"
