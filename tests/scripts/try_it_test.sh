#!/usr/bin/env bash
# scripts/try-it.sh as a newcomer runs it: a child with no display, over programs already built
# (copied into a build directory of the test's own, so that the run log lands there).
#
#   try_it_test.sh CASE ATTACH TESTSERVER MDFMAKE
#
#   headless     no display: quillane-attach attaches every example on a port the system gave,
#                the summary, the log's path and its last lines are printed, exit status 0
#   pid1         the same with try-it as PID 1 of a PID namespace (as a container's first process)
#   port-taken   --port of a listening port: a message naming the port and --port, exit status 1
#   serve        --serve, the test server seeing the examples' folder as a container's volume
#                (an option after "--"): a second "terminal" follows what it prints and attaches
#                the README's attach examples through --map; Ctrl+C then stops it with status 0
#
# Every case also checks that nothing try-it started outlives it and its temporary files are gone.
# Exit status 77: the case cannot run here (no PID namespace for pid1).
set -uo pipefail

case_name=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillane-try-it-test.XXXXXX")
holder=
cleanup() {
    [[ -n $holder ]] && kill "$holder" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

build=$scratch/build
mkdir -p "$build/cli" "$build/tests/tdsserver" "$build/tests/mdf" "$scratch/tmp" "$scratch/home"
cp "$(realpath "$2")" "$build/cli/quillane-attach"
ln -s "$(realpath "$3")" "$build/tests/tdsserver/quillane-testserver"
ln -s "$(realpath "$4")" "$build/tests/mdf/quillane-mdfmake"

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
expect_in() {
    [[ $2 == *"$1"* ]] || fail "the output lacks \"$1\""
}

# try-it as a newcomer's shell runs it: no display, temporary files in the test's own folder.
newcomer=(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_STATE_HOME HOME="$scratch/home"
    TMPDIR="$scratch/tmp" QUILLANE_BUILD_DIR="$build")
try_it=("$root/scripts/try-it.sh" --no-build)

check_headless_run() {
    local out=$1 status=$2 log
    ((status == 0)) || fail "exit status $status"
    expect_in "共 4 个主数据文件：附加 4 个，失败 0 个，跳过 0 个" "$out"
    log=$(sed -n 's/^try-it: the log (UTF-16LE) is \(.*\); its last lines:$/\1/p' <<<"$out")
    [[ $log == "$build/cli/Logs/"*.log && -s $log ]] || fail "no log named, or not beside the program: \"$log\""
    expect_in "] 附加数据库【库存】成功！" "$out"
}

# Server/KDC processes left behind would still name the test's folder on their command lines.
check_nothing_left() {
    local f
    for f in /proc/[0-9]*/cmdline; do
        if grep -qaF -- "$scratch/" "$f" 2>/dev/null; then
            fail "left running: $(tr '\0' ' ' <"$f")"
        fi
    done
    [[ -z $(ls -A "$scratch/tmp") ]] || fail "temporary files left: $(ls -A "$scratch/tmp")"
}

case $case_name in
    headless)
        out=$("${newcomer[@]}" "${try_it[@]}" 2>&1)
        status=$?
        echo "$out"
        check_headless_run "$out" "$status"
        ;;
    pid1)
        if ! unshare --pid --fork --mount-proc true 2>/dev/null; then
            echo "SKIP: no PID namespace can be made here" >&2
            exit 77
        fi
        out=$("${newcomer[@]}" unshare --pid --fork --mount-proc "${try_it[@]}" --headless 2>&1)
        status=$?
        echo "$out"
        check_headless_run "$out" "$status"
        ;;
    port-taken)
        # A test server of the test's own holds a port the system gave it.
        mkfifo "$scratch/holder"
        "$3" --port 0 >"$scratch/holder" 2>/dev/null &
        holder=$!
        read -r -t 60 line <"$scratch/holder"
        port=${line#READY }
        [[ $port =~ ^[0-9]+$ ]] || { echo "FAIL: the holding server said \"$line\"" >&2; exit 1; }
        out=$("${newcomer[@]}" "${try_it[@]}" --headless --port "$port" 2>&1)
        status=$?
        echo "$out"
        ((status == 1)) || fail "exit status $status"
        expect_in "port $port on 127.0.0.1 is taken" "$out"
        expect_in "--port N" "$out"
        ;;
    serve)
        mkfifo "$scratch/serve"
        # Job control gives try-it a process group of its own, with Ctrl+C not ignored.
        set -m
        "${newcomer[@]}" "${try_it[@]}" --serve --port 0 -- \
            --volume "/var/opt/mssql/restore=$scratch/restore" >"$scratch/serve" 2>&1 &
        serve=$!
        set +m
        exec 3<"$scratch/serve"
        out=
        while IFS= read -r -t 120 -u 3 line; do
            out+=$line$'\n'
            [[ $line == "Or in the window:"* ]] && break
        done
        echo "$out"
        env_file=$(sed -n 's/^  source \([^ ]*\) .*/\1/p' <<<"$out")
        attach=$(sed -n 's/^  quillane-attach --server \([^ ]*\) .*/\1/p' <<<"$out")
        [[ -f $env_file && -n $attach ]] || fail "no instructions for a second terminal"
        # The second terminal, as the instructions say.
        second=$(
            # shellcheck disable=SC1090
            source "$env_file" &&
                QUILLANE_BUILD_DIR=$build "$root/scripts/example-files.sh" attach "$scratch/restore" >/dev/null &&
                quillane-attach --server "$attach" --rebuild-log \
                    --map "$scratch/restore=/var/opt/mssql/restore" "$scratch/restore" 2>&1
        )
        status=$?
        echo "$second"
        ((status == 1)) || fail "the second terminal's attach ended with $status"
        expect_in "共 3 个主数据文件：附加 2 个，失败 1 个" "$second"
        expect_in "附加时重建日志（FOR ATTACH_REBUILD_LOG）" "$second"
        # 订单 is judged here, its .ndf missing, and nothing of it is sent; the others reached
        # the server under the volume's paths.
        expect_in "主数据文件“$scratch/restore/订单.mdf”没有附加，也没有向服务器发送任何语句" "$second"
        # try-it keeps the server's transcript beside the environment file it names.
        transcript=$(dirname "$env_file")/transcript.txt
        grep -qF "DBCC checkprimaryfile(N'/var/opt/mssql/restore/Sales.mdf', 2)" "$transcript" ||
            fail "the server did not see the volume's paths in \"$transcript\""
        kill -INT -- "-$serve"
        wait "$serve"
        status=$?
        ((status == 0)) || fail "after Ctrl+C the exit status was $status"
        rest=$(cat <&3)
        echo "$rest"
        expect_in "try-it: stopped" "$rest"
        ;;
    *)
        echo "usage: $0 headless|pid1|port-taken|serve ATTACH TESTSERVER MDFMAKE" >&2
        exit 2
        ;;
esac
check_nothing_left
exit "$failed"
