#!/usr/bin/env bash
# Reference timing of the canonical form against nauty's dreadnaut (Debian
# package "nauty"), which serves only as a speed reference point.  Writes the
# benchmark's matrices as dreadnaut inputs (bipartite graphs: rows and
# columns as two coloured vertex classes), times the canonical labelling of
# each, runs canon_bench on the same matrices and prints both figures (CPU
# microseconds per canonisation) and their ratio.
#   usage: bench/canon_nauty.sh [build directory, default build]
set -euo pipefail
build=${1:-build}
bench="$build/bench/canon_bench"
command -v dreadnaut >/dev/null || { echo "dreadnaut not found (apt-get install nauty)"; exit 1; }
[ -x "$bench" ] || { echo "$bench not built"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
CANON_DREADNAUT_DIR="$dir" "$bench"

# CPU seconds (user + system) of dreadnaut reading the graph and running
# `reps` canonical labellings.
cpu_of() {
    local file=$1 reps=$2 input="$dir/run.in"
    { cat "$file"; for ((i = 0; i < reps; i++)); do echo x; done; echo q; } > "$input"
    local start end
    start=$(awk '{print $14 + $15 + $16 + $17}' /proc/self/stat 2>/dev/null || echo 0)
    /usr/bin/env bash -c "TIMEFORMAT='%3U %3S'; time dreadnaut < '$input' > /dev/null" 2>&1 | awk '{print $1 + $2}'
}

declare -A nauty
for f in "$dir"/*.dre; do
    name=$(basename "$f" .dre)
    base=$(cpu_of "$f" 0)
    reps=10
    while :; do
        t=$(cpu_of "$f" "$reps")
        if awk -v t="$t" 'BEGIN { exit !(t >= 0.5) }' || [ "$reps" -ge 100000 ]; then break; fi
        reps=$((reps * 4))
    done
    nauty[$name]=$(awk -v t="$t" -v b="$base" -v r="$reps" 'BEGIN { d = t - b; if (d < 0) d = t; printf "%.1f", d / r * 1e6 }')
done

"$bench" --benchmark_format=csv 2>/dev/null > "$dir/ours.csv"
printf "%-28s %14s %14s %8s\n" "matrix" "ours (us)" "dreadnaut (us)" "ratio"
tail -n +2 "$dir/ours.csv" | while IFS=, read -r name iters real cpu unit rest; do
    name=${name//\"/}
    short=${name#canonical_form/}
    theirs=${nauty[$short]:-}
    [ -n "$theirs" ] || continue
    awk -v n="$short" -v o="$cpu" -v t="$theirs" 'BEGIN { printf "%-28s %14.1f %14.1f %8.2f\n", n, o, t, (t > 0 ? o / t : 0) }'
done
