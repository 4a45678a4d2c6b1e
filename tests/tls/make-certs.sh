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
# and, when URL (the revocation server, "http://127.0.0.1:PORT") is given,
# the certificates of the certificate table, each issued by that CA or by
# an intermediate that it sends along:
#   wildcom, wildcard, partwild    DNS names *.com, *.example.test, m*.example.test
#   cnonly                         common name localhost, no alternative names
#   cnbeside                       common name localhost beside DNS mail.example.test
#   ipcn, ipdns, ipsan             127.0.0.1 as common name, as DNS name, as
#                                  addresses (with ::1)
#   md5, sha1                      localhost, signed with MD5 and SHA-1
#   weakissuer                     localhost under an intermediate signed with SHA-1
#   shortkey                       localhost with a 1024-bit key (shortkey.key)
#   shortissuer                    localhost under an intermediate with a 1024-bit key
#   nccn, ncsan, ncok              under an intermediate allowed only example.test:
#                                  common name localhost without alternative
#                                  names, DNS localhost, DNS mail.example.test
#   ncexcluded                     DNS localhost under one that excludes localhost
#   crlgood, crlrevoked            localhost with a CRL at URL/ca.crl, the second
#                                  listed there
#   revokedissuer                  localhost under an intermediate that ca.crl lists
#   crloffline                     its CRL on a loopback port nothing listens on
#   crlstall                       its CRL at URL/stall/, which never answers
#   ocspgood, ocsprevoked          localhost with an OCSP responder at URL/ocsp
# www/ca.crl is the CA's CRL and ocsp.txt the responder's index.
# The CAs have their .key beside them; every server certificate but
# shortkey shares server.key, since making keys is what takes the time here.
set -euo pipefail
dir=${1:?usage: make-certs.sh DIR [URL]}
url=${2:-}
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
[ -n "$url" ] || { rm -f ./*.csr; exit 0; }

# The certificate table. A leaf from the CA with extensions EXT (after the
# usual ones), signed with digest MD, the subject's key KEY.
table_leaf() {  # name cn ext [issuer] [md] [key]
  local issuer=${4:-ca} md=${5:-sha256} key=${6:-server.key}
  openssl req -new -key "$key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 30 "-$md" -extfile <(printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n'
      printf 'extendedKeyUsage=serverAuth\n%s\n' "$3") -out "$1.pem" 2>/dev/null
  [ "$issuer" = ca ] || cat "$issuer.pem" >>"$1.pem"
}
# An intermediate of the CA: name subject extra-ext [md] [bits]
table_ca() {
  openssl req -new -newkey "rsa:${5:-2048}" -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" -days 30 \
    "-${4:-sha256}" -extfile <(printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n%s\n' "$3") \
    -out "$1.pem" 2>/dev/null
}
san() { printf 'subjectAltName=%s' "$1"; }

table_leaf wildcom x "$(san 'DNS:*.com')"
table_leaf wildcard x "$(san 'DNS:*.example.test')"
table_leaf partwild x "$(san 'DNS:m*.example.test')"
table_leaf cnonly localhost ""
table_leaf cnbeside localhost "$(san DNS:mail.example.test)"
table_leaf ipcn 127.0.0.1 ""
table_leaf ipdns x "$(san DNS:127.0.0.1)"
table_leaf ipsan x "$(san IP:127.0.0.1,IP:::1)"
table_leaf md5 localhost "$(san DNS:localhost)" ca md5
table_leaf sha1 localhost "$(san DNS:localhost)" ca sha1
table_ca weakissuer-ca "Mailvane SHA-1 Intermediate" "" sha1
table_leaf weakissuer localhost "$(san DNS:localhost)" weakissuer-ca
openssl genrsa -out shortkey.key 1024 2>/dev/null
table_leaf shortkey localhost "$(san DNS:localhost)" ca sha256 shortkey.key
table_ca shortissuer-ca "Mailvane 1024-bit Intermediate" "" sha256 1024
table_leaf shortissuer localhost "$(san DNS:localhost)" shortissuer-ca
table_ca constrained-ca "Mailvane example.test Intermediate" "nameConstraints=critical,permitted;DNS:example.test"
table_leaf nccn localhost "" constrained-ca
table_leaf ncsan localhost "$(san DNS:localhost)" constrained-ca
table_leaf ncok mail.example.test "$(san DNS:mail.example.test)" constrained-ca
table_ca excluding-ca "Mailvane Intermediate Without localhost" "nameConstraints=critical,excluded;DNS:localhost"
table_leaf ncexcluded localhost "$(san DNS:localhost)" excluding-ca
crl="crlDistributionPoints=URI:$url/ca.crl"
table_leaf crlgood localhost "$(san DNS:localhost)"$'\n'"$crl"
table_leaf crlrevoked localhost "$(san DNS:localhost)"$'\n'"$crl"
table_ca revoked-ca "Mailvane Revoked Intermediate" "$crl"
table_leaf revokedissuer localhost "$(san DNS:localhost)" revoked-ca
table_leaf crloffline localhost "$(san DNS:localhost)"$'\n'"crlDistributionPoints=URI:http://127.0.0.1:1/ca.crl"
table_leaf crlstall localhost "$(san DNS:localhost)"$'\n'"crlDistributionPoints=URI:$url/stall/ca.crl"
ocsp="authorityInfoAccess=OCSP;URI:$url/ocsp"
table_leaf ocspgood localhost "$(san DNS:localhost)"$'\n'"$ocsp"
table_leaf ocsprevoked localhost "$(san DNS:localhost)"$'\n'"$ocsp"

# The CA's lists, written as its database: R lines for what it revoked.
index_line() {  # status cert [reason]
  local serial end
  serial=$(openssl x509 -in "$2" -noout -serial | cut -d= -f2)
  end=$(date -u -d "$(openssl x509 -in "$2" -noout -enddate | cut -d= -f2)" +%y%m%d%H%M%SZ)
  if [ "$1" = R ]; then
    printf 'R\t%s\t%s%s\t%s\tunknown\t/CN=x\n' "$end" "$(date -u -d '-1 hour' +%y%m%d%H%M%SZ)" "${3:+,$3}" "$serial"
  else
    printf 'V\t%s\t\t%s\tunknown\t/CN=x\n' "$end" "$serial"
  fi
}
mkdir -p crl-ca www
{
  index_line R crlrevoked.pem keyCompromise
  index_line R revoked-ca.pem cACompromise
} >crl-ca/index.txt
echo 01 >crl-ca/crlnumber
cat >crl-ca/ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = $dir/crl-ca/index.txt
crlnumber = $dir/crl-ca/crlnumber
default_md = sha256
default_crl_days = 30
CNF
openssl ca -config crl-ca/ca.cnf -gencrl -cert ca.pem -keyfile ca.key -out crl-ca/ca.crl.pem 2>/dev/null
openssl crl -in crl-ca/ca.crl.pem -outform DER -out www/ca.crl
# Wine reads no reason in an OCSP answer.
{
  index_line V ocspgood.pem
  index_line R ocsprevoked.pem
} >ocsp.txt
rm -f ./*.csr
