#!/usr/bin/env bash
# LAN server under HTTP and HTTPS load (wrk on 127.0.0.1, 2 threads, 16
# connections, keep-alive: the server keeps at most 16 connections from one
# address, and wrk has only the one) and under slow clients (slowhttptest, 500
# connections per mode) while a tablet's request is timed from 127.0.0.2.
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
options=()
if command -v slowhttptest >/dev/null; then
  options+=(--slow)
else
  echo "figure: LAN under slow clients: not measured (slowhttptest is missing; scripts/install-deps --bench installs it)"
fi
# A throwaway certificate for the HTTPS listener, as the workstation makes one.
certs=$(mktemp -d "${TMPDIR:-/tmp}/medivane-lan-tls.XXXXXX")
trap 'rm -rf "$certs"' EXIT
if openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
     -addext subjectAltName=IP:127.0.0.1 -keyout "$certs/key.pem" -out "$certs/cert.pem" >/dev/null 2>&1; then
  options+=(--tls "$certs/cert.pem" "$certs/key.pem")
else
  echo "figure: LAN over HTTPS: not measured (openssl could not make a certificate)"
fi
"$tool" "${options[@]}" wrk -t2 -c16 -d5s
