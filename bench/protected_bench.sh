#!/bin/sh
# The cost of sealing: adding and extracting a 100 MB member of a protected archive against
# the same in an open one, whole processes each. The time of the same command on a tiny member
# is taken off both (it holds the start-up and, for the protected archive, the password's key
# derivation), so the figures compare the transfers alone.
# Targets: extracting protected / open <= 1.3; adding protected / open <= 1.2.
#
#   bench/protected_bench.sh      BUILD: the build folder (default build), RUNS (default 5),
#                                 TMPDIR (where the files go)
set -eu
RUNS=${RUNS:-5}
. "$(dirname "$0")/archive_bench_common.sh"
need "$vimo" convert awk cmp

work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-protected-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
db=$work/bench.mdb
echo "protected_bench: a 100 MB picture and a tiny one in $work"
# 5800 x 6000 at 24 bits: 104 MB of noise, which no compression shortens.
convert -size 5800x6000 xc: +noise Random -depth 8 "BMP3:$work/big.bmp"
convert -size 8x8 xc:navy "BMP3:$work/tiny.bmp"
"$vimo" init-db "$db" >/dev/null
"$vimo" --db "$db" create Open >/dev/null
printf 'benchpw1\n' | "$vimo" --db "$db" create Safe --password-stdin >/dev/null

# run ARCHIVE COMMAND...: vimo on the database, the password on standard input for Safe.
run() {
    archive=$1
    shift
    printf 'benchpw1\n' | "$vimo" --db "$db" "$@"
}
add_open() { run Open add Open "$work/$member"; }
add_safe() { run Safe add Safe "$work/$member"; }
drop_open() { run Open delete Open "$member" --yes >/dev/null 2>&1 || true; }
drop_safe() { run Safe delete Safe "$member" --yes >/dev/null 2>&1 || true; }
extract_open() { run Open extract Open "$member" --to "$work/out-open" --yes; }
extract_safe() { run Safe extract Safe "$member" --to "$work/out-safe" --yes; }
mkdir "$work/out-open" "$work/out-safe"

for stem in tiny big; do
    member=$stem.bmp
    eval "add_open_$stem=\$(median_ms_after drop_open add_open)"
    eval "add_safe_$stem=\$(median_ms_after drop_safe add_safe)"
    # The member is stored in both now; extract it from each.
    eval "ext_open_$stem=\$(median_ms extract_open)"
    eval "ext_safe_$stem=\$(median_ms extract_safe)"
done
get() { eval "echo \$$1_$2"; }
cmp -s "$work/big.bmp" "$work/out-safe/big.bmp" || { echo "protected_bench: bytes differ" >&2; exit 1; }

diff_ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a - b }'; }
add_open=$(diff_ms "$(get add_open big)" "$(get add_open tiny)")
add_safe=$(diff_ms "$(get add_safe big)" "$(get add_safe tiny)")
ext_open=$(diff_ms "$(get ext_open big)" "$(get ext_open tiny)")
ext_safe=$(diff_ms "$(get ext_safe big)" "$(get ext_safe tiny)")
r_add=$(ratio "$add_safe" "$add_open")
r_ext=$(ratio "$ext_safe" "$ext_open")
printf '%-36s %10s %10s\n' "" open protected
printf '%-36s %10s %10s\n' "add, 100 MB minus tiny (ms)" "$add_open" "$add_safe"
printf '%-36s %10s %10s\n' "extract, 100 MB minus tiny (ms)" "$ext_open" "$ext_safe"
printf '%-36s %10s   (target <= 1.2: %s)\n' "ratio add protected / open" "$r_add" \
    "$(verdict "$r_add" "<=" 1.2)"
printf '%-36s %10s   (target <= 1.3: %s)\n' "ratio extract protected / open" "$r_ext" \
    "$(verdict "$r_ext" "<=" 1.3)"
echo "(median of $runs warm runs each)"
