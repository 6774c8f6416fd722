#!/usr/bin/env bash
# The README's commands must fail when the build fails, never run stale
# binaries: scripts/setup.sh's build function, as scripts/test and
# scripts/run call it, over a copy of the scripts with a project that does
# not compile.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/check.sh"

mkdir "$work/scripts"
cp "$root/scripts/setup.sh" "$work/scripts/"
cat > "$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(Broken LANGUAGES CXX)
add_executable(broken broken.cpp)
CMAKE
echo 'int main() { return not_declared; }' > "$work/broken.cpp"

run_build() { # shell options, what follows the build
  bash -c "set $1; . '$work/scripts/setup.sh'; tavrena_build ${2:-}" > "$work/out" 2>&1
}
run_build "-euo pipefail" "; echo reached"
check "failed build under set -e: status" 1 "$(($? != 0))"
check "failed build under set -e: stops there" "" "$(grep -x reached "$work/out")"
run_build "+e"
check "failed build without set -e: status" 1 "$(($? != 0))"

echo 'int main() { return 0; }' > "$work/broken.cpp"
run_build "-euo pipefail" "; echo reached"
check "good build: status" 0 $?
check "good build: goes on" "reached" "$(tail -n 1 "$work/out")"

exit $((failures > 0))
