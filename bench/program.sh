# Sourced by the benchmark scripts with their arguments: sets `build` (the
# build directory, first argument, default build) and `prog` (its program
# equivalence), or ends the script with a line when the program is missing;
# defines need_timer.
build=${1:-build}
prog=$build/equivalence
# An absolute path, so that the scripts may run it from other folders.
[[ -d "$build" ]] && prog=$(cd "$build" && pwd)/equivalence
if [[ ! -x "$prog" ]]; then
    echo "no program $build/equivalence; build the target 'equivalence' first" >&2
    exit 1
fi

# need_timer WHAT: sets `timer` to GNU time, or ends the script with a line
# naming WHAT it is needed for.
need_timer() {
    timer=/usr/bin/time
    if [[ ! -x "$timer" ]]; then
        echo "$timer is needed for the $1" >&2
        exit 1
    fi
}
