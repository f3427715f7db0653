#!/usr/bin/env bash
# Throwaway certificates for the encryption tests, made with openssl at test time:
#
#   make-certs.sh DIR
#
#   ca.pem            a CA of our own (CN Quillane Test CA), valid for a month
#   server.pem/.key   signed by it for 127.0.0.1 and localhost: the right one
#   wrong-name.pem    signed by it for wrong-name.invalid only
#   expired.pem       signed by it for 127.0.0.1 and localhost, expired since January 2020
#   self-signed.pem   for 127.0.0.1 and localhost, signed by its own key
#   other-ca.pem      another CA, which signed none of them
#
# Each certificate has its key beside it (NAME.key). DIR is made if need be; nothing outside it is
# touched. P-256 keys keep it quick (a third of a second), so every test makes its own.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 DIR" >&2; exit 64; }
mkdir -p -- "$1"
cd -- "$1"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }
names="subjectAltName=IP:127.0.0.1,DNS:localhost"

ca() {
    key "$1"
    openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 31 -subj "/CN=$2" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}
ca ca "Quillane Test CA"
ca other-ca "Quillane Other CA"

# `openssl ca` is the one that takes explicit dates (for the expired certificate); a minimal
# configuration of its own keeps it away from the system's.
mkdir newcerts
: >index.txt
echo 1000 >serial
cat >ca.cnf <<CNF
[ca]
default_ca = test
[test]
dir = .
database = index.txt
new_certs_dir = newcerts
serial = serial
default_md = sha256
policy = anything
copy_extensions = copy
unique_subject = no
[anything]
commonName = supplied
CNF

# signed NAME CN SAN START END
signed() {
    key "$1"
    openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$2" -addext "$3" \
        -addext extendedKeyUsage=serverAuth
    openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in "$1.csr" \
        -out "$1.pem" -startdate "$4" -enddate "$5" 2>/dev/null
    rm "$1.csr"
}
now=$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)
later=$(date -u -d '+30 days' +%Y%m%d%H%M%SZ)
signed server localhost "$names" "$now" "$later"
signed wrong-name wrong-name.invalid "subjectAltName=DNS:wrong-name.invalid" "$now" "$later"
signed expired localhost "$names" 20200101000000Z 20200201000000Z

key self-signed
openssl req -x509 -new -key self-signed.key -out self-signed.pem -days 31 -subj /CN=localhost \
    -addext "$names" -addext extendedKeyUsage=serverAuth

rm -rf newcerts index.txt* serial* ca.cnf
chmod 600 ./*.key
