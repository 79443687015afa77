#!/bin/sh
# Archives on a PostgreSQL server, on a server of our own (started here, over its Unix socket,
# fsync on), whole processes each:
#   1. extracting a 100 MB member: vimo extract against psql's \lo_export of the same large
#      object; vimo's peak memory.            Targets: vimo / psql <= 1.3; memory < 64 MB.
#   2. adding a 100 MB BMP: vimo add's time and peak memory.       Target: memory < 160 MB.
#   3. adding COUNT photos of 4000 x 3000 in one vimo add, into a server archive against an
#      archive file (one run each, a fresh archive each). Target: server / file <= 1.3.
#   4. listing an archive of 10,000 members: vimo list against psql's SELECT of the same
#      names and sizes.                        Target: vimo / psql <= 1.2.
#   5. four vimo add processes started together, 20 small photos each into one archive:
#      members per second beside one process adding 20 alone; all 80 must land.
# Peak memory is the maximum resident size of one run, from /usr/bin/time.
#
#   bench/server_bench.sh        BUILD: the build folder (default build), RUNS (default 5),
#                                COUNT (photos of section 3, default 200), PGBIN (the server's
#                                programs, default /usr/lib/postgresql/15/bin), TMPDIR (where
#                                the files go; the server always lives under /tmp)
set -eu
RUNS=${RUNS:-5}
. "$(dirname "$0")/archive_bench_common.sh"
pgbin=${PGBIN:-/usr/lib/postgresql/15/bin}
need "$vimo" convert awk cmp "$pgbin/initdb" "$pgbin/pg_ctl" "$pgbin/createdb" "$pgbin/psql"

count=${COUNT:-200}
me=$(basename "$0")
# The server's folder is short and under /tmp: its socket's path must fit 107 bytes.
pgdir=$(mktemp -d /tmp/vsb.XXXXXX)
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-server-bench.XXXXXX")
started=no

# as_pg COMMAND...: run a server program as postgres when we are root (the server refuses
# root), from the server's folder so that it never reads our working folder.
as_pg() {
    if [ "$(id -u)" -eq 0 ]; then
        (cd "$pgdir" && runuser -u postgres -- "$@")
    else
        (cd "$pgdir" && "$@")
    fi
}
cleanup() {
    if [ "$started" = yes ]; then
        as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -m fast stop >/dev/null 2>&1 || true
    fi
    rm -rf "$pgdir" "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "server_bench: a PostgreSQL server in $pgdir, files in $work"
[ "$(id -u)" -eq 0 ] && chown postgres "$pgdir"
as_pg "$pgbin/initdb" -D "$pgdir/data" -A trust -U postgres >"$work/initdb.log" 2>&1 ||
    { cat "$work/initdb.log" >&2; echo "$me: initdb failed" >&2; exit 1; }
cat >>"$pgdir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$pgdir'
port = 5432
shared_buffers = 128MB
EOF
started=yes
as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -w -l "$pgdir/log" start >/dev/null ||
    { cat "$pgdir/log" >&2; echo "$me: the server did not start" >&2; exit 1; }

# uri DATABASE: the database's address as vimo takes it.
uri() { echo "postgresql:///$1?host=$pgdir&port=5432&user=postgres"; }
# sql DATABASE ARGS...: psql on DATABASE over the socket, no start-up file.
sql() {
    sql_db=$1
    shift
    "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$pgdir" -p 5432 -U postgres -d "$sql_db" "$@"
}
# new_db DATABASE: an empty server database holding the archive tables.
new_db() {
    "$pgbin/createdb" -h "$pgdir" -p 5432 -U postgres "$1"
    "$vimo" init-db "$(uri "$1")" >/dev/null
}
fail() { echo "$me: $*" >&2; exit 1; }

# once_ms COMMAND...: the wall time of one run in milliseconds; a failure stops the benchmark.
once_ms() {
    once_start=$(now_ns)
    "$@" >/dev/null 2>&1 || fail "failed: $*"
    once_end=$(now_ns)
    awk -v t=$((once_end - once_start)) 'BEGIN { printf "%.2f\n", t / 1e6 }'
}
# peak_kb PROGRAM ARGS...: the peak resident size of one run in KB (empty without
# /usr/bin/time, which runs programs, not shell functions).
peak_kb() {
    [ -x /usr/bin/time ] || return 0
    /usr/bin/time -f %M -o "$work/time.out" "$@" >/dev/null 2>&1 || fail "failed: $*"
    tail -n 1 "$work/time.out"
}
# memory_line LABEL KB LIMIT_KB: the peak in MB against its target, or why it is missing.
memory_line() {
    if [ -z "$2" ]; then
        printf '%-40s %s\n' "$1" "not measured (no /usr/bin/time)"
        echo "$1: not measured" >>"$work/summary"
        return
    fi
    mb=$(awk -v k="$2" 'BEGIN { printf "%.1f\n", k / 1024 }')
    limit=$(($3 / 1024))
    v=$(verdict "$2" "<" "$3")
    printf '%-40s %10s   (target < %s MB: %s)\n' "$1" "$mb MB" "$limit" "$v"
    printf '%-40s %10s   %-9s %s\n' "$1" "$mb MB" "< $limit MB" "$v" >>"$work/summary"
}
# ratio_line LABEL RATIO LIMIT: a ratio against its target (at most LIMIT).
ratio_line() {
    v=$(verdict "$2" "<=" "$3")
    printf '%-40s %10s   (target <= %s: %s)\n' "$1" "$2" "$3" "$v"
    printf '%-40s %10s   %-9s %s\n' "$1" "$2" "<= $3" "$v" >>"$work/summary"
}
# rate N MS: members per second.
rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.1f\n", (t > 0) ? n * 1000 / t : 0 }'; }
: >"$work/summary"

echo "making the pictures"
# 5800 x 6000 at 24 bits: 104 MB of noise, which no compression shortens.
convert -size 5800x6000 xc: +noise Random -depth 8 "BMP3:$work/big.bmp"
# A few distinct photographs (blurred noise over a plasma, as add_bench.sh makes them),
# copied under COUNT names: each file is stored whole, so copies cost what photos do.
mkdir "$work/photos" "$work/small" "$work/out"
kinds=4
[ "$count" -lt "$kinds" ] && kinds=$count
k=1
while [ "$k" -le "$kinds" ]; do
    convert -size 4000x3000 plasma:fractal -seed "$k" -attenuate 0.6 +noise Gaussian \
        -blur 0x0.8 -quality 95 -sampling-factor 2x2 "$work/kind$k.jpg"
    k=$((k + 1))
done
i=1
while [ "$i" -le "$count" ]; do
    cp "$work/kind$(((i - 1) % kinds + 1)).jpg" "$(printf '%s/photos/f%03d.jpg' "$work" "$i")"
    i=$((i + 1))
done
# 20 small distinct photographs for each of four clients.
c=1
while [ "$c" -le 4 ]; do
    i=1
    while [ "$i" -le 20 ]; do
        convert -size 640x480 -seed $((c * 100 + i)) plasma:fractal +noise Gaussian \
            -blur 0x0.8 -quality 90 "$(printf '%s/small/c%d_%02d.jpg' "$work" "$c" "$i")"
        i=$((i + 1))
    done
    c=$((c + 1))
done

echo
echo "== 1. extracting a 100 MB member from the server"
new_db bench
db=$(uri bench)
"$vimo" --db "$db" create Bench >/dev/null
"$vimo" --db "$db" add Bench "$work/big.bmp" >/dev/null
oid=$(sql bench -At -c "SELECT filestuff FROM graphics WHERE name='big.bmp'")
[ -n "$oid" ] || fail "no large object for big.bmp"
vimo_extract() { "$vimo" --db "$db" extract Bench big.bmp --to "$work/out" --yes; }
psql_export() { sql bench -c "\\lo_export $oid '$work/lo.out'"; }
t_vimo=$(median_ms vimo_extract)
cmp -s "$work/big.bmp" "$work/out/big.bmp" || fail "vimo's extracted bytes differ"
t_psql=$(median_ms psql_export)
cmp -s "$work/big.bmp" "$work/lo.out" || fail "psql's exported bytes differ"
r=$(ratio "$t_vimo" "$t_psql")
printf '%-40s %10s\n' "vimo extract" "$t_vimo ms"
printf '%-40s %10s\n' "psql \\lo_export" "$t_psql ms"
ratio_line "extract: ratio vimo / psql" "$r" 1.3
kb=$(peak_kb "$vimo" --db "$db" extract Bench big.bmp --to "$work/out" --yes)
memory_line "extract: vimo peak memory" "$kb" 65536

echo
echo "== 2. adding a 100 MB BMP to the server"
drop_big() { "$vimo" --db "$db" delete Bench big.bmp --yes >/dev/null 2>&1 || true; }
vimo_add() { "$vimo" --db "$db" add Bench "$work/big.bmp"; }
t_add=$(median_ms_after drop_big vimo_add)
printf '%-40s %10s\n' "vimo add" "$t_add ms"
drop_big
kb=$(peak_kb "$vimo" --db "$db" add Bench "$work/big.bmp")
memory_line "add: vimo peak memory" "$kb" 163840
held=$(sql bench -At -c "SELECT count(*) FROM pg_largeobject_metadata")
[ "$held" -eq 1 ] || fail "$held large objects held after the adds, not 1"

echo
echo "== 3. adding $count photos of 4000 x 3000 in one process: server against file"
photo_kb=$(du -k "$work/kind1.jpg" | cut -f1)
# A fresh archive in a new database of each kind, the photos' bytes warm in the page cache.
new_db photos
"$vimo" --db "$(uri photos)" create Photos >/dev/null
"$vimo" init-db "$work/photos.mdb" >/dev/null
"$vimo" --db "$work/photos.mdb" create Photos >/dev/null
cat "$work"/photos/f*.jpg >/dev/null
t_server=$(once_ms "$vimo" --db "$(uri photos)" add Photos "$work"/photos/f*.jpg)
n=$("$vimo" --db "$(uri photos)" list Photos | wc -l)
[ "$n" -eq "$count" ] || fail "$n photos stored on the server, not $count"
t_file=$(once_ms "$vimo" --db "$work/photos.mdb" add Photos "$work"/photos/f*.jpg)
n=$("$vimo" --db "$work/photos.mdb" list Photos | wc -l)
[ "$n" -eq "$count" ] || fail "$n photos stored in the file, not $count"
r=$(ratio "$t_server" "$t_file")
printf '%-40s %10s\n' "vimo add, server" "$t_server ms"
printf '%-40s %10s\n' "vimo add, archive file" "$t_file ms"
ratio_line "add $count photos: ratio server / file" "$r" 1.3
echo "(photos of about $photo_kb KB; one run each)"

echo
echo "== 4. listing an archive of 10,000 members"
new_db listing
# The rows go in straight: adding 10,000 files through vimo would take long. VACUUM leaves
# the table as a server settles it, with its visibility map set for index-only reads.
sql listing -c "INSERT INTO archives (number, name) VALUES (1, 'Big');
    INSERT INTO graphics (archivenumber, name, filesize, previewsize, description)
    SELECT 1, 'file' || lpad(g::text, 5, '0') || '.jpg', 100000 + g, 0, NULL
    FROM generate_series(1, 10000) g;" -c "VACUUM ANALYZE archives, graphics"
list_db=$(uri listing)
n=$("$vimo" --db "$list_db" list Big | wc -l)
[ "$n" -eq 10000 ] || fail "vimo lists $n members, not 10000"
t_list=$(median_ms "$vimo" --db "$list_db" list Big)
t_select=$(median_ms sql listing -At \
    -c "SELECT name, filesize FROM graphics WHERE archivenumber = 1 ORDER BY name")
r=$(ratio "$t_list" "$t_select")
printf '%-40s %10s\n' "vimo list" "$t_list ms"
printf '%-40s %10s\n' "psql SELECT name, filesize" "$t_select ms"
ratio_line "list: ratio vimo / psql" "$r" 1.2

echo
echo "== 5. four clients adding at once (20 photos of 640 x 480 each)"
new_db clients
shared=$(uri clients)
"$vimo" --db "$shared" create Solo >/dev/null
"$vimo" --db "$shared" create Shared >/dev/null
t_solo=$(once_ms "$vimo" --db "$shared" add Solo "$work"/small/c1_*.jpg)
start=$(now_ns)
pids=""
for c in 1 2 3 4; do
    "$vimo" --db "$shared" add Shared "$work"/small/c${c}_*.jpg >"$work/client$c.out" 2>&1 &
    pids="$pids $!"
done
bad=0
for pid in $pids; do
    wait "$pid" || bad=$((bad + 1))
done
end=$(now_ns)
[ "$bad" -eq 0 ] || { cat "$work"/client*.out >&2; fail "$bad of the four clients failed"; }
t_four=$(awk -v t=$((end - start)) 'BEGIN { printf "%.2f\n", t / 1e6 }')
landed=$("$vimo" --db "$shared" list Shared | wc -l)
solo_n=$("$vimo" --db "$shared" list Solo | wc -l)
[ "$solo_n" -eq 20 ] || fail "$solo_n members stored by the lone client, not 20"
r_solo=$(rate 20 "$t_solo")
r_four=$(rate 80 "$t_four")
printf '%-40s %10s   (%s members/s)\n' "one client, 20 files" "$t_solo ms" "$r_solo"
printf '%-40s %10s   (%s members/s)\n' "four clients, 80 files" "$t_four ms" "$r_four"
printf '%-40s %10s\n' "members listed after the four" "$landed of 80"
printf '%-40s %10s   (one client: %s)\n' "four clients: members/s" "$r_four" "$r_solo" \
    >>"$work/summary"
if [ "$landed" -eq 80 ]; then landed_v=ok; else landed_v=MISSED; fi
printf '%-40s %10s   %-9s %s\n' "four clients: members landed" "$landed" "= 80" "$landed_v" \
    >>"$work/summary"

echo
echo "== summary (times: median of $runs warm runs, except sections 3 and 5: one run)"
cat "$work/summary"
