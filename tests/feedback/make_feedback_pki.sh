#!/bin/sh
# Builds the PKI of the feedback client's tests into the folder $1 (created
# or emptied) from the certificate fixtures in $2:
#   home/.pki/nssdb          a copy of the fixtures' user database with the
#                            CA "Zorv Feedback Test CA" (fbca) added
#   home/.pki/openssl-nss.cnf  the client's provider configuration over it
#   fbca.pem                 the CA inside the database
#   server.pem/.key          IP:127.0.0.1, IP:::1, DNS:localhost (fbca)
#   v4only.pem/.key          IP:127.0.0.1, DNS:localhost (fbca)
#   v6only.pem/.key          IP:::1, DNS:localhost (fbca)
#   othername.pem/.key       DNS:other.test only (fbca)
#   expired.pem/.key         all three names, expired in 2021 (fbca)
#   stranger.pem/.key        all three names, from a CA outside the database
#   client-ca.pem            the CA of the fixtures' users, for the server
set -eu
out=$1 certs=$2
rm -rf "$out"
mkdir -p "$out/ca.d/new" "$out/home/.pki"
cd "$out"

ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "/O=Zorv Test/CN=$2" -sha256 \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" 2>/dev/null
}
ca fbca "Zorv Feedback Test CA"
ca strangerca "Zorv Stranger CA"

# server <name> <ca> <subjectAltName>
server() {
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=$1" 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" "subjectAltName=$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -days 3650 -sha256 \
    -extfile "$1.ext" -out "$1.pem" -set_serial "0x$(openssl rand -hex 8)" 2>/dev/null
}
all="IP:127.0.0.1,IP:::1,DNS:localhost"
server server fbca "$all"
server v4only fbca "IP:127.0.0.1,DNS:localhost"
server v6only fbca "IP:::1,DNS:localhost"
server othername fbca "DNS:other.test"
server stranger strangerca "$all"

# The expired one through `openssl ca`, which takes a start and end date.
: > ca.d/index.txt
openssl rand -hex 8 > ca.d/serial
cat > ca.d/ca.cnf <<CNF
[ ca ]
default_ca = feedback
[ feedback ]
dir = $out/ca.d
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
certificate = $out/fbca.pem
private_key = $out/fbca.key
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[ anything ]
commonName = optional
CNF
openssl req -new -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr \
  -subj "/CN=expired" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "extendedKeyUsage=serverAuth" \
  "subjectAltName=$all" > expired.ext
openssl ca -batch -config ca.d/ca.cnf -in expired.csr -out expired.pem -notext \
  -startdate 20200101000000Z -enddate 20210101000000Z -extfile expired.ext 2>/dev/null

cp "$certs/ca.pem" client-ca.pem
cp -r "$certs/home/.pki/nssdb" home/.pki/nssdb
certutil -A -d sql:home/.pki/nssdb -n "Zorv Feedback Test CA" -t "C,," -i fbca.pem
sed "s|configDir=sql:.*|configDir=sql:$out/home/.pki/nssdb|" "$certs/home/.pki/openssl-nss.cnf" \
  > home/.pki/openssl-nss.cnf
