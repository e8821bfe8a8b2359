#!/bin/sh
# Makes the certificates the TLS and trust tests use, with the openssl tool, into the
# folder given (created when missing). EC P-256 keys, so that a run takes well under a
# second. Every file is PEM.
#
#   root.pem root.key                    the test root (a CA)
#   foreign-root.pem foreign-root.key    another root, trusted by nobody
#   <leaf>.pem <leaf>.key                server leaves, each for the names it says:
#     right       signed by the root for right.test, localhost and 127.0.0.1
#     wrong       signed by the root for other.test (served for wrong.test)
#     expired     signed by the root for expired.test, valid in January 2020 only
#     notyet      signed by the root for notyet.test, valid from 2090 on
#     selfsigned  its own issuer, for selfsigned.test
#     foreign     signed by the foreign root for foreign.test
#   <leaf>-chain.pem                     the leaf followed by its issuer
set -eu
out=${1:?usage: make_test_certificates.sh <folder>}
mkdir -p "$out"
cd "$out"
mkdir -p ca/new
# Read by the configuration below; each leaf sets its own.
ZARVO_SAN=DNS:unused
export ZARVO_SAN
: > ca/index.txt
echo 1000 > ca/serial

cat > ca/ca.cnf <<'CNF'
[ ca ]
default_ca = test
[ test ]
dir = ca
database = ca/index.txt
new_certs_dir = ca/new
serial = ca/serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[ anything ]
commonName = supplied
[ root_ext ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ leaf_ext ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = $ENV::ZARVO_SAN
CNF

root() {  # name, common name
  openssl req -new -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -keyout "$1.key" -subj "/CN=$2" \
    -days 3650 -sha256 -config ca/ca.cnf -extensions root_ext -out "$1.pem" 2>/dev/null
}

leaf() {  # name, issuer (or "self"), subject alternative names, start date, end date
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -keyout "$1.key" -subj "/CN=$1 test leaf" \
    -config ca/ca.cnf -out "ca/$1.csr" 2>/dev/null
  if [ "$2" = self ]; then
    ZARVO_SAN=$3 openssl ca -batch -config ca/ca.cnf -selfsign -keyfile "$1.key" -extensions leaf_ext \
      -startdate "$4" -enddate "$5" -notext -in "ca/$1.csr" -out "$1.pem" 2>/dev/null
  else
    ZARVO_SAN=$3 openssl ca -batch -config ca/ca.cnf -cert "$2.pem" -keyfile "$2.key" -extensions leaf_ext \
      -startdate "$4" -enddate "$5" -notext -in "ca/$1.csr" -out "$1.pem" 2>/dev/null
    cat "$1.pem" "$2.pem" > "$1-chain.pem"
  fi
}

now=$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)
later=$(date -u -d '+30 days' +%Y%m%d%H%M%SZ)
root root "Zarvo Test Root"
root foreign-root "Zarvo Foreign Root"
leaf right root "DNS:right.test,DNS:localhost,IP:127.0.0.1" "$now" "$later"
leaf wrong root "DNS:other.test" "$now" "$later"
leaf expired root "DNS:expired.test" 20200101000000Z 20200131000000Z
leaf notyet root "DNS:notyet.test" 20900101000000Z 20910101000000Z
leaf selfsigned self "DNS:selfsigned.test" "$now" "$later"
leaf foreign foreign-root "DNS:foreign.test" "$now" "$later"
cp selfsigned.pem selfsigned-chain.pem
