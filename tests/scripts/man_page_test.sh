#!/usr/bin/env bash
# Every option that quillane-attach's help lists, for the attaching command and for every other
# command its help names, is documented in quillane-attach(1): it is the tag of an item there
# (".TP" and the line after it), as is every command. An option added later without a word in the
# manual page fails here.
#
#   man_page_test.sh QUILLANE-ATTACH MANPAGE
set -uo pipefail
program=$1
page=$2

# The option names of a help text: the first column of the lines under "选项：".
help_options() {
    sed -n '/^选项：$/,/^$/p' | sed -n 's/^  \(-[^ ,]*\(, -[^ ,]*\)*\).*/\1/p' |
        grep -oE -- '--?[A-Za-z][A-Za-z0-9-]*'
}

# The item tags of the manual page, with "\-" as "-" and the font changes gone.
tags=$(awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g')
documented() {
    grep -qE -- "(^|[^A-Za-z0-9-])$1([^A-Za-z0-9-]|\$)" <<<"$tags"
}

full_help=$("$program" --help) || { echo "FAIL: $program --help failed" >&2; exit 1; }
general_help=$("$program" 2>&1)
commands=$(sed -n '/^其他命令：$/,/^$/p' <<<"$full_help" | sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p')
[[ -n $commands ]] || { echo "FAIL: the help names no other command" >&2; exit 1; }

failed=0
check() {
    local where=$1 option
    shift
    for option in "$@"; do
        if ! documented "$option"; then
            echo "FAIL: $where lists $option, which $(basename "$page") does not document" >&2
            failed=1
        fi
    done
}
# shellcheck disable=SC2046
check "quillane-attach --help" $(help_options <<<"$full_help")
# shellcheck disable=SC2046
check "quillane-attach (no arguments)" $(help_options <<<"$general_help")
for command in $commands; do
    check "the command list" "$command"
    # shellcheck disable=SC2046
    check "quillane-attach $command --help" $(help_options < <("$program" "$command" --help))
done
# A count of nothing checked would pass without checking: the help must have had options.
if (($(help_options <<<"$full_help" | wc -l) < 10)); then
    echo "FAIL: no options read from the help" >&2
    exit 1
fi
exit "$failed"
