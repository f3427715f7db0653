#!/usr/bin/env bash
# Starts the test KDC in a temp directory and quillane-testserver on 127.0.0.1 (port 1433 unless
# --port names one; --port 0 takes any free port) with the SQL login quill/quill, for trying
# things by hand. Ctrl-C stops both.
#   tests/tdsserver/run-local.sh [--port N] [BUILD_DIR]     (default: build/ at the top of the tree)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
port=1433
build_arg=
while (($#)); do
    case $1 in
        --port)
            (($# >= 2)) || { echo "run-local: --port needs a port number" >&2; exit 2; }
            port=$2
            shift
            ;;
        --port=*) port=${1#--port=} ;;
        -*)
            echo "usage: $0 [--port N] [BUILD_DIR]" >&2
            exit 2
            ;;
        *) build_arg=$1 ;;
    esac
    shift
done
if ! [[ $port =~ ^[0-9]+$ && $port -le 65535 ]]; then
    echo "run-local: --port takes a port number from 0 to 65535 (0: any free port), not \"$port\"" >&2
    exit 2
fi
build=$(realpath -m "${build_arg:-$here/../../build}")
QUILLANE_BUILD_DIR=$build "$here/../../scripts/build.sh" quillane-testserver
server=$build/tests/tdsserver/quillane-testserver
run=$(mktemp -d /tmp/quillane-local-XXXXXX)
mkdir "$run/log"
server_pid=
cleanup() {
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    bash "$here/../kdc/kdc-fixture.sh" stop "$run/kdc" >/dev/null 2>&1 || true
    rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
bash "$here/../kdc/kdc-fixture.sh" start "$run/kdc"
# shellcheck disable=SC1091
source "$run/kdc/env"
# The server says "READY <port>" once it listens (the port the system gave, for --port 0).
mkfifo "$run/ready"
"$server" --port "$port" --keytab "$run/kdc/server.keytab" --sql-login quill:quill \
    --transcript "$run/transcript" --databases "$run/databases" --log-dir "$run/log" \
    >"$run/ready" &
server_pid=$!
exec {ready}<"$run/ready"
line=
read -r -t 60 -u "$ready" line || true
if [[ $line != "READY "* ]]; then
    echo "run-local: the test server did not start on port $port (taken? choose another with --port N)" >&2
    exit 1
fi
port=${line#READY }
# The realm knows a few ports; any other is added for the client's ticket.
bash "$here/../kdc/kdc-fixture.sh" add-service "$run/kdc" "$port"
cat <<MSG

Connect with (in another shell):
  tsql -H 127.0.0.1 -p $port -U quill -P quill
  source $run/kdc/env
  isql -v -e -k "Driver={FreeTDS};Server=127.0.0.1;Port=$port;Trusted_Connection=Yes;TDS_Version=7.4"
(isql needs -e: the server answers SQL batches, not the prepared-statement RPCs of SQLPrepare.)
Transcript: $run/transcript   Attached databases: $run/databases   Rebuilt logs: $run/log

MSG
trap 'exit 0' INT TERM
wait "$server_pid"
