#!/usr/bin/env bash
# Takes the README's pictures of the real window under Xvfb into docs/ (or
# OUTDIR), over the place names of Debian's mecab-ipadic dictionary turned
# into Shift_JIS. --look adds the states worth checking by eye.
# Usage: tools/pictures.sh [OUTDIR] [--look]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath "${1:-docs}")
work=$(mktemp -d)
trap 'for i in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 1; done' EXIT
dict=/usr/share/mecab/dic/ipadic/Noun.place.csv
[[ -f $dict ]] || { echo "needs $dict (apt-get install mecab-ipadic)" >&2; exit 2; }
iconv -f EUC-JP -t SHIFT_JIS "$dict" > "$work/place.csv"
# A small file of names and readings, several of which hold "tokyo".
{
  printf '名前,読み,品詞,メモ\r\n'
  for i in 1 2 3 4 5 6 7; do
    printf '東京都,とうきょうと,名詞,Tokyo\r\n大阪府,おおさかふ,名詞,OSAKA\r\n京都府,きょうとふ,名詞,kyoto\r\n'
    printf '東京タワー,とうきょうたわー,名詞,tokyo tower\r\n走る,はしる,動詞,run\r\n東京駅,とうきょうえき,名詞,TOKYO station\r\n'
  done
} | iconv -f UTF-8 -t SHIFT_JIS > "$work/find.csv"
mkdir -p "$work/run" && chmod 700 "$work/run"
XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run \
  HOME=$work GSETTINGS_BACKEND=memory \
  xvfb-run -a -s "-screen 0 1280x800x24" build/native/host/qvpictures "$out" "$work/place.csv" "$work/find.csv" "${2:-}" \
  2> >(grep -v mesa_shader >&2)
