#!/usr/bin/env bash
# The bash completion of plumehost: each line below is completed as bash
# would complete it at its end, in a folder with a scenario, an inventory,
# another file and a subfolder, and the candidates are compared.
#
#   completion_test.sh COMPLETION_SCRIPT WORKDIR
set -u
script=$1 work=$2
rm -rf "$work" && mkdir -p "$work/runs" && cd "$work" || exit 1
touch stack.toml stacks.csv notes.txt

# shellcheck source=/dev/null
source "$script"
complete -p plumehost > /dev/null || { echo "FAIL: no completion registered for plumehost"; exit 1; }

failures=0
# expect LINE CANDIDATES: the words of LINE (an empty last word when it ends
# with a blank) and the sorted candidates, separated by blanks.
expect() {
    local line=$1 want=$2
    read -ra COMP_WORDS <<< "$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _plumehost
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$line': got '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect "plumehost " "--help --version check new run sweep"
expect "plumehost r" "run"
expect "plumehost --v" "--version"
expect "plumehost new " "ktl puff valtor"
expect "plumehost new p" "puff"
expect "plumehost new valtor -" "--help --output -o"
expect "plumehost new valtor " ""
expect "plumehost check " "runs stack.toml"
expect "plumehost run " "runs stack.toml"
expect "plumehost run stack.toml --" "--bin-dir --help --no-plots --out --processes --timeout"
expect "plumehost run stack.toml --out " "runs"
expect "plumehost run stack.toml --timeout " ""
expect "plumehost sweep " "runs stacks.csv"
expect "plumehost sweep stacks.csv --p" "--plots --processes"
expect "plumehost sweep stacks.csv --jobs " ""
expect "plumehost new valtor -o " "notes.txt runs stack.toml stacks.csv"

[ "$failures" -eq 0 ] || exit 1
echo "ok: plumehost completion"
