#!/usr/bin/env bash
# Builds Tolvane and its C++ suites with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs the suites there (the
# programs they start are the instrumented ones too). Not part of `make test`:
# the instrumented build is slow, so run it by hand after touching memory or
# thread handling. Arguments go to CTest (e.g. `-R '^Trash\.'` for some tests).
#
# Every report, from a suite or from a program it started, lands in
# build-asan/sanitize-logs/; the script lists them and fails when there is any.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOLVANE_ASAN_BUILD_DIR:-$here/build-asan}"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
. "$here/scripts/ccache_env.sh"

"$here/scripts/setup.sh" || exit 1
if [ ! -f "$build/build.ninja" ] || ! grep -qxF "CMAKE_CXX_FLAGS:STRING=$flags" "$build/CMakeCache.txt"; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" || exit 1
fi
CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}" cmake --build "$build" || exit 1

logs="$build/sanitize-logs"
rm -rf "$logs"
mkdir -p "$logs"
supp="$here/tests/sanitize"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0:log_path=$logs/report"
export LSAN_OPTIONS="suppressions=$supp/leaks.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=0:log_path=$logs/report"

# Each test in a process of its own, as CTest runs them for `make test`
# (some read process-wide settings once); the front-end suites are left out.
(cd "$build" && ctest -j "${CTEST_PARALLEL_LEVEL:-2}" -E '^(web_|e2e_)' "$@" >"$logs/ctest.out" 2>&1)
suites_status=$?
tail -n 15 "$logs/ctest.out"

reports=("$logs"/report.*)
status=0
if [ -e "${reports[0]}" ]; then
  echo "sanitizer reports:"
  for r in "${reports[@]}"; do
    echo "-- $r"
    grep -E "^(SUMMARY|.*runtime error:)" "$r" | sort | uniq -c
  done
  status=1
fi
if [ "$suites_status" -ne 0 ]; then
  echo "failing tests: see $logs/ctest.out and $build/Testing/Temporary/LastTest.log"
  status=1
fi
[ "$status" -eq 0 ] && echo "no sanitizer findings"
exit "$status"
