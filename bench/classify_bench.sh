#!/usr/bin/env bash
# Times the whole classification run (console item 1) on fixed files of
# random codes, a third of each file being equivalent copies of earlier codes,
# with one worker and with two (hidden choice 55), and prints the speed-up
# (each figure the best of three runs).
#
#   bench/classify_bench.sh [build-dir]      (default: build)
#
# Builds nothing: <build-dir>/equivalence must exist.  Prints one line per
# file and number of workers: codes, classes found ("END; ALL NONEQU" in the
# output file), classes expected (the originals the generator wrote), wall
# and CPU seconds of the whole process, the run's own "Elapsed EQU time",
# codes per wall second, the speed-up of two workers over one and peak
# resident memory.  The binary file is run at two lengths, so that the peak
# memory shows whether it grows with the length of the input.  Exits non-zero
# when a run fails, finds another number of classes than expected, or the two
# workers write another output file than one (times masked).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/program.sh"
need_timer "time and memory figures"

work=$(mktemp -d "${TMPDIR:-/tmp}/classify_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name q n k count seed
files=(
    "bin24_12s 2 24 12 5000 101"
    "bin24_12 2 24 12 20000 101"
    "ter16_8 3 16 8 1000 102"
    "gf4_12_6 4 12 6 6000 103"
    "gf7_10_5 7 10 5 4000 104"
)

printf '%-10s %6s %8s %8s %7s %9s %9s %9s %10s %7s %10s %s\n' \
    file codes classes expected workers wall_s cpu_s run_s codes/s speedup peak_MiB status
status_all=0
for entry in "${files[@]}"; do
    read -r name q n k count seed <<<"$entry"
    run="$work/$name"
    mkdir -p "$run/RES_DIR0"
    read -r codes expected < <(python3 "$here/classify_gen.py" "$q" "$n" "$k" "$count" "$seed" \
        "$run/RES_DIR0/$name")
    rate1=0
    for workers in 1 2; do
        # 55: workers, 5: input name, 1: classify codes, 10: exit.  The
        # output of the last run is removed first: item 5 waits for a key
        # when the output file of the new name exists.
        # The best of three runs: the wall time of a virtual machine varies.
        best=""
        for rep in 1 2 3; do
            rm -f "$run/RES_DIR0/${name}_r"
            set +e
            (cd "$run" && printf '55\n%s\n5\n%s\n1\n10\n' "$workers" "$name" |
                "$timer" -v -o "$run/time$rep.txt" "$prog" >"$run/console.txt" 2>&1)
            rc=$?
            set -e
            [[ $rc -eq 0 ]] || break
            w=$(awk -F': ' '/Elapsed \(wall clock\)/ {
                n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' \
                "$run/time$rep.txt")
            if [[ -z "$best" ]] || awk -v a="$w" -v b="$best" 'BEGIN {exit !(a < b)}'; then
                best=$w
                cp "$run/time$rep.txt" "$run/time.txt"
            fi
        done
        [[ -f "$run/time.txt" ]] || cp "$run/time1.txt" "$run/time.txt"
        found=$(sed -n 's/^END; ALL NONEQU \([0-9]*\).*/\1/p' "$run/RES_DIR0/${name}_r" 2>/dev/null |
            tail -n 1)
        found=${found:--}
        wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
            n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' \
            "$run/time.txt")
        user=$(awk -F': ' '/User time/ {print $2}' "$run/time.txt")
        sys=$(awk -F': ' '/System time/ {print $2}' "$run/time.txt")
        rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$run/time.txt")
        runs=$(sed -n 's/.*Elapsed EQU time: *\([0-9.]*\)s.*/\1/p' "$run/console.txt" | tail -n 1)
        runs=${runs:--}
        cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.2f", u + s}')
        rate=$(awk -v c="$codes" -v w="$wall" 'BEGIN {printf "%.1f", (w > 0) ? c / w : 0}')
        mib=$(awk -v r="$rss" 'BEGIN {printf "%.1f", r / 1024}')
        sed -E 's/Elapsed time: [0-9.]+s/Elapsed time: s/' "$run/RES_DIR0/${name}_r" >"$run/out$workers.txt"
        if [[ $workers == 1 ]]; then
            rate1=$rate
            speedup=1.00
        else
            speedup=$(awk -v a="$rate" -v b="$rate1" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}')
        fi
        status=ok
        if [[ $rc -ne 0 ]]; then
            status="exit $rc"
        elif [[ "$found" != "$expected" ]]; then
            status="classes differ"
        elif [[ $workers != 1 ]] && ! cmp -s "$run/out1.txt" "$run/out$workers.txt"; then
            status="output differs from one worker"
        fi
        [[ "$status" == ok ]] || status_all=1
        printf '%-10s %6s %8s %8s %7s %9.2f %9s %9s %10s %7s %10s %s\n' \
            "$name" "$codes" "$found" "$expected" "$workers" "$wall" "$cpu" "$runs" "$rate" "$speedup" "$mib" \
            "$status"
        if [[ "$status" != ok ]]; then
            echo "--- last console lines of $name:" >&2
            tail -n 5 "$run/console.txt" >&2
        fi
    done
done
exit $status_all
