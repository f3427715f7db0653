#!/usr/bin/env bash
# Tries Quillane for real on a machine without SQL Server.
#
#   scripts/try-it.sh [--port N] [--headless]
#   scripts/try-it.sh --serve [--port N] [-- TEST SERVER OPTIONS...]
#
# The loopback test server (tests/tdsserver) stands in for SQL Server: it is NOT SQL Server, only
# the small part of it Quillane talks to (logging in over TDS with Kerberos, DBCC
# checkprimaryfile and CREATE DATABASE ... FOR ATTACH, reading the .mdf files for real). This
# script starts a throwaway Kerberos KDC (the test fixture) and that server on 127.0.0.1, writes
# the example primary data files with their log files into a temporary directory
# (scripts/example-files.sh) and attaches them over the real ODBC driver (unixODBC + FreeTDS):
#
# - with a display, it opens the window there; pressing "附加数据库" attaches them (the window's
#   initial server "." is 127.0.0.1:1433, the default port here);
# - without one (no DISPLAY or WAYLAND_DISPLAY), or with --headless, quillane-attach attaches
#   them, and the script prints its summary, where the log went and the log's last lines; the
#   exit status is 0 when every database was attached. The port is then any free one unless
#   --port names one.
#
# With --serve it starts only the KDC and the test server (port 1433 unless --port names one),
# prints what a second terminal exports to reach them, and keeps them running until Ctrl+C; the
# options after "--" go to the test server (quillane-testserver --help).
#
# --port 0 takes any free port. --no-build uses the programs already built. QUILLANE_BUILD_DIR
# picks another build directory. Everything but the run log is removed at the end.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLANE_BUILD_DIR:-$root/build}

usage() {
    sed -n 's/^#   scripts\/try-it.sh/usage: scripts\/try-it.sh/p' "${BASH_SOURCE[0]}" >&2
    exit 2
}

mode=
port=
build_first=true
server_options=()
while (($#)); do
    case $1 in
        --port)
            (($# >= 2)) || usage
            port=$2
            shift
            ;;
        --port=*) port=${1#--port=} ;;
        --headless) mode=headless ;;
        --serve) mode=serve ;;
        --no-build) build_first=false ;;
        --)
            shift
            server_options=("$@")
            break
            ;;
        -h | --help)
            sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
            exit 0
            ;;
        *)
            echo "try-it: unknown argument \"$1\"" >&2
            usage
            ;;
    esac
    shift
done
if [[ -n $port ]] && ! [[ $port =~ ^[0-9]+$ && $port -le 65535 ]]; then
    echo "try-it: --port takes a port number from 0 to 65535 (0: any free port), not \"$port\"" >&2
    exit 2
fi
if ((${#server_options[@]})) && [[ $mode != serve ]]; then
    echo "try-it: test server options after -- go with --serve only" >&2
    exit 2
fi
if [[ -z $mode ]]; then
    mode=window
    [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] || mode=headless
fi
# The window's server "." is port 1433; a headless run names its port itself.
[[ -n $port ]] || port=$([[ $mode == headless ]] && echo 0 || echo 1433)

targets=(quillane-attach quillane-testserver quillane-mdfmake)
[[ $mode == window ]] && targets+=(quillane)
if $build_first; then
    "$root/scripts/build.sh" "${targets[@]}"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillane-try.XXXXXX")
kdc=$tmp/kdc
server_pid=

cleanup() {
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    bash "$root/tests/kdc/kdc-fixture.sh" stop "$kdc" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
# Until the program runs, Ctrl+C ends the script at once (the EXIT trap cleans up).
trap 'exit 130' INT TERM

echo "try-it: starting the test KDC (realm TEST.LOCAL)"
bash "$root/tests/kdc/kdc-fixture.sh" start "$kdc" >/dev/null
# KRB5_CONFIG, KRB5CCNAME (alice's ticket) and the server's keytab, for everything started below.
# shellcheck disable=SC1091
source "$kdc/env"

echo "try-it: starting the loopback test server (standing in for SQL Server) on" \
    "$( ((port)) && echo "127.0.0.1:$port" || echo "a free port of 127.0.0.1")"
# The server says "READY <port>" on its standard output once it listens, or ends.
mkfifo "$tmp/ready"
"$build/tests/tdsserver/quillane-testserver" --port "$port" --keytab "$kdc/server.keytab" \
    --transcript "$tmp/transcript.txt" --databases "$tmp/databases.txt" --log-dir "$tmp" \
    "${server_options[@]}" >"$tmp/ready" 2>"$tmp/server.err" &
server_pid=$!
exec {ready}<"$tmp/ready"
line=
read -r -t 60 -u "$ready" line || true
if [[ $line != "READY "* ]]; then
    status=0
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" || status=$?
    server_pid=
    if ((status == 2)) && grep -q 'cannot listen' "$tmp/server.err"; then
        echo "try-it: port $port on 127.0.0.1 is taken (by a SQL Server?). Choose another with" \
            "--port N (say --port 14356), or --port 0 for any free one." >&2
    else
        echo "try-it: the test server did not start (exit status $status):" >&2
        cat "$tmp/server.err" >&2
    fi
    exit 1
fi
port=${line#READY }
# The client asks the KDC for a ticket to MSSQLSvc/127.0.0.1:<port>; the test realm knows a few
# ports, and learns any other here.
bash "$root/tests/kdc/kdc-fixture.sh" add-service "$kdc" "$port"
server=127.0.0.1,$port

# The day's log, as the program that just ran left it: in its folder beside the executable or in
# the user's state directory, whichever it wrote to since STAMP was made.
show_log() {
    local stamp=$1 program_dir=$2 log
    log=$(find "$program_dir/Logs" "${XDG_STATE_HOME:-$HOME/.local/state}/quillane/Logs" \
        -maxdepth 1 -name '*.log' -newer "$stamp" -printf '%T@ %p\n' 2>/dev/null |
        sort -n | tail -n 1 | cut -d' ' -f2-) || true
    if [[ -z $log ]]; then
        echo "try-it: nothing was logged"
        return
    fi
    echo "try-it: the log (UTF-16LE) is $log; its last lines:"
    iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r' | tail -n 10 | sed 's/^/  /'
}

if [[ $mode == serve ]]; then
    cat >"$tmp/env" <<EOF
export PATH='$build/cli':"\$PATH"
export KRB5_CONFIG='$kdc/krb5.conf'
export KRB5CCNAME='FILE:$kdc/alice.ccache'
EOF
    cat <<EOF
try-it: the test server listens on 127.0.0.1:$port until Ctrl+C. In a second terminal:

  source $tmp/env     # quillane-attach on the PATH, alice's Kerberos ticket
  $root/scripts/example-files.sh attach /tmp/restore
  quillane-attach --server $server /tmp/restore

Or in the window: type "$server" into the server box. The statements the server received are
in $tmp/transcript.txt, the databases it attached in $tmp/databases.txt.
EOF
    trap 'server_pid_stopped=1' INT TERM
    server_pid_stopped=
    status=0
    wait "$server_pid" || status=$?
    if [[ -n $server_pid_stopped ]]; then
        echo "try-it: stopped"
        exit 0
    fi
    server_pid=
    echo "try-it: the test server ended (exit status $status):" >&2
    cat "$tmp/server.err" >&2
    exit 1
fi

files=$tmp/files
"$root/scripts/example-files.sh" try-it "$files" >/dev/null
stamp=$tmp/started
: >"$stamp"
# Ctrl+C goes to the program too: it ends the run its own way, and the log is shown all the same.
interrupted=
trap 'interrupted=1' INT TERM
status=0
if [[ $mode == headless ]]; then
    echo "try-it: quillane-attach --server $server $files"
    "$build/cli/quillane-attach" --server "$server" "$files" || status=$?
    show_log "$stamp" "$build/cli"
else
    echo "try-it: opening the window in $files — press 附加数据库 to attach the example files"
    if [[ $port != 1433 ]]; then
        echo "try-it: type \"$server\" into the server box first (\".\" is port 1433)"
    fi
    (cd "$files" && exec "$build/ui/quillane") || status=$?
    echo "try-it: databases the test server attached:"
    if [[ -s $tmp/databases.txt ]]; then
        sed 's/^/  /' "$tmp/databases.txt"
    else
        echo "  (none)"
    fi
    show_log "$stamp" "$build/ui"
fi
[[ -z $interrupted ]] || exit 130
exit "$status"
