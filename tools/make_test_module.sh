#!/bin/sh
# Makes the invented signature module (TSE) of the bundled examples: an EC key
# on prime256v1 and a self-signed X.509 certificate for it.
#
#   sh tools/make_test_module.sh           writes examples/tse_certificate.pem and
#                                          examples/test_tse_private_key_ONLY_FOR_EXAMPLES.pem
#   sh tools/make_test_module.sh DIR       writes both into DIR instead
#
# The private key is a test module's key and nothing else: it is committed so
# that the examples and the benchmark's generated closings can carry real
# signatures (tools/sign_examples.py, bench/gen_closing.py), which anyone can
# check and anyone can forge. No real register may ever use it. Running the
# script again makes a new key pair; the examples must then be signed again.
#
# The script also prints the two values that go into the closings:
#   - the certificate text: the Base64 body of the PEM on one line
#     (security.tse.modules[].certificate)
#   - the module serial number: SHA-256 (hex) of the raw public key point
#     (security.tse.modules[].serial_number)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
dir=${1:-"$here/../examples"}
dir=$(cd "$dir" && pwd)
out="$dir/tse_certificate.pem"
key_out="$dir/test_tse_private_key_ONLY_FOR_EXAMPLES.pem"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/ca.cnf" <<'CNF'
[ ca ]
default_ca = tse_ca

[ tse_ca ]
dir              = .
database         = $dir/index.txt
new_certs_dir    = $dir
serial           = $dir/serial
default_md       = sha256
policy           = policy_any
preserve         = yes
unique_subject   = no
copy_extensions  = none

[ policy_any ]
countryName            = optional
stateOrProvinceName    = optional
localityName           = optional
organizationName       = optional
organizationalUnitName = optional
serialNumber           = optional
commonName             = supplied

[ req ]
distinguished_name = req_dn
string_mask        = utf8only
utf8               = yes

[ req_dn ]

[ tse_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
certificatePolicies    = @tse_policy
crlDistributionPoints  = URI:http://pki.kassenwerk-sicherheit.invalid/crl/tse-test-ca-2024.crl
authorityInfoAccess    = caIssuers;URI:http://pki.kassenwerk-sicherheit.invalid/ca/tse-test-ca-2024.crt, OCSP;URI:http://ocsp.kassenwerk-sicherheit.invalid/
subjectAltName         = email:tse-support@kassenwerk-sicherheit.invalid

[ tse_policy ]
policyIdentifier = 1.3.6.1.4.1.99999.17.2.1
CPS.1            = http://pki.kassenwerk-sicherheit.invalid/cps/tse-testmodule.pdf
CNF

cd "$work"
: > index.txt
echo 5F3A1C0042 > serial

openssl ecparam -name prime256v1 -genkey -noout -out test_key.pem
openssl req -new -config ca.cnf -key test_key.pem -utf8 \
    -subj "/C=DE/ST=Baden-Württemberg/L=Radolfzell/O=Kassenwerk Sicherheitstechnik GmbH/OU=Technische Sicherheitseinrichtung (Testmodul)/serialNumber=KWS-TSE-0042-1187/CN=KWS TSE Testmodul 0042-1187" \
    -out request.csr
openssl ca -batch -config ca.cnf -selfsign -keyfile test_key.pem \
    -in request.csr -extensions tse_ext -utf8 -notext \
    -startdate 240301000000Z -enddate 310228235959Z \
    -out cert.pem 2> ca.log || { cat ca.log >&2; exit 1; }

openssl x509 -in cert.pem -out "$out"
openssl pkey -in test_key.pem -out "$key_out"

echo "certificate written to $out, the test module's private key to $key_out"
echo "certificate text (Base64 of the DER, one line):"
grep -v -- '-----' "$out" | tr -d '\n'
echo
echo "module serial number (SHA-256 of the public key point):"
openssl x509 -in "$out" -pubkey -noout | openssl pkey -pubin -outform DER \
    | tail -c 65 | openssl dgst -sha256 -r | cut -d' ' -f1
