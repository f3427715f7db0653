#!/usr/bin/env bash
# Runs every console example of the README as written and compares what it prints with what the
# README shows, so that the README cannot drift from the programs.
#
#   readme_examples_test.sh README ATTACH TESTSERVER MDFMAKE
#
# A console example is a block fenced as ```console: a line "$ COMMAND" is a command (a line
# ending in "\" continues it on the next), every other line is what the commands print, standard
# output and standard error together, as a terminal shows them (a progress line redrawn in place
# shows its last state). Every other fenced block is not run; the README says so beside the
# examples that a reader runs elsewhere (Windows, a real SQL Server, apt).
#
# Each console block runs on its own, as a reader repeats it in a new terminal at the top of the
# tree:
#   - /tmp is empty (a private /tmp in a mount namespace of the test's own, so that /tmp/restore
#     of one block or of a parallel test is never another's), but for the folders that hold the
#     tree and its programs when those lie under /tmp;
#   - a fresh test server listens on the port the README calls 14356, started the way the
#     README says: the last ```sh block before it under the same heading that runs
#     "scripts/try-it.sh --serve" (its other lines run first), else
#     "scripts/try-it.sh --serve --port 14356". The test adds --no-build and asks for a port the
#     system gives; that port is written where a command says 14356, and read back as 14356 in
#     the output;
#   - the shell has sourced the environment file try-it prints for a second terminal.
# Before comparing, both sides have these masked: how long a run took ("用时 0.0 秒"), the time
# stamps of log lines, try-it's temporary folder.
#
# Exit status 77: no private mount namespace can be made here.
set -uo pipefail

readme=$(realpath "$1")
name=$(basename "$readme")
attach=$(realpath "$2")
testserver=$(realpath "$3")
mdfmake=$(realpath "$4")
root=$(cd "$(dirname "$0")/../.." && pwd)
readonly readme_port=14356

if [[ -z ${QUILLANE_README_TEST_NS:-} ]]; then
    for unshare in "unshare --mount --fork" "unshare --user --map-root-user --mount --fork"; do
        if $unshare true 2>/dev/null; then
            QUILLANE_README_TEST_NS=1 exec $unshare bash "$0" "$@"
        fi
    done
    echo "SKIP: no private mount namespace (for a private /tmp) can be made here" >&2
    exit 77
fi

# Outside /tmp, which every block gets afresh.
scratch=$(mktemp -d /var/tmp/quillane-readme-test.XXXXXX)
server_pid=
block_pid=
cleanup() {
    # The block's terminal is a session of its own, out of reach of a signal to this one.
    [[ -n $block_pid ]] && kill "$block_pid" 2>/dev/null
    stop_server
    umount -R /tmp 2>/dev/null
    rm -rf "$scratch"
}
stop_server() {
    if [[ -n $server_pid ]]; then
        kill -INT -- "-$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
        server_pid=
    fi
}
trap cleanup EXIT

# The programs as the tree builds them, in a build folder of the test's own, so that their run
# logs land there.
build=$scratch/build
mkdir -p "$build/cli" "$build/tests/tdsserver" "$build/tests/mdf"
cp "$attach" "$build/cli/quillane-attach"
ln -s "$testserver" "$build/tests/tdsserver/quillane-testserver"
ln -s "$mdfmake" "$build/tests/mdf/quillane-mdfmake"

# The README as blocks: for console block N, blocks/N.line (its first line's number), N.text
# (the block as written) and N.server (the lines that start its server).
mkdir "$scratch/blocks"
awk -v out="$scratch/blocks" '
    function flush_server(file) { printf "%s", server > file; close(file) }
    /^#+ / { server = "scripts/try-it.sh --serve --port 14356\n" }
    BEGIN { server = "scripts/try-it.sh --serve --port 14356\n" }
    fence == "" && /^```/ {
        fence = substr($0, 4); body = ""; first = NR + 1; next
    }
    fence != "" && /^```$/ {
        if (fence == "console") {
            n++
            printf "%s", body > (out "/" n ".text"); close(out "/" n ".text")
            print first > (out "/" n ".line"); close(out "/" n ".line")
            flush_server(out "/" n ".server")
        } else if (fence == "sh" && body ~ /(^|\n)scripts\/try-it\.sh --serve/) {
            server = body
        }
        fence = ""; next
    }
    fence != "" { body = body $0 "\n" }
' "$readme"
blocks=$(find "$scratch/blocks" -name '*.text' | wc -l)
if ((blocks == 0)); then
    echo "FAIL: no \`\`\`console block found in $readme" >&2
    exit 1
fi

# Both sides of a comparison, with what differs from run to run masked.
mask() {
    sed -E -e 's/用时 [0-9]+(\.[0-9]+)? 秒/用时 … 秒/g' \
        -e 's/^\[[0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\]/[…]/' \
        -e 's/quillane-try\.[A-Za-z0-9]{6}/quillane-try.XXXXXX/g'
}

# What a terminal shows of a typescript: lines end in LF, a line redrawn after CR shows its last
# state, and the erase-to-end-of-line that goes with a redraw shows nothing.
render() {
    sed -e 's/\r$//' -e 's/.*\r//' -e 's/\x1b\[K//g'
}

# A shell script that runs a section's server lines: each line (with its continuations) as
# written, the try-it one in the background with --no-build on a port the system gives.
start_server() {
    local n=$1 command line
    local setup=$scratch/$n.setup.sh
    : >"$setup"
    command=
    while IFS= read -r line; do
        command+=$line$'\n'
        [[ $line == *\\ ]] && continue
        if [[ $command == "scripts/try-it.sh --serve"* ]]; then
            command=${command/#scripts\/try-it.sh --serve/scripts\/try-it.sh --serve --no-build}
            command=${command//--port $readme_port/--port 0}
            printf 'exec %s' "$command" >"$scratch/$n.serve.sh"
        else
            printf '%s' "$command" >>"$setup"
        fi
        command=
    done <"$scratch/blocks/$n.server"
    if [[ ! -f $scratch/$n.serve.sh ]]; then
        echo "FAIL: $name line $(cat "$scratch/blocks/$n.line"): no scripts/try-it.sh --serve for this block's section" >&2
        return 1
    fi
    (cd "$root" && QUILLANE_BUILD_DIR=$build bash -e "$setup") >"$scratch/$n.setup.out" 2>&1 || {
        echo "FAIL: the server's set-up for $name line $(cat "$scratch/blocks/$n.line") failed:" >&2
        cat "$scratch/$n.setup.out" >&2
        return 1
    }
    mkfifo "$scratch/$n.serve.fifo"
    # Job control: try-it gets a process group of its own, and Ctrl+C (SIGINT to the group)
    # stops it as it stops for a reader.
    set -m
    (cd "$root" && QUILLANE_BUILD_DIR=$build exec bash "$scratch/$n.serve.sh") \
        >"$scratch/$n.serve.fifo" 2>&1 &
    server_pid=$!
    set +m
    exec {serve_fd}<"$scratch/$n.serve.fifo"
    serve_out=
    while IFS= read -r -t 120 -u "$serve_fd" line; do
        serve_out+=$line$'\n'
        [[ $line == "Or in the window:"* ]] && break
    done
    # Whatever try-it prints from now on is not wanted; it must not block on a full pipe.
    cat <&"$serve_fd" >/dev/null &
    exec {serve_fd}<&-
    env_file=$(sed -n 's/^  source \([^ ]*\) .*/\1/p' <<<"$serve_out")
    port=$(sed -n 's/^try-it: the test server listens on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' <<<"$serve_out")
    if [[ ! -f $env_file || -z $port ]]; then
        echo "FAIL: the test server for $name line $(cat "$scratch/blocks/$n.line") did not start:" >&2
        echo "$serve_out" >&2
        return 1
    fi
}

# The tree, its build and the programs may lie under /tmp themselves (a clone in a `mktemp -d`
# folder, as CI makes): the private /tmp gets the folders that hold them bound back in at their
# own paths. The machine's /tmp stays reachable through a descriptor opened before it was covered.
exec {machine_tmp}</tmp
kept=()
for path in "$root" "$readme" "$testserver" "$mdfmake"; do
    if [[ $path == /tmp/?* ]]; then
        top=${path#/tmp/}
        kept+=("${top%%/*}")
    fi
done
private_tmp() {
    mount -t tmpfs tmpfs /tmp || return 1
    local top
    for top in "${kept[@]}"; do
        mkdir -p "/tmp/$top" &&
            mount --no-canonicalize --bind "/proc/self/fd/$machine_tmp/$top" "/tmp/$top" || return 1
    done
}

failed=0
for ((n = 1; n <= blocks; n++)); do
    line=$(cat "$scratch/blocks/$n.line")
    # A private, empty /tmp for this block alone.
    private_tmp || { echo "FAIL: cannot mount a private /tmp" >&2; exit 1; }
    # The second terminal has sourced what try-it printed, whether the block needs the server or
    # only quillane-attach on the PATH.
    if ! start_server "$n"; then
        failed=1
        stop_server
        umount -R /tmp
        continue
    fi

    # The block as a script: each command printed as written, then run, its exit status kept for
    # the next (so that "echo $?" says what the reader sees).
    script=$scratch/$n.sh
    {
        echo "export QUILLANE_BUILD_DIR='$build'"
        [[ -n $env_file ]] && echo "source '$env_file'"
        echo "cd '$root'"
        echo "status=0"
    } >"$script"
    command=
    i=0
    while IFS= read -r text; do
        if [[ -z $command && $text != '$ '* ]]; then
            continue
        fi
        command+=${command:+$'\n'}$text
        [[ $text == *\\ ]] && continue
        i=$((i + 1))
        printf '%s\n' "$command" >"$scratch/$n.$i.as-written"
        run=${command#\$ }
        run=${run//$readme_port/$port}
        printf '%s\n' "$run" >"$scratch/$n.$i.run"
        {
            echo "cat '$scratch/$n.$i.as-written'"
            echo "(exit \$status)"
            echo "source '$scratch/$n.$i.run'"
            echo "status=\$?"
        } >>"$script"
        command=
    done <"$scratch/blocks/$n.text"

    # A terminal, as the reader's: a command waiting for input there gets end-of-file.
    timeout 120 script -qefc "bash '$script'" /dev/null </dev/null >"$scratch/$n.typescript" 2>&1 &
    block_pid=$!
    wait "$block_pid"
    block_pid=
    stop_server
    umount -R /tmp

    render <"$scratch/$n.typescript" | sed "s/\b$port\b/$readme_port/g" |
        mask >"$scratch/$n.actual"
    mask <"$scratch/blocks/$n.text" >"$scratch/$n.expected"
    if ! diff -u --label "$name, the console block at line $line (as written)" \
        --label "what its commands print now" "$scratch/$n.expected" "$scratch/$n.actual" >&2; then
        echo "FAIL: $name line $line: the example's output differs (above: - the README, + the programs)" >&2
        failed=1
    else
        echo "ok: $name line $line"
    fi
done
exit "$failed"
