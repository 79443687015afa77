#!/bin/sh
# Builds the fuzz targets (fuzz/, with clang-14, in build-fuzz/) and runs each for SECONDS
# (default 600). Crash inputs are kept in fuzz/crashers/ (named fuzz_<type>-crash-..., -oom-,
# -timeout-) and run again first on every run, so a kept crasher fails the run until its fault
# is fixed; a fixed one may stay as a regression input.
#
#   scripts/fuzz.sh [SECONDS]
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), CC/CXX (default clang-14/clang++-14),
# FUZZ_TARGETS (default "bmp gif jpg pcx tif tga png webp heif log store"), FUZZ_MAX_LEN (default 65536).
# The image targets' seeds are written by ImageMagick; those of log and store are copied from
# fuzz/seeds/<target>/ when they are built.
# Exits 0 when no target crashed, 1 when one did, 2 when the build failed.
set -u

seconds=${1:-600}
case $seconds in
'' | *[!0-9]*)
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
crashers=$root/fuzz/crashers
targets=${FUZZ_TARGETS:-bmp gif jpg pcx tif tga png webp heif log store}
max_len=${FUZZ_MAX_LEN:-65536}

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="${CC:-clang-14}" -DCMAKE_CXX_COMPILER="${CXX:-clang++-14}" \
    >/dev/null || exit 2
build_targets=""
for type in $targets; do
    build_targets="$build_targets fuzz_$type"
done
# shellcheck disable=SC2086 # one argument per target
cmake --build "$build" --target $build_targets || exit 2

mkdir -p "$crashers"
failed=""
for type in $targets; do
    target=$build/fuzz_$type
    seeds=$build/corpus/$type
    corpus=$build/corpus-run/$type # grows from run to run; the seeds stay as built
    mkdir -p "$seeds" "$corpus"

    # Kept crashers of this target first: each is run once.
    kept=$(find "$crashers" -maxdepth 1 -type f -name "fuzz_$type-*" | sort)
    if [ -n "$kept" ]; then
        echo "== fuzz_$type: running the kept crashers"
        # shellcheck disable=SC2086 # one argument per file; the names carry no blanks
        if ! "$target" -rss_limit_mb=2048 -timeout=10 $kept; then
            failed="$failed fuzz_$type"
            continue
        fi
    fi

    echo "== fuzz_$type: ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$crashers/fuzz_$type-" \
        "$corpus" "$seeds"; then
        failed="$failed fuzz_$type"
    fi
done

if [ -n "$failed" ]; then
    echo "fuzz.sh: crashes in:$failed (inputs in $crashers)" >&2
    exit 1
fi
echo "fuzz.sh: no crashes"
