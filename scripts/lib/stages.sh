# Stage timing and compiler-cache figures for the build scripts (sourced).
# When MEDIVANE_STAGE_LOG names a file, each stage appends one line to it:
#   name <TAB> seconds <TAB> note
# and .ci/run prints the lines as one table at its end.

stage_start() { _stage_t0=$(date +%s.%N); }

# stage_end NAME [NOTE]
stage_end() {
  local t1 seconds
  t1=$(date +%s.%N)
  seconds=$(awk -v a="$_stage_t0" -v b="$t1" 'BEGIN { printf "%.0f", b - a }')
  if [[ -n "${MEDIVANE_STAGE_LOG:-}" ]]; then
    printf '%s\t%s\t%s\n' "$1" "$seconds" "${2:-}" >>"$MEDIVANE_STAGE_LOG"
  fi
}

# The compiler cache's counters start again before a build, so that the hit
# rate printed after it is that build's own.
ccache_zero() { command -v ccache >/dev/null && ccache --zero-stats >/dev/null 2>&1 || true; }

# "hits/calls (NN%)" of the cacheable compilations since ccache_zero.
ccache_rate() {
  command -v ccache >/dev/null || { echo "no ccache"; return; }
  ccache --print-stats 2>/dev/null | awk -F'\t' '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
    $1 == "cache_miss" { miss += $2 }
    END { n = hit + miss; if (n == 0) print "no compilation"; else printf "ccache %d/%d hits (%.0f%%)\n", hit, n, 100 * hit / n }'
}
