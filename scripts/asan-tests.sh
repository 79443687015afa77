#!/bin/sh
# Builds the archive command tests with AddressSanitizer (in build-asan/) and runs them. Their
# scripted events run handlers inside the pauses of running commands, where a pointer kept
# across a pause would be used after it was freed.
#
#   scripts/asan-tests.sh        ASAN_BUILD_DIR (default build-asan), JOBS (default nproc)
#
# Exits 0 when every test passed, 1 when one failed, 2 when the build failed.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD_DIR:-$root/build-asan}
tests="archive_add_commands_test archive_member_commands_test archive_catalogue_test"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMO_SANITIZE=ON \
    >/dev/null || exit 2
# shellcheck disable=SC2086 # one argument per target
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target $tests || exit 2

failed=""
for test in $tests; do
    echo "== $test (AddressSanitizer)"
    if ! QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 \
        "$build/tests/archive/$test" --gtest_brief=1; then
        failed="$failed $test"
    fi
done
if [ -n "$failed" ]; then
    echo "AddressSanitizer runs failed:$failed" >&2
    exit 1
fi
