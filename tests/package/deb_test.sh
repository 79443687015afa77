#!/usr/bin/env bash
# The Debian package, in three steps that CTest runs in order:
#
#   deb_test.sh build    BUILD OUT                 cpack -G DEB into OUT (what `make deb` runs)
#   deb_test.sh contents OUT TABLE VERSION SWEEPER_DIST
#                                                  its files and control fields
#   deb_test.sh install  OUT TABLE VERSION [HOLD]  as root: install it with apt-get, run the
#                                                  installed programs, purge it, nothing left;
#                                                  with HOLD, another holder keeps the package
#                                                  manager's lock for HOLD seconds first
#
# The install step exits 77 (CTest's skip) when it cannot run, saying why; it never changes
# what is installed on the machine: it purges the package however its checks end, and it
# leaves a copy of the package that was installed before the test alone.
set -uo pipefail
step=$1
shift
source "$(dirname "$0")/common.sh"
skip=77

the_deb() {
    local debs=("$1"/vimo_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || {
        echo "FAILED: expected one vimo_*.deb in $1, found: ${debs[*]}" >&2
        exit 1
    }
    echo "${debs[0]}"
}

# Is the package vimo installed (configured or not)?
installed() {
    local status
    status=$(dpkg-query -W -f='${Status}' vimo 2>/dev/null)
    [[ $status == *" installed" || $status == *" unpacked" || $status == *"half-"* ]]
}

# apt-get that waits for the package manager's lock, as another install may be running.
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# hold_dpkg_lock SECONDS: another process takes the lock that apt-get takes and keeps it for
# SECONDS; returns once the lock is held.
hold_dpkg_lock() {
    local ready
    ready=$(mktemp -u)
    mkfifo "$ready"
    python3 - "$1" /var/lib/dpkg/lock-frontend > "$ready" <<'PY' &
import fcntl, sys, time
with open(sys.argv[2], "w") as lock:
    fcntl.lockf(lock, fcntl.LOCK_EX)
    print("held", flush=True)
    sys.stdout.close()
    time.sleep(float(sys.argv[1]))
PY
    read -r _ < "$ready"
    rm -f "$ready"
}

# The package's files, as absolute paths, sorted.
package_files() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | LC_ALL=C sort
}

case $step in
build)
    build=$1 out=$2
    rm -rf "$out"
    mkdir -p "$out"
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" || exit 1
    the_deb "$out"
    ;;

contents)
    out=$1 table=$2 version=$3 sweeper_dist=$4
    deb=$(the_deb "$out")
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    field() { dpkg-deb -f "$deb" "$1"; }

    check "Package is vimo" test "$(field Package)" = vimo
    check "Version is the project's ($version)" test "$(field Version)" = "$version"
    check "Architecture is this machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
    name_and_address() { [[ $1 =~ ^[^\<\>]+\ [\<][^@\<\>]+@[^\<\>]+[\>]$ ]]; }
    check "Maintainer is a name and an address" name_and_address "$(field Maintainer)"
    check "Section is graphics" test "$(field Section)" = graphics
    check "Description has a summary and a long text" \
        test "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 2
    depends=$(field Depends)
    echo "Depends: $depends"
    # Versioned library dependencies are what dpkg-shlibdeps writes.
    # One dependency a line: "name" or "name (>= version)".
    depends_lines=$(tr ',' '\n' <<< "$depends" | sed 's/^ *//')
    for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 \
                   libsqlite3-0 libsodium23 libjpeg62-turbo libtiff6 libgif7 libcups2; do
        check "Depends names $library with a version, as dpkg-shlibdeps writes it" \
            grep -qE "^${library//+/\\+} \(>= [^)]+\)$" <<< "$depends_lines"
    done
    check "Depends names fonts-liberation" grep -qxF fonts-liberation <<< "$depends_lines"

    expected_files "$table" bin lib share share/man | sed 's|^|/usr/|' > "$work/expected"
    package_files "$deb" > "$work/actual"
    check "the package holds exactly the installed files, under /usr" \
        same_lines files "$work/expected" "$work/actual"
    check "every entry belongs to root" \
        bash -c "! dpkg-deb -c '$deb' | awk '{ print \$2 }' | grep -vx root/root"
    modes() { dpkg-deb -c "$deb" | awk -v p="./$1" '$6 == p { print $1 }'; }
    for program in usr/bin/vimo usr/bin/vimoview usr/lib/vimo/sweeper usr/lib/vimo/vimo-print; do
        check "$program is -rwxr-xr-x" test "$(modes "$program")" = -rwxr-xr-x
    done
    check "the codec module is -rw-r--r--, as a shared library is" \
        test "$(modes usr/lib/vimo/vimo-codecs.so)" = -rw-r--r--
    check "data files are -rw-r--r--" \
        test "$(modes usr/share/applications/org.example.vimoview.desktop)" = -rw-r--r--
    check "folders are drwxr-xr-x" \
        bash -c "! dpkg-deb -c '$deb' | awk '\$1 ~ /^d/ { print \$1 }' | grep -vx drwxr-xr-x"

    dpkg-deb -x "$deb" "$work/root"
    check "the packaged uninstaller is the distribution form, store appended" \
        cmp "$sweeper_dist" "$work/root/usr/lib/vimo/sweeper"
    for program in bin/vimo bin/vimoview lib/vimo/vimo-print lib/vimo/vimo-codecs.so; do
        check "$program is stripped" \
            bash -c "! readelf -S '$work/root/usr/$program' | grep -q '\.debug_info'"
    done
    [ "$failures" -eq 0 ]
    ;;

install)
    out=$1 table=$2 version=$3 hold=${4:-}
    deb=$(the_deb "$out")
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIPPED: installing the package needs root (apt-get install, apt-get purge)"
        exit $skip
    fi
    if installed; then
        echo "SKIPPED: the package vimo is installed already; the test leaves that copy alone"
        exit $skip
    fi
    # Everything it needs must be installed already (the build's own dependencies are), so
    # that purging it afterwards puts the machine back as it was.
    others=$(apt-get install -s --no-install-recommends "$deb" 2>/dev/null |
             awk '/^Inst / && $2 != "vimo" { print $2 }' | tr '\n' ' ')
    if [ -n "$others" ]; then
        echo "SKIPPED: installing the package would also install: $others"
        exit $skip
    fi

    work=$(mktemp -d)
    chmod 755 "$work"
    cleanup() {
        if installed; then
            apt_get purge -y -qq vimo > /dev/null
        fi
        rm -rf "$work"
    }
    trap cleanup EXIT
    package_files "$deb" > "$work/files"

    # apt reads a local package as its own user: a copy in a world-readable folder.
    cp "$deb" "$work/"
    if [ -n "$hold" ]; then
        hold_dpkg_lock "$hold"
        echo "another process holds the package manager's lock for $hold s"
    fi
    if ! apt_get install -y -qq --no-install-recommends "$work/$(basename "$deb")"; then
        echo "FAILED: apt-get install" >&2
        exit 1
    fi
    check "every file of the package is in place" \
        bash -c "while read -r f; do [ -e \"\$f\" ] || { echo missing: \$f; exit 1; }; done < '$work/files'"
    check "vimo is on the path at /usr/bin/vimo" test "$(command -v vimo)" = /usr/bin/vimo
    check "vimo --version says vimo $version" \
        bash -c "[ \"\$(vimo --version | head -n 1)\" = 'vimo $version' ]"
    check "vimo init-db makes a database that vimo check-db accepts" \
        bash -c "cd '$work' && vimo init-db made.mdb && vimo --db made.mdb check-db"

    # The desktop menu's start: a fresh user folder, an offscreen window, gone when shown.
    mkdir -p "$work/home" "$work/run" "$work/cwd"
    chmod 700 "$work/run"
    (
        cd "$work/cwd" || exit 1
        env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY \
            HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
            VIMOVIEW_QUIT_WHEN_SHOWN=1 timeout 30 vimoview --user-folder
    ) > "$work/vimoview.out" 2> "$work/vimoview.err"
    status=$?
    cat "$work/vimoview.out" "$work/vimoview.err"
    check "vimoview --user-folder shows its window and ends with 0 (status $status)" \
        test "$status" -eq 0
    check "vimoview says it was shown" grep -q 'shown after' "$work/vimoview.err"
    check "vimoview made the user folder with a database" \
        test -f "$work/home/.local/share/vimo/vimo20.mdb"
    check "vimoview wrote nothing into the current folder" \
        test -z "$(ls -A "$work/cwd")"

    if ! apt_get purge -y -qq vimo; then
        echo "FAILED: apt-get purge" >&2
        exit 1
    fi
    not_installed() { ! installed; }
    check "dpkg no longer has vimo" not_installed
    check "no file of the package is left" \
        bash -c "! while read -r f; do [ -e \"\$f\" ] && echo left: \$f; done < '$work/files' | grep ."
    check "no folder of its own is left" test ! -e /usr/lib/vimo -a ! -e /usr/share/vimo
    [ "$failures" -eq 0 ]
    ;;

*)
    echo "usage: deb_test.sh build|contents|install ..." >&2
    exit 2
    ;;
esac
