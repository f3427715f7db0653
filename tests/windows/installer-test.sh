#!/usr/bin/env bash
# The installer under Wine, in a Wine prefix of its own made for this test: a fresh Windows set to
# Chinese (locale zh-CN, code page 936), as the DBAs it is made for have it.
#
#   installer-test.sh SETUP ZIP HOST_BUILD_DIR KDC_DIR SHOTS PROBE
#
# 1. Installed by hand, pressing Enter on every page (pictures of each in SHOTS): the files of the
#    zip and an uninstaller in C:\Program Files\Quillane, the Start-menu shortcut, the entry in
#    Programs and Features; the machine's Path left alone.
# 2. Installed again, silently (/S /ADDTOPATH /D=…), into a folder with Chinese and a blank in its
#    name, over a Path longer than the 1024 characters NSIS's own strings hold: the first
#    installation is gone, the folder is at the end of the Path, and the rest of the Path is as it
#    was.
# 3. The installed window attaches through the test server end to end (e2e-test.sh --installed),
#    with Microsoft's ODBC Driver 17 and 18 registered: it takes 18, and writes its log to
#    %LOCALAPPDATA%\Quillane\Logs, never beside itself.
# 4. Uninstalled silently: the folder, and C:\工具 made for it, are gone, and the long Path is
#    byte for byte what it was.
# 5. Installed silently onto an ordinary Path: a new console finds quillane-attach. Another
#    program then adds to the Path after it; uninstalled, only Quillane's entry leaves the Path.
#    Nothing of Quillane is left in Program Files, the Start menu or the registry, and the user's
#    log stays.
#
# Wine reads no more than about 1024 characters of the Path into a program's environment, which is
# why a console is asked to find quillane-attach over an ordinary Path only.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

setup=$1
zip=$2
host=$3
kdc=$4
shots=$5
probe=$6
[[ -f $setup ]] || { echo "FAIL: no $setup: run scripts/windows-build.sh first" >&2; exit 1; }
mkdir -p "$shots"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillane-installer.XXXXXX")
# The prefix of this test only, with a wineserver of its own that ends when its last program does.
export WINEPREFIX=$tmp/prefix
cleanup() {
    wineserver -k 2>/dev/null || true
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

# A Chinese Windows: Wine takes its locale from the environment. The locale is built here, for
# this test's programs alone (this shell itself cannot switch to it, and says so: hushed).
mkdir -p "$tmp/locale" "$WINEPREFIX"
localedef -i zh_CN -f UTF-8 "$tmp/locale/zh_CN.UTF-8" >/dev/null 2>&1 ||
    [[ -f $tmp/locale/zh_CN.UTF-8/LC_CTYPE ]] ||
    { echo "FAIL: cannot build the zh_CN.UTF-8 locale (package locales)" >&2; exit 1; }
{ export LOCPATH=$tmp/locale LC_ALL=zh_CN.UTF-8; } 2>/dev/null

# shellcheck source-path=SCRIPTDIR source=wine-lib.sh
source "$here/wine-lib.sh"

timeout 600 "$wine" wineboot -i >"$tmp/wineboot.log" 2>&1 ||
    fail "the prefix could not be made: $(cat "$tmp/wineboot.log")"
cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
wineserver -w

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillane'
env_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
menu='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quillane 数据库附加.lnk'
probe() { "$wine" "$probe" "$@" | tr -d '\r'; }
unix() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
default_dir='C:\Program Files\Quillane'
chosen_dir='C:\工具\Quillane 测试'

# What the zip holds, and an uninstaller: exactly what an installed folder must hold.
unzip -q "$zip" -d "$tmp/zip"
expected_files=$( (cd "$tmp/zip"/quillane-*-win64 && find . -type f && echo ./uninstall.exe) | sort)
installed_files() { (cd "$(unix "$1")" && find . -type f) | sort; }

# The registry as the Windows programs left it, written out (Wine writes it lazily).
registry_text() {
    wineserver -w
    cat "$WINEPREFIX"/system.reg "$WINEPREFIX"/user.reg
}

# The Path as Windows has it, and with a thousand characters and more of the entries a DBA's
# machine has (past the 1024 characters of NSIS's own strings), Chinese among them.
short_path=$(probe value "$env_key" Path)
long_tail=
for i in $(seq 40); do
    long_tail+=";C:\\Program Files\\Microsoft SQL Server\\1${i}0\\Tools\\Binn\\;D:\\工具\\$i"
done
set_path() {
    "$wine" reg add "$env_key" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
    [[ $(probe value "$env_key" Path) == "REG_EXPAND_SZ	$1" ]] || fail "the Path could not be set"
}
set_path "$(cut -f2- <<<"$short_path")$long_tail"
path_before=$(probe value "$env_key" Path)
((${#path_before} > 2048)) || fail "the Path to install over is only ${#path_before} characters"

# 1. By hand, every page as it comes, Enter for its default button.
"$wine" "$setup" >"$tmp/setup.out" 2>&1 &
setup_pid=$!
title="Quillane 1.0.0 安装"
window=$(wait_for 180 window_named "$title") || fail "the installer showed no window: $(cat "$tmp/setup.out")"
page=0
previous=
for name in welcome components folder installed finish; do
    page=$((page + 1))
    picture=$shots/installer-$page-$name.png
    # The page is drawn once its picture stops changing and differs from the last page's.
    settled() {
        screenshot "$window" "$picture" && [[ -s $picture ]] &&
            [[ $(md5sum <"$picture") != "$previous" ]] &&
            sleep 1 && screenshot "$window" "$picture.again" &&
            cmp -s "$picture" "$picture.again"
    }
    if [[ $name == installed ]]; then
        # Done when the entry in Programs and Features has its last value.
        wait_for 300 probe value "$uninstall_key" EstimatedSize >/dev/null ||
            fail "the installation did not finish: $(cat "$tmp/setup.out")"
    fi
    wait_for 120 settled || fail "the installer's page $page ($name) did not settle"
    rm -f "$picture.again"
    previous=$(md5sum <"$picture")
    xdotool windowfocus --sync "$window" key --clearmodifiers Return 2>/dev/null || true
done
setup_ended() { ! kill -0 "$setup_pid" 2>/dev/null; }
wait_for 60 setup_ended || fail "the installer did not end after its last page"
wait "$setup_pid" || fail "the installer ended with $?"

[[ $(installed_files "$default_dir") == "$expected_files" ]] ||
    fail "installed in $default_dir: $(installed_files "$default_dir")"
probe shortcut "$menu" >"$tmp/shortcut.txt" || fail "no Start-menu shortcut \"$menu\""
diff - "$tmp/shortcut.txt" <<EOF || fail "the shortcut is not the one expected"
target	$default_dir\\quillane.exe
arguments	
folder	$default_dir
icon	$default_dir\\quillane.exe,0
EOF
probe values "$uninstall_key" | grep -v '^EstimatedSize' | sort >"$tmp/entry.txt" ||
    fail "no entry in Programs and Features"
sort <<EOF | diff - "$tmp/entry.txt" || fail "the entry in Programs and Features is not the one expected"
DisplayName	REG_SZ	Quillane 数据库附加
DisplayVersion	REG_SZ	1.0.0
Publisher	REG_SZ	The Quillane developers
DisplayIcon	REG_SZ	$default_dir\\quillane.exe,0
InstallLocation	REG_SZ	$default_dir
UninstallString	REG_SZ	"$default_dir\\uninstall.exe"
QuietUninstallString	REG_SZ	"$default_dir\\uninstall.exe" /S
NoModify	REG_DWORD	1
NoRepair	REG_DWORD	1
EOF
# Its size in KB, as Programs and Features shows it: what the folder holds.
size=$(probe value "$uninstall_key" EstimatedSize | cut -f2)
actual=$(du -sk --apparent-size "$(unix "$default_dir")" | cut -f1)
((size > 0 && size >= actual - 64 && size <= actual + 64)) ||
    fail "EstimatedSize is $size KB; the folder holds $actual KB"
[[ $(probe value "$env_key" Path) == "$path_before" ]] ||
    fail "the Path changed though adding to it was not chosen"

# 2. Again, silently, elsewhere and onto the Path. NSIS takes /D= unquoted, last, as cmd gives it.
"$wine" cmd /c "$(winpath "$setup") /S /ADDTOPATH /D=$chosen_dir" >"$tmp/setup.out" 2>&1 ||
    fail "the silent installation ended with $?: $(cat "$tmp/setup.out")"
wineserver -w
[[ ! -e $(unix "$default_dir") ]] || fail "the first installation is still in $default_dir: $(installed_files "$default_dir")"
[[ $(installed_files "$chosen_dir") == "$expected_files" ]] ||
    fail "installed in $chosen_dir: $(installed_files "$chosen_dir")"
[[ $(probe shortcut "$menu" | head -n1) == "target	$chosen_dir\\quillane.exe" ]] ||
    fail "the shortcut does not lead to $chosen_dir"
[[ $(probe value "$env_key" Path) == "$path_before;$chosen_dir" ]] ||
    fail "the Path is not what it was with \";$chosen_dir\" after it: $(probe value "$env_key" Path)"
# 3. The installed window, end to end. The user's %LOCALAPPDATA% as this prefix has it.
localappdata=$(unix "$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
[[ -d $localappdata ]] || fail "no %LOCALAPPDATA% in the prefix ($localappdata)"
logs=$localappdata/Quillane/Logs
bash "$here/e2e-test.sh" --installed "$(unix "$chosen_dir")/quillane.exe" "$logs" "$host" "$kdc" \
    "$shots" || fail "the installed window's run"
shopt -s nullglob
log_files=("$logs"/*.log)
((${#log_files[@]} == 1)) || fail "expected the day's log in $logs"

# 4. Silently away again. Run from Programs and Features the uninstaller copies itself elsewhere
# first and returns at once: the prefix's programs are waited for.
uninstall() {
    "$wine" "$(unix "$1")/uninstall.exe" /S >"$tmp/uninstall.out" 2>&1 ||
        fail "the uninstaller ended with $?"
    wineserver -w
    [[ ! -e $(unix "$1") ]] || fail "left in $1: $(cd "$(unix "$1")" && find .)"
}
uninstall "$chosen_dir"
[[ ! -e $(unix 'C:\工具') ]] || fail "C:\工具, made for the installation, is still there"
[[ $(probe value "$env_key" Path) == "$path_before" ]] ||
    fail "the Path is not what it was before: $(probe value "$env_key" Path)"

# 5. Onto an ordinary Path, where a console started now, elsewhere, finds quillane-attach by its
# name alone.
set_path "$(cut -f2- <<<"$short_path")"
"$wine" "$setup" /S /ADDTOPATH >"$tmp/setup.out" 2>&1 || fail "the silent installation ended with $?"
wineserver -w
(cd "$tmp" && "$wine" cmd /c quillane-attach --version) >"$tmp/version.txt" 2>&1 ||
    fail "a new console does not find quillane-attach: $(iconv -f GBK -t UTF-8 -c "$tmp/version.txt")"
grep -q '^quillane-attach 1\.0\.0' "$tmp/version.txt" ||
    fail "quillane-attach --version: $(cat "$tmp/version.txt")"
# Another installer puts its folder after Quillane's; that entry outlives Quillane's.
set_path "$(cut -f2- <<<"$short_path");$default_dir;C:\Other\bin"
uninstall "$default_dir"
[[ $(probe value "$env_key" Path) == "$short_path;C:\Other\bin" ]] ||
    fail "the Path is not what it was, the other program's entry kept: $(probe value "$env_key" Path)"

[[ ! -e $(unix "$menu") ]] || fail "the Start-menu shortcut is still there"
probe values "$uninstall_key" >/dev/null && fail "the entry in Programs and Features is still there"
if registry_text | grep -i -n 'quillane' >"$tmp/left.txt"; then
    fail "the registry still names Quillane: $(cat "$tmp/left.txt")"
fi
[[ -f ${log_files[0]} ]] || fail "the user's log was removed"
echo "installer test passed ($(stat -c %s "$setup") bytes; pages in $shots)"
