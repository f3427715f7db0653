#!/usr/bin/env bash
# The README's window section and quillane(1) describe the same controls: every control the
# section's items name in their bold lead (a caption in double quotes, a screen reader's name or a
# key in parentheses) is named in the manual page too. A control added to one and not the other
# fails here.
#
#   window_man_page_test.sh README MANPAGE
set -uo pipefail
readme=$1
page=$2

# The bold leads of the section's items, joined across their line breaks.
leads=$(awk '/^## The window$/ { on = 1; next } /^#/ { on = 0 } on' "$readme" | tr '\n' ' ' | grep -oE '\*\*[^*]+\*\*')
names=$(grep -oE '"[^"]+"|\([^() ]+\)' <<<"$leads" | sed -E 's/^["(]//; s/[")]$//' | sort -u)
if [[ -z $names ]]; then
    echo "FAIL: no control names found in the window section of $readme" >&2
    exit 1
fi

failed=0
while IFS= read -r name; do
    if ! grep -qF -- "$name" "$page"; then
        echo "FAIL: the README's window section names \"$name\", which $(basename "$page") does not" >&2
        failed=1
    fi
done <<<"$names"
exit "$failed"
