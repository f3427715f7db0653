#!/usr/bin/env bash
# The unzipped program under Wine: it starts from wherever the zip was put, shows its window at
# the designed size in the "Silver" look, writes no log before there is something to log, closes
# as a user closes it, and scales as a whole with the screen's pixel density and with
# QT_SCALE_FACTOR. Qt finds the zip's Chinese translations (its qt.conf points at them; this Qt
# would look beside Qt6Core.dll without it too): a message box's button reads 确定, where it reads
# OK without the folder translations. At 150% every control keeps its place and size relative to
# the window. The pictures it takes are kept in SHOTS for people to look at.
#
#   window-test.sh ZIP SHOTS PROBE
#
# Qt draws its controls inside one Windows window; asked to (QT_USE_NATIVE_WINDOWS), it gives each
# control a window of its own, whose rectangle Windows knows and PROBE (quillane-probe.exe) reads.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=wine-lib.sh
source "$here/wine-lib.sh"

zip=$1
shots=$2
probe=$3
mkdir -p "$shots"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillane-window.XXXXXX")
app_pid=
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

exe=$(unzip_app "$zip" "$tmp")
# No ODBC driver at all: pressing 连接 fails at once, with a message box.
mkdir -p "$tmp/odbc"
: >"$tmp/odbc/odbcinst.ini"
: >"$tmp/odbc/odbc.ini"
odbc=(ODBCSYSINI="$tmp/odbc" ODBCINI="$tmp/odbc/odbc.ini")
mkdir -p "$tmp/work"
touch "$tmp/work/b.mdf" "$tmp/work/A.MDF" "$tmp/work/notes.txt"

# Waits for the window at the design's size times $1/2, painted; prints its id.
wait_window() {
    local half_scale=$1 id size
    size=$((706 * half_scale / 2))x$((528 * half_scale / 2))
    id=$(wait_for 180 window_named Quillane) ||
        fail "no window \"Quillane\" within 180 s: $(cat "$tmp/wine.out")"
    # The first paint may still be under way when the window maps.
    wait_for 60 test "$(window_size "$id")" = "$size" ||
        fail "the window is $(window_size "$id"), not $size"
    # The Silver background in the empty area right of the labels, not the system's.
    local x=$((700 * half_scale / 2)) y=$((20 * half_scale / 2))
    wait_for 60 painted "$id" "$x" "$y" ||
        fail "the window's background at ($x,$y) is $(pixel "$id" "$x" "$y"), not Silver's"
    echo "$id"
}

# One start: the window's size is the design's times `scale`; the rest is the environment.
check_start() {
    local scale=$1 picture=$2 id
    shift 2
    start_app "$exe" "$tmp/work" "$@"
    id=$(wait_window $((2 * scale)))
    sleep 1
    screenshot "$id" "$shots/$picture"
    [[ ! -e $(dirname "$exe")/Logs ]] || fail "a log was written before anything happened"
    stop_app "$id" || fail "the program did not end when its window was closed"
    app_pid=
}

# Starts the window with a native window for each control, at the design's size times $1/2, and
# writes each control's rectangle ("left top width height", in the window's client area) to
# rects-$1.txt. The window's id is left in `id`, the program running.
start_native() {
    local half_scale=$1
    start_app "$exe" "$tmp/work" "${odbc[@]}" WINEQT_USE_NATIVE_WINDOWS=1
    id=$(wait_window "$half_scale")
    "$wine" "$probe" children Quillane | tr -d '\r' >"$tmp/rects-$half_scale.txt"
}

# The screen's pixel density, as Windows keeps it for the user (96 unless set).
set_dpi() {
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

check_start 1 window.png
# Wine keeps the host's QT_* variables from Windows programs (they would be meant for the host's
# Qt) and hands WINEQT_* on without the WINE.
check_start 2 window-scale-2.png WINEQT_SCALE_FACTOR=2

# Qt's own texts in Chinese: the connect button fails (there is no driver) and its box's button,
# copied with Ctrl+C as Windows' own boxes allow, reads 确定.
start_native 2
xdotool mousemove --window "$id" 653 75 click 1
box=$(wait_for 120 window_named quillane) || fail "pressing 连接 showed no message box"
sleep 1
screenshot "$box" "$shots/window-box.png"
copied() {
    xdotool windowfocus --sync "$box" key --clearmodifiers ctrl+c &&
        "$wine" "$probe" clipboard | grep -q '数据库连接失败'
}
wait_for 60 copied || fail "the message box's text could not be copied"
"$wine" "$probe" clipboard | tr -d '\r' | sed 's/ *$//' >"$tmp/box.txt"
grep -qx '确定' "$tmp/box.txt" ||
    fail "the box's button is not 确定 (Qt's translations not found): $(cat "$tmp/box.txt")"
close_box quillane 60 || fail "the box did not close on Enter"
stop_app "$id" || fail "the program did not end when its window was closed"
app_pid=

# At the design's density every control is where the window's definition puts it.
while read -r rect; do
    grep -qxF "$rect" "$tmp/rects-2.txt" ||
        fail "no control at \"$rect\" at 100%: $(cat "$tmp/rects-2.txt")"
done <<'RECTS'
0 8 145 19
0 33 145 216
151 8 227 85
176 99 73 24
280 99 73 24
151 129 227 120
384 59 80 16
472 56 121 24
384 99 80 16
472 96 121 24
384 139 72 16
472 136 121 24
608 53 90 44
608 108 90 47
384 187 96 16
472 179 226 24
280 255 240 25
8 286 690 234
RECTS

# The other tests click at the design's positions, so the density goes back.
trap 'set_dpi 96; cleanup' EXIT
# At 150% (144 dots per inch) every control, down to the grid's scroll bars and the navigator's
# buttons, is its rectangle at 100% times 1.5, to the pixel Qt rounds to.
set_dpi 144
start_native 3
sleep 1
screenshot "$id" "$shots/window-144dpi.png"
stop_app "$id" || fail "the program did not end when its window was closed"
app_pid=
[[ $(wc -l <"$tmp/rects-2.txt") -eq $(wc -l <"$tmp/rects-3.txt") ]] ||
    fail "at 150% the window has $(wc -l <"$tmp/rects-3.txt") controls, not $(wc -l <"$tmp/rects-2.txt")"
paste -d' ' "$tmp/rects-2.txt" "$tmp/rects-3.txt" | awk '
    { for (i = 1; i <= 4; i++) { d = $(i + 4) - 1.5 * $i; if (d > 1 || d < -1) bad = 1 } }
    bad { print "at 100%: " $1 " " $2 " " $3 " " $4 "; at 150%: " $5 " " $6 " " $7 " " $8; exit 1 }
' >"$tmp/unscaled.txt" || fail "a control did not scale with the window: $(cat "$tmp/unscaled.txt")"

# A screen of twice the density: the program declares itself aware of each monitor's density and
# scales by it.
set_dpi 192
check_start 2 window-192dpi.png
set_dpi 96
echo "window test passed; pictures in $shots"
