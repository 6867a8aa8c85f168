#!/usr/bin/env bash
# Reference timing of the canonical form against nauty and Traces (both run
# by dreadnaut, Debian package "nauty") and bliss (package "bliss"), which
# serve only as speed reference points.  canon_bench writes its matrices as bipartite graphs
# (rows and columns as two coloured vertex classes) for both tools; this
# script times the canonical labelling of each graph with each tool that is
# installed, runs canon_bench on the same matrices and prints the figures
# (CPU microseconds per canonical labelling) and the ratios ours/theirs.  A
# missing tool gives "-" in its columns.
#   usage: bench/canon_nauty.sh [build directory, default build]
# CANON_BENCH_LARGE=1 in the environment takes the large cases too (the
# hard families of families.h); CANON_FILTER=REGEX keeps the matrices whose
# names match; CANON_LIMIT=SECONDS (default 60) bounds one labelling by any
# of the tools: a tool that does not finish in it shows ">" and the limit.
# CANON_SEEDS=K takes the random members of the hard families from seeds
# K+1, K+2, ... (canon_bench).
set -euo pipefail
build=${1:-build}
limit=${CANON_LIMIT:-60}
filter=${CANON_FILTER:-.}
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

# dreadnaut reading the graph and running `reps` canonical labellings with
# nauty, or with Traces when the third argument is At.
dreadnaut_cpu() {
    local file=$1 reps=$2 input="$dir/run.in"
    { [ -z "${3:-}" ] || echo "$3"; cat "$file"; for ((i = 0; i < reps; i++)); do echo x; done; echo q; } > "$input"
    cpu_of "dreadnaut < '$input'"
}

# Whether a shell command finishes within the limit (output discarded).
within_limit() {
    timeout "$limit" /usr/bin/env bash -c "$1" > /dev/null 2>&1
    [ $? -ne 124 ]
}

# Microseconds per labelling by nauty (no mode) or Traces (At), or ">" and
# the limit in microseconds.
dreadnaut_us() {
    local f=$1 mode=${2:-} base reps t
    { [ -z "$mode" ] || echo "$mode"; cat "$f"; echo x; echo q; } > "$dir/once.in"
    if ! within_limit "dreadnaut < '$dir/once.in'"; then
        echo ">$((limit * 1000000))"
        return
    fi
    base=$(dreadnaut_cpu "$f" 0 "$mode")
    reps=1
    while :; do
        t=$(dreadnaut_cpu "$f" "$reps" "$mode")
        if awk -v t="$t" 'BEGIN { exit !(t >= 0.5) }' || [ "$reps" -ge 100000 ]; then break; fi
        reps=$(next_reps "$t" "$reps")
    done
    per_run "$t" "$base" "$reps"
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

declare -A nauty traces bl ours
for f in "$dir"/*.dre; do
    name=$(basename "$f" .dre)
    [[ "$name" =~ $filter ]] || continue
    if [ "$have_dreadnaut" = 1 ]; then
        nauty[$name]=$(dreadnaut_us "$f")
        traces[$name]=$(dreadnaut_us "$f" At)
    fi
    if [ "$have_bliss" = 1 ]; then
        if ! within_limit "bliss -v=0 -can '$dir/$name.dimacs'"; then
            bl[$name]=">$((limit * 1000000))"
        else
            # A few pairs to see the cost, then as many as fill about 1.5 s.
            read -r _ _ t < <(bliss_pairs "$dir/$name.dimacs" 3)
            pairs=$(awk -v t="$t" 'BEGIN { n = int(3 * 1.5 / (t > 0.001 ? t : 0.001)); print (n < 3 ? 3 : (n > 400 ? 400 : n)) }')
            read -r mean se _ < <(bliss_pairs "$dir/$name.dimacs" "$pairs")
            # Below two standard errors the figure is only a bound.
            bl[$name]=$(awk -v m="$mean" -v s="$se" 'BEGIN {
                if (m > 2 * s) printf "%.1f", m * 1e6; else printf "<%.0f", ((m > 0 ? m : 0) + 2 * s) * 1e6 }')
        fi
    fi
    # Ours right after the tools on the same matrix: the speed of a virtual
    # machine drifts during a run of several minutes, and the ratios should
    # compare figures taken at the same time.
    set +e
    cpu=$(timeout "$limit" "$bench" --benchmark_filter="^canonical_form/$name/" --benchmark_format=csv 2>/dev/null |
        awk -F, 'NR == 2 { print $4 }')
    set -e
    ours[$name]=${cpu:-">$((limit * 1000000))"}
done

printf "%-22s %12s %12s %12s %12s %10s %10s %10s\n" "matrix" "ours (us)" "nauty (us)" "Traces (us)" "bliss (us)" \
    "ours/nauty" "ours/Traces" "ours/bliss"
"$bench" --benchmark_list_tests 2>/dev/null | while read -r name; do
    short=${name#canonical_form/}
    short=${short%%/*}
    [ -n "${ours[$short]:-}" ] || continue
    awk -v n="$short" -v o="${ours[$short]}" -v d="${nauty[$short]:--}" -v t="${traces[$short]:--}" \
        -v b="${bl[$short]:--}" '
        # A figure is a number, "<x" (an upper bound) or ">x" (the limit);
        # the ratio says which way it is bounded.
        function ratio(x,   ov, xv, ob, xb) {
            if (x == "-") return "-"
            ob = substr(o, 1, 1) == ">"; ov = ob ? substr(o, 2) + 0 : o + 0
            xb = substr(x, 1, 1); xv = (xb == "<" || xb == ">") ? substr(x, 2) + 0 : x + 0
            if (xv <= 0) return "-"
            if (ob && xb == ">") return "?"
            if (ob || xb == "<") return sprintf(">%.2f", ov / xv)
            if (xb == ">") return sprintf("<%.2f", ov / xv)
            return sprintf("%.2f", ov / xv)
        }
        function shown(x) { return substr(x, 1, 1) == ">" ? sprintf(">%.0fs", substr(x, 2) / 1e6) : x }
        BEGIN { printf "%-22s %12s %12s %12s %12s %10s %10s %10s\n", n, shown(o), shown(d), shown(t), shown(b),
                       ratio(d), ratio(t), ratio(b) }'
done
