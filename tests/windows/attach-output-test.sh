#!/usr/bin/env bash
# The zip's quillane-attach.exe under Wine: what it writes into a pipe is UTF-8 without a
# byte-order mark, lines ending in CR LF; a file name on its command line with characters no ANSI
# code page holds (Chinese and Korean at once) arrives whole; and on a console set to code page
# 936 (a Chinese Windows' own) the Chinese shows right, because the console is written in UTF-16.
#
#   attach-output-test.sh ZIP HOST_BUILD_DIR
#
# The console is Wine's own, drawing its screen on a terminal: `script` gives the program a
# pseudo-terminal, Wine makes it the console, and what the console shows comes out as UTF-8.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=wine-lib.sh
source "$here/wine-lib.sh"

zip=$1
mdfmake=$2/tests/mdf/quillane-mdfmake
[[ -x $mdfmake ]] || fail "no $mdfmake: build the Linux test fixtures first (scripts/build.sh)"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillane-attach-output.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

attach=$(dirname "$(unzip_app "$zip" "$tmp")")/quillane-attach.exe
[[ -f $attach ]] || fail "the zip holds no quillane-attach.exe"

name='库存 데이터'
"$mdfmake" primary "$tmp/$name.mdf" --name "$name" --data "E:\\old\\$name.mdf" \
    --log "E:\\old\\${name}_log.ldf" >/dev/null
"$mdfmake" log "$tmp/${name}_log.ldf" --binding-of "$tmp/$name.mdf" >/dev/null
file="$(winpath "$tmp")\\$name.mdf"

# Into a pipe.
status=0
"$wine" "$attach" inspect "$file" >"$tmp/out.txt" 2>"$tmp/err.txt" || status=$?
[[ $status -eq 0 ]] || fail "inspect ended with $status: $(cat "$tmp/err.txt")"
iconv -f UTF-8 -t UTF-8 "$tmp/out.txt" >/dev/null || fail "the output is not UTF-8"
[[ $(head -c3 "$tmp/out.txt" | od -An -tx1 | xargs) != "ef bb bf" ]] ||
    fail "the output starts with a byte-order mark"
[[ $(head -n1 "$tmp/out.txt") == "主数据文件  $file"$'\r' ]] ||
    fail "the first line is not the file's name whole, in UTF-8, ending CR LF: $(head -n1 "$tmp/out.txt" | od -c | head)"
grep -q $'[^\r]$' <(grep -v '^$' "$tmp/out.txt") && fail "a line ends without CR LF"
grep -qF "数据库名    $name"$'\r' "$tmp/out.txt" ||
    fail "the database name did not come out whole: $(cat "$tmp/out.txt")"

# On a console set to code page 936. cmd starts in the program's folder and is given the folder
# that holds the file: neither needs quotes inside cmd's own command line.
console() {
    (cd "$(dirname "$attach")" &&
        timeout 120 script -qefc "$(printf '%q ' "$wine" cmd /c "chcp 936 >nul & $1")" /dev/null \
            </dev/null 2>&1)
}
# What the console showed: its drawing sequences (cursor, erasing) taken out, lines without CR.
shown() {
    sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
}
console "quillane-attach.exe inspect $(winpath "$tmp")" | shown >"$tmp/console.txt" || true
grep -qxF "主数据文件  $file" "$tmp/console.txt" ||
    fail "the console did not show the file's name right: $(head -n3 "$tmp/console.txt")"
grep -qF "数据库名    $name" "$tmp/console.txt" ||
    fail "the console did not show the database name right: $(cat "$tmp/console.txt")"
grep -qF '共 1 个主数据文件：1 个可以附加，0 个不能附加。' "$tmp/console.txt" ||
    fail "the console did not show the summary right: $(cat "$tmp/console.txt")"

echo "quillane-attach.exe output under Wine passed"
