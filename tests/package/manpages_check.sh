#!/usr/bin/env bash
# Each manual page in dist/man covers its program's --help: every option, and for vrq_admin every
# NOUN VERB. A program that learns a new option or verb fails here until its page says it.
# usage: manpages_check.sh BUILD SOURCE
set -euo pipefail
build=$1
source=$2
fail=0
for page in "$source"/dist/man/*.1; do
    program=$(basename "$page" .1)
    help=$(QT_QPA_PLATFORM=offscreen timeout 20 "$build/bin/$program" --help 2>&1) ||
        { echo "FAIL: $program --help failed: $help"; fail=1; continue; }
    # The page as text: troff's \- is a minus sign, font changes and quotes go.
    text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/"//g' "$page" | tr -s ' ')
    mapfile -t wanted < <({
        grep -oE -- '--[a-z][a-z0-9-]*|(^|[][ |])/[A-Z]{3,}' <<< "$help" | sed 's/^[][ |]//'
        [[ $program != vrq_admin ]] || sed -n 's/^ *vrq_admin \([a-z][a-z]* [a-z][a-z]*\).*/\1/p' <<< "$help"
    } | sort -u)
    [[ ${#wanted[@]} -gt 0 ]] || { echo "FAIL: nothing read from $program --help"; fail=1; }
    for w in "${wanted[@]}"; do
        grep -qF -- "$w" <<< "$text" || { echo "FAIL: $program(1) does not mention $w"; fail=1; }
    done
    grep -q "^\.TH $(tr a-z A-Z <<< "$program") 1 " "$page" || { echo "FAIL: $page: .TH"; fail=1; }
done
exit $fail
