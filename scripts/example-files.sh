#!/usr/bin/env bash
# Writes the example primary data files (with the files they record) that scripts/try-it.sh
# attaches and the README's console examples work on, into DIR:
#
#   scripts/example-files.sh [SET] DIR
#
#   try-it     (default) Northwind, pubs, Sales2024 and 库存, each beside its log: all attach
#   attach     Sales (written by SQL Server 2017), moved with its secondary data file and second
#              log; 库存, whose log was lost; 订单, whose secondary data file stayed behind
#   inspect    Sales moved with its log; 订单 as above; the real pubs.mdf sample (from
#              ../shared/mdf-samples, when it is there) beside a log of another database
#   container  Sales and 库存, each beside its log
#   filestream Docs moved with its log and its FILESTREAM container (the folder Docs_fs); 归档,
#              whose file list holds a row of a type this tree does not know (status 0x1000),
#              with a folder of that name beside it
#
# The files are made by the test world's fixture maker (quillane-mdfmake, built when missing):
# real primary file layouts recording Windows paths (E:\old\…), with log and secondary files
# bound to them. DIR is made when missing; a DIR that holds anything else is refused, and one this
# script wrote before is emptied first, so that each example sees exactly its files.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLANE_BUILD_DIR:-$root/build}
samples=${QUILLANE_SAMPLES_DIR:-$root/../shared/mdf-samples}
marker=.quillane-example-files

usage() {
    echo "usage: $0 [try-it|attach|inspect|container|filestream] DIR" >&2
    exit 2
}

set_name=try-it
case $# in
    1) dir=$1 ;;
    2) set_name=$1 dir=$2 ;;
    *) usage ;;
esac
case $set_name in
    try-it | attach | inspect | container | filestream) ;;
    *) usage ;;
esac
[[ -n $dir ]] || usage

if [[ -e $dir && ! -d $dir ]]; then
    echo "example-files.sh: $dir is not a directory" >&2
    exit 1
fi
if [[ -d $dir && -n $(ls -A "$dir") ]]; then
    if [[ ! -e $dir/$marker ]]; then
        echo "example-files.sh: $dir already holds files that this script did not write;" \
            "name an empty or new directory" >&2
        exit 1
    fi
    find "$dir" -mindepth 1 -delete
fi
mkdir -p "$dir"
: >"$dir/$marker"

mdfmake=$build/tests/mdf/quillane-mdfmake
if [[ ! -x $mdfmake ]]; then
    "$root/scripts/build.sh" quillane-mdfmake >&2
fi

# primary NAME PATH… [-- MAKER OPTIONS]: NAME.mdf recording the data files and logs given as
# Windows paths (data files end in .mdf or .ndf).
primary() {
    local name=$1 args=()
    shift
    while (($#)) && [[ $1 != -- ]]; do
        case ${1,,} in
            *.ldf) args+=(--log "$1") ;;
            *) args+=(--data "$1") ;;
        esac
        shift
    done
    (($#)) && shift
    "$mdfmake" primary "$dir/$name.mdf" --name "$name" "${args[@]}" "$@" >/dev/null
}

# bound FILE PRIMARY FILE-ID: a log or secondary data file that belongs to PRIMARY's database.
bound() {
    "$mdfmake" log "$dir/$1" --binding-of "$dir/$2" --file-id "$3" >/dev/null
}

case $set_name in
    try-it)
        for db in Northwind pubs Sales2024 库存; do
            primary "$db" "E:\\old\\$db.mdf" "E:\\old\\${db}_log.ldf"
            bound "${db}_log.ldf" "$db.mdf" 2
        done
        ;;
    attach)
        primary Sales 'E:\old\Sales.mdf' 'E:\old\Sales_log.ldf' 'F:\more\Sales_2.ndf' \
            'G:\logs\Sales_log2.ldf' -- --version 869 --create-version 782
        bound Sales_log.ldf Sales.mdf 2
        bound Sales_2.ndf Sales.mdf 3
        bound Sales_log2.ldf Sales.mdf 4
        primary 库存 'E:\old\库存.mdf' 'E:\old\库存_log.ldf'
        primary 订单 'E:\old\订单.mdf' 'E:\old\订单_log.ldf' 'F:\more\订单_2.ndf'
        bound 订单_log.ldf 订单.mdf 2
        ;;
    inspect)
        primary Sales 'E:\old\Sales.mdf' 'E:\old\Sales_log.ldf' -- --version 869 \
            --create-version 782
        bound Sales_log.ldf Sales.mdf 2
        primary 订单 'E:\old\订单.mdf' 'E:\old\订单_log.ldf' 'F:\more\订单_2.ndf'
        bound 订单_log.ldf 订单.mdf 2
        if [[ -f $samples/pubs.mdf ]]; then
            cp "$samples/pubs.mdf" "$dir/pubs.mdf"
            chmod u+w "$dir/pubs.mdf"
            # A log that another database wrote, under the name the sample records.
            "$mdfmake" log "$dir/pubs_log.ldf" --binding 0123456789abcdef0123456789abcdef \
                >/dev/null
        else
            echo "example-files.sh: no pubs.mdf in $samples; the inspect set has no pubs" >&2
        fi
        ;;
    container)
        for db in Sales 库存; do
            primary "$db" "E:\\old\\$db.mdf" "E:\\old\\${db}_log.ldf"
            bound "${db}_log.ldf" "$db.mdf" 2
        done
        ;;
    filestream)
        primary Docs 'E:\old\Docs.mdf' 'E:\old\Docs_log.ldf' -- --filestream 'E:\old\Docs_fs'
        bound Docs_log.ldf Docs.mdf 2
        mkdir "$dir/Docs_fs"
        primary 归档 'E:\old\归档.mdf' 'E:\old\归档_log.ldf' -- \
            --file-status '0x1000=E:\old\归档_fs'
        bound 归档_log.ldf 归档.mdf 2
        mkdir "$dir/归档_fs"
        ;;
esac

echo "example-files.sh: the $set_name examples are in $(cd "$dir" && pwd):"
# Names as they are, on a terminal too (ls would quote those outside ASCII there); a folder by its
# name with a "/", not by what it holds.
(cd "$dir" && LC_ALL=C ls -1d --indicator-style=slash --quoting-style=literal \
    --show-control-chars -- *)
