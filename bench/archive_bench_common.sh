# Shared by the archive benchmarks (sourced, not run): program lookup, timing and ratios.
# Every time is the median wall time of RUNS runs of the whole process, in milliseconds,
# with the page cache warm (one untimed run first).

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
vimo=${VIMO:-$build/app/vimo}
fill=${BENCH_DB_FILL:-$build/bench/bench_db_fill}
runs=${RUNS:-7}

# need PROGRAM...: stop when one is missing.
need() {
    for program in "$@"; do
        if ! command -v "$program" >/dev/null 2>&1; then
            echo "$(basename "$0"): $program is missing" >&2
            exit 2
        fi
    done
}

now_ns() { date +%s%N; }

# median_ms_after PREPARE COMMAND...: runs PREPARE and the command once untimed, then RUNS
# times PREPARE (untimed) and the command (timed); prints the median in milliseconds (two
# decimals). A failing run stops the benchmark.
median_ms_after() {
    prepare=$1
    shift
    $prepare && "$@" >/dev/null 2>&1 || { echo "$(basename "$0"): failed: $*" >&2; exit 1; }
    i=0
    times=""
    while [ "$i" -lt "$runs" ]; do
        $prepare
        start=$(now_ns)
        "$@" >/dev/null 2>&1 || { echo "$(basename "$0"): failed: $*" >&2; exit 1; }
        end=$(now_ns)
        times="$times $((end - start))"
        i=$((i + 1))
    done
    echo $times | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END {
        m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        printf "%.2f\n", m / 1e6 }'
}

# median_ms COMMAND...: the same without a preparation.
median_ms() { median_ms_after true "$@"; }

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", (b > 0) ? a / b : 0 }'; }

# verdict RATIO OP LIMIT: "ok" when RATIO OP LIMIT holds (OP is <= or >=), else "MISSED".
verdict() {
    awk -v r="$1" -v op="$2" -v l="$3" 'BEGIN {
        ok = (op == "<=") ? (r <= l) : (op == ">=") ? (r >= l) : (r < l)
        print ok ? "ok" : "MISSED" }'
}

# make_photo FILE SEED: writes FILE unless it is there already: a JPEG of 4000 x 3000 at
# quality 90 made as add_bench.sh makes its photos, from blurred noise over a plasma (fine
# detail and large shapes), so it compresses like a photograph. Written beside FILE first,
# so a stopped run leaves no half photo.
make_photo() {
    [ -s "$1" ] && return 0
    convert -size 4000x3000 plasma:fractal -seed "$2" -attenuate 0.6 +noise Gaussian \
        -blur 0x0.8 -quality 90 -sampling-factor 2x2 "$1.tmp.jpg" && mv "$1.tmp.jpg" "$1"
}

# magick_work PREFIX: a new work folder $work (in /dev/shm where it is writable, so that no
# disk's write-back counts), removed on exit, holding a private ImageMagick policy with generous
# memory limits, so that the stock policy does not push a 24-megapixel pixel cache to disk.
magick_work() {
    base=/tmp
    [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
    work=$(mktemp -d "$base/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT INT TERM
    cat >"$work/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
POLICY
    MAGICK_CONFIGURE_PATH=$work
    export MAGICK_CONFIGURE_PATH
}
