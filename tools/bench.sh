#!/usr/bin/env bash
# Prints every benchmark figure as "name: value", native first, then Node.
set -euo pipefail
cd "$(dirname "$0")/.."
build/native/bench/qvbench
for b in $(find build/node/bench -name '*.bench.mjs' 2>/dev/null | sort); do
  node "$b"
done
