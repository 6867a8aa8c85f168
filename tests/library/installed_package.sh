#!/bin/sh
# Installs the library from the build folder $1 into a prefix there, builds
# the example project $2/examples against the installed package and runs it
# on a file of three codes, two of them equivalent.
set -e
build=$1
source=$2
cmake=${3:-cmake}
work=$build/testrun/installed_package
rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
"$cmake" -S "$source/examples" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
"$cmake" --build "$work/build" >/dev/null
printf '? 2 4 3 a\n1012\n0111\n? 2 4 3 b\n0111\n1012\n? 2 4 3 c\n1000\n0100\n' > "$work/codes.txt"
"$work/build/classify_codes" "$work/codes.txt" 2 > "$work/out.txt"
cat "$work/out.txt"
grep -q '^code 1 "a": new class' "$work/out.txt"
grep -q '^code 2 "b": equivalent to code 1$' "$work/out.txt"
grep -q '^code 3 "c": new class' "$work/out.txt"
grep -q '^2 classes$' "$work/out.txt"
