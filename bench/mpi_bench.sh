#!/usr/bin/env bash
# Times the classification of codes across the ranks of an MPI job
# (`equivalence codes FILE --mpi` under mpirun) with one and two ranks of one
# worker each, next to the same run of one process with one worker, on fixed
# files of random codes (a third of each file equivalent copies).
#
#   bench/mpi_bench.sh [build-dir]      (default: build)
#
# Builds nothing.  Prints one line per file and run: codes, classes found,
# ranks (0: the process on its own), wall seconds of the whole job (mpirun's
# start included), the run's own "Elapsed EQU time", codes per second of
# that time and the speed-up over one rank.  Exits non-zero when a run
# fails or writes another file than the single process (times masked).  A
# program built without MPI, or no mpirun, skips the benchmark with a line.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/program.sh"
if ! command -v mpirun >/dev/null || ! ldd "$prog" | grep -q libmpi; then
    echo "runs across a cluster: skipped (the program was built without MPI, or mpirun is missing)"
    exit 0
fi
mpirun=(mpirun --oversubscribe)
[[ $(id -u) == 0 ]] && mpirun+=(--allow-run-as-root)

work=$(mktemp -d "${TMPDIR:-/tmp}/mpi_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name q n k count seed: cheap codes (a fraction of a millisecond each, where
# the rounds between the ranks cost as much as the codes) and dearer ones
# (about 5 ms each).
files=(
    "bin24_12 2 24 12 6000 201"
    "gf4_12_6 4 12 6 3000 203"
    "bin64_32 2 64 32 900 112"
)

now() { date +%s.%N; }

printf '%-10s %6s %8s %6s %9s %9s %10s %8s %s\n' file codes classes ranks wall_s run_s codes/s speedup status
status_all=0
for entry in "${files[@]}"; do
    read -r name q n k count seed <<<"$entry"
    run="$work/$name"
    mkdir -p "$run"
    read -r codes _ < <(python3 "$here/classify_gen.py" "$q" "$n" "$k" "$count" "$seed" "$run/in.txt")
    rate1=0
    for ranks in 0 1 2; do
        out="$run/out$ranks.txt"
        if [[ $ranks == 0 ]]; then
            cmd=("$prog" codes in.txt -o "$out" --jobs 1)
        else
            cmd=("${mpirun[@]}" -n "$ranks" "$prog" codes in.txt -o "$out" --jobs 1 --mpi)
        fi
        start=$(now)
        set +e
        (cd "$run" && "${cmd[@]}" >"$run/console.txt" 2>&1 </dev/null)
        rc=$?
        set -e
        wall=$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.2f", b - a}')
        found=$(sed -n 's/^END; ALL NONEQU \([0-9]*\).*/\1/p' "$out" 2>/dev/null | tail -n 1)
        runs=$(sed -n 's/.*Elapsed EQU time: *\([0-9.]*\)s.*/\1/p' "$run/console.txt" | tail -n 1)
        runs=${runs:-0}
        rate=$(awk -v c="$codes" -v w="$runs" 'BEGIN {printf "%.1f", (w > 0) ? c / w : 0}')
        sed -E 's/Elapsed time: [0-9.]+s/Elapsed time: s/' "$out" >"$out.masked" 2>/dev/null || true
        speedup=-
        [[ $ranks == 1 ]] && rate1=$rate
        [[ $ranks -ge 1 ]] && speedup=$(awk -v a="$rate" -v b="$rate1" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}')
        status=ok
        if [[ $rc -ne 0 ]]; then
            status="exit $rc"
        elif [[ $ranks != 0 ]] && ! cmp -s "$run/out0.txt.masked" "$out.masked"; then
            status="output differs from one process"
        fi
        [[ "$status" == ok ]] || { status_all=1; tail -n 5 "$run/console.txt" >&2; }
        printf '%-10s %6s %8s %6s %9s %9s %10s %8s %s\n' "$name" "$codes" "${found:--}" "$ranks" "$wall" "$runs" "$rate" \
            "$speedup" "$status"
    done
done
exit $status_all
