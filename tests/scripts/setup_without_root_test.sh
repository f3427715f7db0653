#!/usr/bin/env bash
# scripts/setup.sh run by a user who is not root and has no sudo, on a machine that lacks a
# package: it must say that it needs root or sudo and stop, before apt is tried. As root the check
# runs as "nobody" (uid 65534), from a copy that user can read.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillane-setup-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir -p "$scratch/scripts" "$scratch/bin"
cp "$root/scripts/setup.sh" "$scratch/scripts/"
# What setup.sh uses, and no sudo; apt-get stands in for a tool that must not be reached.
for tool in bash env id grep dpkg-query odbcinst; do
    ln -s "$(command -v "$tool")" "$scratch/bin/$tool"
done
printf '#!/bin/sh\necho "apt-get was run" >&2\nexit 99\n' >"$scratch/bin/apt-get"
chmod 755 "$scratch/bin/apt-get"

run=(env PATH="$scratch/bin" "$scratch/scripts/setup.sh" quillane-surely-not-a-package)
if [[ $(id -u) -eq 0 ]]; then
    run=(setpriv --reuid=65534 --regid=65534 --clear-groups "${run[@]}")
fi
out=$("${run[@]}" 2>&1)
status=$?
echo "$out"
if ((status != 1)); then
    echo "FAIL: exit status $status, not 1" >&2
    exit 1
fi
for wanted in "needs root or sudo" "Missing: quillane-surely-not-a-package"; do
    if [[ $out != *"$wanted"* ]]; then
        echo "FAIL: setup.sh did not say \"$wanted\"" >&2
        exit 1
    fi
done
if [[ $out == *"apt-get was run"* ]]; then
    echo "FAIL: apt-get was run" >&2
    exit 1
fi
