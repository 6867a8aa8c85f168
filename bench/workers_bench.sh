#!/usr/bin/env bash
# Times one classification run (`equivalence codes`) on a fixed file of
# random ternary [16,8] codes with 1, 2, 64 and 1024 workers, and with 1
# and 2 workers while a busy loop holds one core, and prints the times and
# their ratios against the targets: 64 workers within 1.2 times the time of
# 2, and 2 workers beside a busy loop at most 5 % slower than 1.
#
#   bench/workers_bench.sh [build-dir] [other-program]   (default: build)
#
# Builds nothing: <build-dir>/equivalence must exist.  With `other-program`
# (another build of equivalence, e.g. an older one) every run of the
# program is followed by the same run of the other, so that both meet the
# same load of a shared machine, and the other's figures are printed below
# (without 1024 workers, which may take minutes with an old build).
# Each figure is the best wall time of REPS runs (default 5), with the user
# and system seconds of that run; on a machine that others use, raise REPS.
# Exits non-zero when a run fails or writes another output file than one
# worker (times masked); a missed target is only reported.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/program.sh"
other=${2:-}
if [[ -n "$other" && ! -x "$other" ]]; then
    echo "no program $other" >&2
    exit 1
fi
need_timer "time figures"
reps=${REPS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/workers_bench.XXXXXX")
busy=""
cleanup() {
    [[ -n "$busy" ]] && kill "$busy" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# About a second of one worker's time on one core.
read -r codes expected < <(python3 "$here/classify_gen.py" 3 16 8 15000 102 "$work/ter16_8.txt")

# run PROGRAM WORKERS TAG: one run in $work, its "wall user sys" seconds in
# $work/TAG.time, the output (times masked) in $work/TAG.out.
run() {
    local program=$1 workers=$2 tag=$3
    rm -f "$work/out.txt"
    if ! (cd "$work" && "$timer" -f '%e %U %S' -o "$work/$tag.time" \
        "$program" codes ter16_8.txt -o out.txt --jobs "$workers" >"$work/console.txt" 2>&1); then
        echo "run of $program with $workers workers failed:" >&2
        tail -n 5 "$work/console.txt" >&2
        exit 1
    fi
    sed -E 's/Elapsed time: [0-9.]+s/Elapsed time: s/' "$work/out.txt" >"$work/$tag.out"
}

# best PROGRAM-TAG WORKERS...: REPS rounds, each running every number of
# workers once with the program (and the other program right after); keeps
# the best wall time of each in best[TAG.WORKERS] as "wall user sys".
declare -A best
measure() {
    local label=$1
    shift
    for ((rep = 1; rep <= reps; ++rep)); do
        for workers in "$@"; do
            for who in new old; do
                local program=$prog
                if [[ $who == old ]]; then
                    # 1024 workers of an old build may take minutes.
                    [[ -n "$other" && $workers != 1024 ]] || continue
                    program=$other
                fi
                local tag="$label.$who.$workers"
                run "$program" "$workers" "$tag.$rep"
                read -r wall user sys <"$work/$tag.$rep.time"
                if [[ -z "${best[$tag]:-}" ]] || awk -v a="$wall" -v b="${best[$tag]%% *}" 'BEGIN {exit !(a < b)}'; then
                    best[$tag]="$wall $user $sys"
                fi
                # Every output equals that of the first run with one worker.
                if [[ ! -f "$work/reference.out" ]]; then
                    cp "$work/$tag.$rep.out" "$work/reference.out"
                elif ! cmp -s "$work/reference.out" "$work/$tag.$rep.out"; then
                    echo "$program with $workers workers writes another output file than one worker" >&2
                    exit 1
                fi
            done
        done
    done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }

report() {
    local who=$1
    printf '%s (%s)\n' "$who" "$([[ $who == new ]] && echo "$prog" || echo "$other")"
    printf '  %-22s %8s %8s %8s\n' "" wall_s user_s sys_s
    for key in idle.1 idle.2 idle.64 idle.1024 busy.1 busy.2; do
        local tag="${key%%.*}.$who.${key#*.}"
        [[ -n "${best[$tag]:-}" ]] || continue
        read -r wall user sys <<<"${best[$tag]}"
        printf '  %-22s %8s %8s %8s\n' "--jobs ${key#*.}$([[ $key == busy.* ]] && echo ', core busy')" "$wall" "$user" "$sys"
    done
    local t2=${best[idle.$who.2]%% *} t64=${best[idle.$who.64]%% *} t1024=${best[idle.$who.1024]:-}
    t1024=${t1024%% *}
    local b1=${best[busy.$who.1]%% *} b2=${best[busy.$who.2]%% *}
    local r64 r1024 rbusy
    r64=$(ratio "$t64" "$t2")
    r1024=$(ratio "$t1024" "$t2")
    rbusy=$(ratio "$b2" "$b1")
    verdict() { awk -v r="$1" -v t="$2" 'BEGIN {print (r <= t) ? "met" : "MISSED"}'; }
    printf '  --jobs 64 / --jobs 2:                 %s   (target <= 1.20: %s)\n' "$r64" "$(verdict "$r64" 1.20)"
    if [[ -n "$t1024" ]]; then
        printf '  --jobs 1024 / --jobs 2:               %s\n' "$r1024"
    fi
    printf '  --jobs 2 / --jobs 1, one core busy:   %s   (target <= 1.05: %s)\n' "$rbusy" "$(verdict "$rbusy" 1.05)"
}

echo "ternary [16,8] codes: $codes ($expected classes), $(nproc) cores, best of $reps"
measure idle 1 2 64 1024
# A busy loop holds one core while one and two workers run.
bash -c 'while :; do :; done' &
busy=$!
measure busy 1 2
kill "$busy"
wait "$busy" 2>/dev/null || true
busy=""
report new
if [[ -n "$other" ]]; then
    report old
fi
exit 0
