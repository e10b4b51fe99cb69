#!/usr/bin/env bash
# LAN server under HTTP load: wrk on 127.0.0.1, 2 threads, 32 connections.
# scripts/bench builds lan_serve_tool and sets BENCH_DIR; LAN_SERVE_TOOL
# points at another build of it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tool="${LAN_SERVE_TOOL:-$root/build-bench/bench/lan_serve_tool}"
if ! command -v wrk >/dev/null; then
  echo "figure: LAN load: not measured (wrk is missing; scripts/install-deps --bench installs it)"
  exit 1
fi
if [[ ! -x "$tool" ]]; then
  echo "figure: LAN load: not measured ($tool is not built)"
  exit 1
fi
"$tool" wrk -t2 -c32 -d5s
