# Helpers of the package tests, sourced by them.

failures=0
# check WHAT COMMAND...: runs the command; on failure says what was expected and counts it,
# so that one run reports every check that fails.
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

# expected_files TABLE BINDIR LIBDIR DATADIR MANDIR: the table's paths with the folders filled
# in and each animation frame named, sorted.
expected_files() {
    local table=$1 bindir=$2 libdir=$3 datadir=$4 mandir=$5 line frame
    grep -v '^#' "$table" | while read -r line; do
        line=${line//BINDIR/$bindir}
        line=${line//LIBDIR/$libdir}
        line=${line//DATADIR/$datadir}
        line=${line//MANDIR/$mandir}
        if [[ $line == *FRAME* ]]; then
            for frame in $(seq -f 'vimo%03g' 0 59); do
                echo "${line//FRAME/$frame}"
            done
        else
            echo "$line"
        fi
    done | LC_ALL=C sort
}

# same_lines WHAT EXPECTED_FILE ACTUAL_FILE: passes when both hold the same lines, else
# prints what is missing and what is extra.
same_lines() {
    local what=$1 expected=$2 actual=$3
    if ! diff -u --label "expected $what" --label "actual $what" "$expected" "$actual"; then
        return 1
    fi
}
