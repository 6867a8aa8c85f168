#!/usr/bin/env bash
# Reference timing of the canonical form against nauty's dreadnaut (Debian
# package "nauty") and bliss (package "bliss"), which serve only as speed
# reference points.  canon_bench writes its matrices as bipartite graphs
# (rows and columns as two coloured vertex classes) for both tools; this
# script times the canonical labelling of each graph with each tool that is
# installed, runs canon_bench on the same matrices and prints the figures
# (CPU microseconds per canonical labelling) and the ratios ours/theirs.  A
# missing tool gives "-" in its columns.
#   usage: bench/canon_nauty.sh [build directory, default build]
# CANON_BENCH_LARGE=1 in the environment takes the large cases too.
set -euo pipefail
build=${1:-build}
bench="$build/bench/canon_bench"
[ -x "$bench" ] || { echo "$bench not built"; exit 1; }
have_dreadnaut=1
have_bliss=1
command -v dreadnaut >/dev/null || { have_dreadnaut=0; echo "dreadnaut not found (apt-get install nauty)"; }
command -v bliss >/dev/null || { have_bliss=0; echo "bliss not found (apt-get install bliss)"; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
CANON_GRAPH_DIR="$dir" "$bench"

# CPU seconds (user + system, children included) of a shell command,
# whatever its exit status.
cpu_of() {
    /usr/bin/env bash -c "TIMEFORMAT='%3U %3S'; time { $1; } > /dev/null 2>&1; true" 2>&1 | awk '{print $1 + $2}'
}

# dreadnaut reading the graph and running `reps` canonical labellings.
dreadnaut_cpu() {
    local file=$1 reps=$2 input="$dir/run.in"
    { cat "$file"; for ((i = 0; i < reps; i++)); do echo x; done; echo q; } > "$input"
    cpu_of "dreadnaut < '$input'"
}

# bliss makes one canonical labelling per start, and a start costs far more
# than labelling a small graph, so the figure is a difference: `pairs`
# alternating starts on the graph and on a copy in which every vertex has a
# colour of its own (same file length and reading, a trivial search).
# Prints the mean difference per pair and its standard error, in seconds.
bliss_pairs() {
    local graph=$1 pairs=$2 trivial="$dir/trivial.dimacs"
    awk '$1 == "n" { $3 = $2 } 1' "$graph" > "$trivial"
    /usr/bin/env bash -c "TIMEFORMAT='%3U %3S'; for ((i = 0; i < $pairs; i++)); do
        time bliss -v=0 -can '$graph' > /dev/null 2>&1; time bliss -v=0 -can '$trivial' > /dev/null 2>&1; done; true" 2>&1 |
        awk '{ v = $1 + $2; if (NR % 2 == 1) a = v; else { d = a - v; s += d; ss += d * d; t += a + v; ++n } }
            END { m = s / n; var = ss / n - m * m; if (var < 0) var = 0;
                  printf "%.6f %.6f %.3f\n", m, sqrt(var / n), t }'
}

# The number of repetitions for the next measurement: aims at 0.6 s from
# the last one (t seconds for reps), at most 100 times more.
next_reps() {
    awk -v t="$1" -v r="$2" 'BEGIN { if (t < 0.005) t = 0.005; n = int(r * 0.6 / t) + 1;
        if (n > 100 * r) n = 100 * r; if (n <= r) n = 2 * r; print n }'
}

# Microseconds per labelling from t seconds for reps labellings, less the
# fixed cost b (process start and reading the graph).
per_run() {
    awk -v t="$1" -v b="$2" -v r="$3" 'BEGIN { d = t - b; if (d < 0) d = 0; printf "%.1f", d / r * 1e6 }'
}

declare -A nauty bl ours
for f in "$dir"/*.dre; do
    name=$(basename "$f" .dre)
    if [ "$have_dreadnaut" = 1 ]; then
        base=$(dreadnaut_cpu "$f" 0)
        reps=1
        while :; do
            t=$(dreadnaut_cpu "$f" "$reps")
            if awk -v t="$t" 'BEGIN { exit !(t >= 0.5) }' || [ "$reps" -ge 100000 ]; then break; fi
            reps=$(next_reps "$t" "$reps")
        done
        nauty[$name]=$(per_run "$t" "$base" "$reps")
    fi
    if [ "$have_bliss" = 1 ]; then
        # A few pairs to see the cost, then as many as fill about 1.5 s.
        read -r _ _ t < <(bliss_pairs "$dir/$name.dimacs" 3)
        pairs=$(awk -v t="$t" 'BEGIN { n = int(3 * 1.5 / (t > 0.001 ? t : 0.001)); print (n < 3 ? 3 : (n > 400 ? 400 : n)) }')
        read -r mean se _ < <(bliss_pairs "$dir/$name.dimacs" "$pairs")
        # Below two standard errors the figure is only a bound.
        bl[$name]=$(awk -v m="$mean" -v s="$se" 'BEGIN {
            if (m > 2 * s) printf "%.1f", m * 1e6; else printf "<%.0f", ((m > 0 ? m : 0) + 2 * s) * 1e6 }')
    fi
    # Ours right after the tools on the same matrix: the speed of a virtual
    # machine drifts during a run of several minutes, and the ratios should
    # compare figures taken at the same time.
    ours[$name]=$("$bench" --benchmark_filter="^canonical_form/$name/" --benchmark_format=csv 2>/dev/null |
        awk -F, 'NR == 2 { print $4 }')
done

printf "%-22s %12s %15s %12s %14s %10s\n" "matrix" "ours (us)" "dreadnaut (us)" "bliss (us)" "ours/dreadnaut" "ours/bliss"
"$bench" --benchmark_list_tests 2>/dev/null | while read -r name; do
    short=${name#canonical_form/}
    short=${short%%/*}
    cpu=${ours[$short]:-0}
    awk -v n="$short" -v o="$cpu" -v d="${nauty[$short]:--}" -v b="${bl[$short]:--}" '
        function ratio(x) {
            if (x == "-") return "-"
            if (substr(x, 1, 1) == "<") return (substr(x, 2) + 0 > 0) ? sprintf(">%.2f", o / substr(x, 2)) : "-"
            return (x + 0 > 0) ? sprintf("%.2f", o / x) : "-"
        }
        BEGIN { printf "%-22s %12.1f %15s %12s %14s %10s\n", n, o, d, b, ratio(d), ratio(b) }'
done
