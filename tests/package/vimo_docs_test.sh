#!/usr/bin/env bash
# vimo(1) and the bash completion follow `vimo --help`: the man page shows every command
# with the arguments the help gives it, and the completion offers every command, every image
# command and every option the help names.
#
#   vimo_docs_test.sh VIMO MAN_PAGE COMPLETION
set -uo pipefail
vimo=$1 man_page=$2 completion=$3
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$vimo" --help > "$work/help" || { echo "FAILED: vimo --help" >&2; exit 1; }
# The command lines: two spaces, then the command and its arguments.
sed -n '/^Commands:/,/^$/p' "$work/help" | grep '^  [a-z]' | sed 's/^  //' > "$work/commands"
[ -s "$work/commands" ] || { echo "FAILED: no commands in vimo --help" >&2; exit 1; }

# The page as plain text on lines wide enough that nothing is wrapped or hyphenated.
groff -man -Tascii -P-cbou -rLL=1000n -rHY=0 "$man_page" 2>/dev/null |
    sed 's/^ *//; s/  */ /g' > "$work/page"
while read -r line; do
    check "vimo(1) shows: $line" grep -qxF -- "$line" "$work/page"
done < "$work/commands"

# What the completion offers after WORDS... (the last word is the one completed).
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vimo
             printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
offers() {
    local word=$1 offered
    shift
    # Read whole first: grep -q would end the pipe early.
    offered=$(complete_words "$@")
    grep -qxF -- "$word" <<< "$offered"
}
while read -r name rest; do
    if [ "$name" = image ]; then
        # "image info|show-info|check FILE... | convert IN OUT", "image edit IN OUT ..."
        for sub in $(echo "$rest" | grep -oE '(^|\| )[a-z][a-z-]*(\|[a-z][a-z-]*)*' | tr '|' ' '); do
            check "completion offers: image $sub" offers "$sub" vimo image ''
        done
        check "completion offers: image" offers image vimo ''
    else
        check "completion offers: $name" offers "$name" vimo ''
    fi
done < "$work/commands"

# Each option the help names for a command, in its synopsis or its summary, is offered
# after that command.
sed -n '/^Commands:/,/^$/p' "$work/help" | tail -n +2 |
    awk '/^  [a-z]/ { if (block) print block; block = substr($0, 3); next }
         { block = block " " $0 } END { if (block) print block }' > "$work/blocks"
while read -r name sub rest; do
    words=(vimo "$name")
    if [ "$name" = image ]; then
        words=(vimo image "${sub%%|*}" IN OUT)
    fi
    for option in $(echo "$sub $rest" | grep -oE -- '--[a-z0-9-]+' | sort -u); do
        check "completion offers $option after: ${words[*]}" offers "$option" "${words[@]}" --
    done
done < "$work/blocks"
for option in $(sed -n '/^Options:/,/^$/p' "$work/help" | grep -oE -- '--[a-z0-9-]+'); do
    check "completion offers the global option $option" offers "$option" vimo --
done

[ "$failures" -eq 0 ]
