#!/usr/bin/env python3
"""Signs the bundled example closings with the examples' test module.

    python3 tools/sign_examples.py [--signer build/tools/tse_signer/tse_sign]

Every receipt's finish_transaction signature is made anew over the log message
a signature module signs (tools/tse_signer/tse_sign builds it): client id =
the register's serial number (KASSE_SERIENNR), the receipt's process type and
process data, transaction number, signature counter, finish log time in the
module's time format, the module's serial and algorithm. The module's
certificate and serial number are taken from examples/tse_certificate.pem and
the test module's key. Only these fields change, in place: the rest of each
file stays byte for byte as it was.

After tools/make_test_module.sh made a new key pair, run this to sign again.
"""

import argparse
import base64
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
EXAMPLES = os.path.join(ROOT, "examples")
KEY = os.path.join(EXAMPLES, "test_tse_private_key_ONLY_FOR_EXAMPLES.pem")
FILES = ("closing_example.json", "closing_example_day2.json", "closing_every_position.json")


def escaped(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r"))


def certificate_text():
    with open(os.path.join(EXAMPLES, "tse_certificate.pem"), encoding="ascii") as f:
        return "".join(line.strip() for line in f if not line.startswith("-----"))


def module_serial(signer):
    out = subprocess.run([signer, KEY, "--module"], check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines())["serial"]


def json_string(text):
    return json.dumps(text, ensure_ascii=False)


def sign_file(path, signer, serial, certificate):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    closing = json.loads(text)["cash_point_closing"]
    client = closing["head"]["company"]["location"]["cash_register"]["serial_number"]
    modules = {}
    for module in closing["security"]["tse"]["modules"]:
        modules[module["id"]] = module
        text = text.replace(json_string(module["serial_number"]), json_string(serial))
        text = text.replace(json_string(module["certificate"]), json_string(certificate))
    requests, olds = [], []
    for transaction in closing["transactions"]:
        tse = transaction.get("security", {}).get("tse")
        # A module that failed signed nothing: it has no number to sign.
        if not tse or "transaction_number" not in tse:
            continue
        module = modules[tse["module_id"]]
        finish = tse["finish_transaction"]
        fields = [client, finish["process_type"], finish.get("process_data", ""),
                  str(tse["transaction_number"]), str(finish["signature_counter"]), finish["log_time"],
                  module["log_time_format"], module["signature_algorithm"], serial]
        requests.append("\t".join(escaped(f) for f in fields))
        olds.append(finish["signature"])
    answer = subprocess.run([signer, KEY], input="\n".join(requests) + "\n", check=True,
                            capture_output=True, text=True).stdout.split()
    for old, new in zip(olds, answer):
        base64.b64decode(new, validate=True)
        if text.count(json_string(old)) != 1:
            sys.exit("%s: signature %s is not found exactly once" % (path, old))
        text = text.replace(json_string(old), json_string(new))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    print("%s: %d signatures" % (os.path.relpath(path, ROOT), len(requests)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--signer", default=os.path.join(ROOT, "build", "tools", "tse_signer", "tse_sign"))
    args = ap.parse_args()
    serial = module_serial(args.signer)
    certificate = certificate_text()
    for name in FILES:
        sign_file(os.path.join(EXAMPLES, name), args.signer, serial, certificate)


if __name__ == "__main__":
    main()
