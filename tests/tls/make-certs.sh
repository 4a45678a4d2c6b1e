#!/usr/bin/env bash
# Makes the certificates of the TLS tests in DIR, fresh on every run:
#   ca.pem            the test's own CA, which the test trusts in its Wine prefix
#   good.pem/.key     localhost, issued by that CA
#   wrongname.pem     mail.example.test, issued by that CA
#   expired.pem       localhost, issued by that CA, valid only in 2020
#   noissuer.pem      localhost, issued by an intermediate the server does not send
#   untrusted.pem     localhost plus its CA, a CA nobody trusts
#   notca.pem         localhost plus its issuer, a server certificate of the CA
#                     that is no CA itself
#   nosign.pem        localhost plus its issuer, a CA of the CA's whose key
#                     usage leaves out keyCertSign
#   badname.pem       issued by that CA for a name with ESC and CR in it
# The CAs have their .key beside them; every server certificate shares
# server.key, since making keys is what takes the time here.
set -euo pipefail
dir=${1:?usage: make-certs.sh DIR}
mkdir -p "$dir"
cd "$dir"

ca() {  # name subject [issuer]
  local ext=basicConstraints=critical,CA:TRUE$'\n'keyUsage=critical,keyCertSign,cRLSign
  if [ $# -eq 2 ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  else
    openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
    openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -set_serial "0x$(openssl rand -hex 8)" \
      -days 30 -extfile <(printf '%s\n' "$ext") -out "$1.pem" 2>/dev/null
  fi
}

leaf_ext() {
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n'
  printf 'extendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n' "$1"
}

# A certificate that issues others below the CA, with the extensions EXT.
signer() {  # name subject ext
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
    -days 30 -extfile <(printf '%s\n' "$3") -out "$1.pem" 2>/dev/null
}

leaf() {  # name host issuer
  openssl req -new -key server.key -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 30 -extfile <(leaf_ext "$2") -out "$1.pem" 2>/dev/null
}

openssl genrsa -out server.key 2048 2>/dev/null
ca ca "Mailvane Test CA"
ca other "Mailvane Untrusted CA"
ca intermediate "Mailvane Test Intermediate" ca

leaf good localhost ca
leaf wrongname mail.example.test ca
leaf noissuer localhost intermediate
leaf untrusted localhost other
# The server sends its whole chain, the untrusted root too.
cat other.pem >>untrusted.pem

signer notca-issuer "Mailvane Not A CA" "$(leaf_ext notca.example.test)"
signer nosign-issuer "Mailvane CA Without keyCertSign" \
  $'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature,cRLSign'
leaf notca localhost notca-issuer
leaf nosign localhost nosign-issuer
cat notca-issuer.pem >>notca.pem
cat nosign-issuer.pem >>nosign.pem

openssl req -new -key server.key -out badname.csr -subj "/CN=badname" 2>/dev/null
openssl x509 -req -in badname.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" -days 30 \
  -extfile <(leaf_ext $'mail\x1b[2J\rforged.example.test') -out badname.pem 2>/dev/null

# openssl x509 of this version cannot back-date, its ca command can.
mkdir -p expired-ca
: >expired-ca/index.txt
leaf_ext localhost >expired-ca/ext
cat >expired-ca/ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = $dir/expired-ca/index.txt
new_certs_dir = $dir/expired-ca
serial = $dir/expired-ca/serial
default_md = sha256
policy = anything
[anything]
commonName = supplied
CNF
openssl rand -hex 8 >expired-ca/serial
openssl req -new -key server.key -out expired.csr -subj "/CN=localhost" 2>/dev/null
openssl ca -batch -config expired-ca/ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20201231000000Z -extfile expired-ca/ext -notext 2>/dev/null
rm -f ./*.csr
