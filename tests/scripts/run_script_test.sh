#!/usr/bin/env bash
# scripts/run keeps the database outside the source and build trees. Runs a
# copy of the script in a scratch tree where install-deps, cmake and the
# program are stand-ins that only report what they were given.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/build-release/src" "$work/bin"
cp "$source_dir/scripts/run" "$tree/scripts/run"
printf '#!/bin/sh\n[ "$#" -eq 0 ] || { echo "install-deps given $*" >&2; exit 1; }\n' >"$tree/scripts/install-deps"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
printf '#!/bin/sh\necho "db=$MEDIVANE_DB"\n' >"$tree/build-release/src/medivane"
chmod +x "$tree/scripts/install-deps" "$work/bin/cmake" "$tree/build-release/src/medivane"

fail=0
check() {  # label, expected, actual
  if [[ "$2" != "$3" ]]; then echo "FAIL $1: expected '$2', got '$3'"; fail=1; else echo "ok   $1"; fi
}

out=$(env -u MEDIVANE_DB PATH="$work/bin:$PATH" HOME="$work/home" XDG_DATA_HOME="$work/data" \
      "$tree/scripts/run" 2>/dev/null)
check "per-user data folder" "db=$work/data/medivane/medivane.db" "$out"
check "folder created" "yes" "$([[ -d "$work/data/medivane" ]] && echo yes || echo no)"
check "folder private" "700" "$(stat -c %a "$work/data/medivane")"

out=$(env -u MEDIVANE_DB -u XDG_DATA_HOME PATH="$work/bin:$PATH" HOME="$work/home" "$tree/scripts/run" 2>/dev/null)
check "default under HOME" "db=$work/home/.local/share/medivane/medivane.db" "$out"

out=$(env MEDIVANE_DB="$work/elsewhere.db" PATH="$work/bin:$PATH" HOME="$work/home" "$tree/scripts/run" 2>/dev/null)
check "MEDIVANE_DB wins" "db=$work/elsewhere.db" "$out"

case "$out" in *"$tree"*) echo "FAIL database inside the tree"; fail=1 ;; esac
exit $fail
