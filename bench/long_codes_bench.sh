#!/usr/bin/env bash
# Times whole classification runs (`equivalence codes FILE --jobs 1`, the
# default items: matrix, group order, time) on long codes, length 96 to
# 256: random binary and ternary codes, quasi-cyclic codes of index 2 and 4
# (rate 1/2), random GF(4) codes, and random codes with hulls of dimension
# 4 to 8 over GF(2), GF(3) and GF(4), each original followed by an
# equivalent copy (bench/long_codes_gen.py).  Then checks that short codes
# do not run slower: binary [24,12] and ternary [16,8] files of
# bench/classify_gen.py, run alternately with the program and the baseline.
#
#   bench/long_codes_bench.sh [build-dir] [baseline-program]   (default: build)
#
# Builds nothing: <build-dir>/equivalence must exist.  The baseline program
# (another build, e.g. a released one) may also be given as BASELINE; it
# runs each long file under a limit of LONG_BASELINE_LIMIT seconds (default
# 60), as does the program itself on a family marked "limited" (none is
# at present).  A file that a program does not finish in time is shown as
# ">S" seconds per code, S the limit over the codes of the file.  The
# program runs every other long file under LONG_LIMIT seconds (default 600).
#
# One line per family: field, length, dimension, kind, codes, classes found
# ("END; ALL NONEQU" of the output file), classes expected (the originals),
# the hull dimensions of the originals (which decide how a long code is
# canonised), wall seconds per code of the program and of the baseline,
# their ratio baseline/program, the program's peak memory and a status.
# The seeds are fixed; those of the random and quasi-cyclic families are
# chosen so that every original has a hull of dimension at most 2 (a
# quasi-cyclic code of larger hull often takes the codeword way, which these
# lengths put out of reach), except the second binary qc2 families of
# lengths 128 and 160, whose seeds give originals of hull 4 among those of
# hull 0 (the unions of parts take them); the hullH families have larger
# hulls.
#
# Exits non-zero when a run of the program fails, stops at its limit (a
# limited family excepted) or finds another number of classes than expected;
# a baseline that stops at its limit is only reported.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/program.sh"
base=${2:-${BASELINE:-}}
if [[ -n "$base" ]]; then
    [[ "$base" == */* ]] || base=$(command -v "$base" || echo "$base")
    if [[ ! -x "$base" ]]; then
        echo "no baseline program $base" >&2
        exit 1
    fi
    base=$(cd "$(dirname "$base")" && pwd)/$(basename "$base")
fi
limit=${LONG_BASELINE_LIMIT:-60}
new_limit=${LONG_LIMIT:-600}
need_timer "time figures"

work=$(mktemp -d "${TMPDIR:-/tmp}/long_codes_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# q n k kind originals-per-seed seeds; "limited" at the end: the program
# too runs under the baseline's limit, and a stop is no failure.
families=(
    "2 128 64 random 2 1,2,3"
    "2 160 80 random 2 2,3,4"
    "2 256 128 random 2 1,2,4"
    "3 96 48 random 2 1,2,3"
    "4 80 40 random 2 1,2,3"
    "2 128 64 qc2 2 1,3,5"
    "2 160 80 qc2 2 6,7,14"
    "2 256 128 qc2 2 2,3,8"
    "3 96 48 qc2 2 1,2,3"
    "2 128 64 qc4 2 1,2,4"
    "2 160 80 qc4 2 5,6,8"
    "2 256 128 qc4 2 1,2,4"
    "3 96 48 qc4 2 4,8,9"
    "2 128 64 qc2 2 2,4,7"
    "2 160 80 qc2 2 1,5,8"
    "2 128 64 hull4 2 1,2,3"
    "2 256 128 hull8 2 1,2,3"
    "3 96 48 hull4 2 1,2,3"
    "4 80 40 hull4 2 1,2,3"
)

# timed PROGRAM FILE LIMIT: one run of `codes` in a folder of its own; sets
# rc (124 or 137: stopped at the limit), wall (seconds), mib (peak memory)
# and found (classes in the output file, - when it has no END line).
timed() {
    local program=$1 file=$2 lim=$3 dir="$work/run"
    rm -rf "$dir"
    mkdir -p "$dir"
    set +e
    # The program finishes the code at hand on SIGTERM; a long code may take
    # hours, hence the KILL shortly after.
    (cd "$dir" && "$timer" -f '%e %M' -o "$dir/time.txt" \
        timeout -k 2 "$lim" "$program" codes "$file" -o out.txt --jobs 1 >"$dir/console.txt" 2>&1)
    rc=$?
    set -e
    read -r wall kib < <(tail -n 1 "$dir/time.txt")
    mib=$(awk -v r="$kib" 'BEGIN {printf "%.0f", r / 1024}')
    found=$(sed -n 's/^END; ALL NONEQU \([0-9]*\).*/\1/p' "$dir/out.txt" 2>/dev/null | tail -n 1)
    found=${found:--}
}

stopped() { [[ $1 -eq 124 || $1 -eq 137 ]]; }
per_code() { awk -v w="$1" -v c="$2" 'BEGIN {printf "%.3f", w / c}'; }
bound() { awk -v l="$1" -v c="$2" 'BEGIN {printf ">%.1f", l / c}'; }

echo "long codes: new $prog"
[[ -n "$base" ]] && echo "            baseline $base (limit ${limit}s per file)"
printf '%-2s %4s %4s %-7s %5s %7s %8s %-14s %10s %10s %7s %8s %s\n' \
    q n k kind codes classes expected hulls new_s/code base_s/code base/new new_MiB status
status_all=0
for entry in "${families[@]}"; do
    read -r q n k kind per seeds limited <<<"$entry"
    file="$work/long_${q}_${n}_${k}_${kind}.txt"
    : >"$file"
    codes=0
    expected=0
    for seed in ${seeds//,/ }; do
        read -r c o < <(python3 "$here/long_codes_gen.py" "$q" "$n" "$k" "$per" "$seed" "$kind" "$work/part.txt")
        cat "$work/part.txt" >>"$file"
        codes=$((codes + c))
        expected=$((expected + o))
    done
    hulls=$(sed -n 's/^?.* original .* hull \([0-9]*\)$/\1/p' "$file" | paste -sd, -)
    hulls=${hulls:--}

    status=ok
    timed "$prog" "$file" "$([[ -n "${limited:-}" ]] && echo "$limit" || echo "$new_limit")"
    new_found=$found
    new_mib=$mib
    if stopped "$rc"; then
        new_mib=-
        new=$(bound "$([[ -n "${limited:-}" ]] && echo "$limit" || echo "$new_limit")" "$codes")
        if [[ -z "${limited:-}" ]]; then
            status="stopped at the limit"
        else
            status="stopped (expected)"
        fi
    elif [[ $rc -ne 0 ]]; then
        new=-
        status="exit $rc"
    else
        new=$(per_code "$wall" "$codes")
        [[ "$found" == "$expected" ]] || status="classes differ"
    fi
    if [[ "$status" != ok && "$status" != "stopped (expected)" ]]; then
        status_all=1
        echo "--- last console lines of the program on $(basename "$file"):" >&2
        tail -n 5 "$work/run/console.txt" >&2
    fi

    old=-
    ratio=-
    if [[ -n "$base" ]]; then
        timed "$base" "$file" "$limit"
        if stopped "$rc"; then
            old=$(bound "$limit" "$codes")
        elif [[ $rc -ne 0 ]]; then
            old="exit$rc"
        else
            old=$(per_code "$wall" "$codes")
            [[ "$found" == "$expected" ]] || status="$status; baseline finds $found classes"
            [[ "$new" == [0-9]* ]] &&
                ratio=$(awk -v a="$old" -v b="$new" 'BEGIN {printf "%.1f", (b > 0) ? a / b : 0}')
        fi
    fi
    printf '%-2s %4s %4s %-7s %5s %7s %8s %-14s %10s %10s %7s %8s %s\n' \
        "$q" "$n" "$k" "$kind" "$codes" "$new_found" "$expected" "$hulls" "$new" "$old" "$ratio" "$new_mib" "$status"
done

# The short codes: the program and the baseline alternate (new, old, new,
# old, ...) so that both meet the same load of a shared machine; each
# figure is the best wall time of three runs.
echo
echo "short codes (best of 3, alternating with the baseline)"
printf '%-12s %6s %8s %8s %9s %9s %8s %s\n' file codes classes expected new_s base_s new/base status
for entry in "2 24 12 2000 101" "3 16 8 500 102"; do
    read -r q n k count seed <<<"$entry"
    name="short_${q}_${n}_${k}"
    read -r codes expected < <(python3 "$here/classify_gen.py" "$q" "$n" "$k" "$count" "$seed" "$work/$name.txt")
    best_new=""
    best_old=""
    new_found=-
    status=ok
    for rep in 1 2 3; do
        for who in new old; do
            program=$prog
            if [[ $who == old ]]; then
                [[ -n "$base" ]] || continue
                program=$base
            fi
            timed "$program" "$work/$name.txt" "$new_limit"
            if [[ $rc -ne 0 ]]; then
                [[ $who == new ]] && status_all=1
                status="$who: exit $rc"
                continue
            fi
            if [[ "$found" != "$expected" ]]; then
                [[ $who == new ]] && status_all=1
                status="$who finds $found classes"
            fi
            if [[ $who == new ]]; then
                new_found=$found
                if [[ -z "$best_new" ]] || awk -v a="$wall" -v b="$best_new" 'BEGIN {exit !(a < b)}'; then
                    best_new=$wall
                fi
            elif [[ -z "$best_old" ]] || awk -v a="$wall" -v b="$best_old" 'BEGIN {exit !(a < b)}'; then
                best_old=$wall
            fi
        done
    done
    ratio=-
    [[ -n "$best_new" && -n "$best_old" ]] &&
        ratio=$(awk -v a="$best_new" -v b="$best_old" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}')
    printf '%-12s %6s %8s %8s %9s %9s %8s %s\n' \
        "$name" "$codes" "$new_found" "$expected" "${best_new:--}" "${best_old:--}" "$ratio" "$status"
done
exit $status_all
