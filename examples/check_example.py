#!/usr/bin/env python3
"""Consistency check for the example closings in this folder.

Usage:
    python3 examples/check_example.py [closing.json ...]

Without arguments it checks closing_example.json followed by
closing_example_day2.json, as one run in that order.

It does, on the JSON input, the reconciliation the converter does on its
output, with the same arithmetic:

* cash check: the closing's cash_amount against the sum of the closing's
  payment types of type "Bar", added in list order from 0, compared as
  double-precision numbers for exact equality;
* full check: the closing's full_amount against the sum of full_amount_incl_vat
  of the converted receipts of type "Beleg" (orders are not converted),
  added in list order from 0, exact equality;
* business-case cross-check: every amounts entry of every business case
  against the receipt totals (data.amounts_per_vat_id) of all converted
  "Beleg" receipts with the same Z number and VAT key, each amount taken at
  2 decimals as the CSV holds it, the sum rounded to cents.  The converter
  leaves out the very last business-case row of a run; this check does not.

Beyond that it checks that the figures of each closing agree with each other
(net + VAT = gross everywhere, net derived from gross by the VAT rate, lines
against receipt totals, payments against totals, business cases per type,
payment types and currencies against the receipts, item amounts and
sub-items against their line), that every head reference points to an
earlier receipt of the run (an unresolvable one stops the converter), and
that the signature module carries the certificate of tse_certificate.pem.

Exit status 0 when everything holds, 1 otherwise.
"""

import json
import os
import sys
from collections import defaultdict
from decimal import Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FILES = [
    os.path.join(HERE, "closing_example.json"),
    os.path.join(HERE, "closing_example_day2.json"),
]
# The converter's VAT keys: the current ones 1 to 8, the historic 11, 12, 13,
# 23, 33, 43 and the temporary 2020 rates 21, 22.
GROSS_FACTOR = {1: 1.19, 2: 1.07, 3: 1.107, 4: 1.055, 5: 1.0, 6: 1.0, 7: 1.0, 8: 1.0,
                11: 1.19, 12: 1.07, 21: 1.16, 22: 1.05, 13: 1.107, 23: 1.095, 33: 1.09, 43: 1.084}
HEAD_KEYS = ("type", "closing_cash_register", "id", "number",
             "timestamp_start", "timestamp_end", "user")

problems = []


def fail(where, message):
    problems.append(f"{where}: {message}")


def cents(value):
    """Exact cents of an amount given in the JSON (a number with at most 2 decimals)."""
    d = Decimal(repr(float(value))) * 100
    if d != d.to_integral_value():
        raise ValueError(f"amount {value!r} has more than 2 decimals")
    return int(d)


def as_csv(value):
    """The amount as it comes back from the German 2-decimal form."""
    return float(f"{float(value):.2f}")


def derive(key, gross):
    """Net and VAT of a minimal VAT entry, as the converter derives them."""
    net_raw = gross / GROSS_FACTOR[key]
    return round(net_raw, 2), round(gross - net_raw, 2)


def split(entry, where, summed=False):
    """(gross, net, vat) in cents of a full or minimal VAT entry; checks it on the way.

    A summed entry (a business case of the day) adds up rounded receipt
    figures, so its net need not be the net of its gross to the cent.
    """
    key = entry["id"]
    if key not in GROSS_FACTOR:
        fail(where, f"VAT key {key!r} is not a key the converter knows")
        return 0, 0, 0
    gross = entry["incl_vat"]
    if "excl_vat" in entry and "vat" in entry:
        net, vat = entry["excl_vat"], entry["vat"]
        expected_net = gross / GROSS_FACTOR[key]
        if not summed and abs(net - expected_net) > 0.005 + 1e-9:
            fail(where, f"net {net} does not belong to gross {gross} at VAT key {key}"
                        f" (expected about {expected_net:.4f})")
    else:
        net, vat = derive(key, gross)
        if round(net + vat, 2) != gross:
            fail(where, f"derived net {net} + VAT {vat} do not give gross {gross}")
    g, n, v = cents(gross), cents(net), cents(vat)
    if n + v != g:
        fail(where, f"net {net} + VAT {vat} != gross {gross}")
    return g, n, v


def add_split(totals, key, parts):
    old = totals.get(key, (0, 0, 0))
    totals[key] = tuple(a + b for a, b in zip(old, parts))


def same_totals(a, b):
    keys = set(a) | set(b)
    return all(a.get(k, (0, 0, 0)) == b.get(k, (0, 0, 0)) for k in keys)


def fmt(totals):
    return {k: tuple(f"{c / 100:.2f}" for c in v) for k, v in sorted(totals.items())}


def pem_body():
    path = os.path.join(HERE, "tse_certificate.pem")
    with open(path, encoding="ascii") as f:
        return "".join(line.strip() for line in f if not line.startswith("-----"))


def is_converted(tx):
    """Complete head, lines present, first line not an order."""
    head, data = tx.get("head", {}), tx.get("data", {})
    if not all(k in head for k in HEAD_KEYS) or "lines" not in data:
        return False
    return data["lines"][0]["business_case"].get("name") != "Bestellung"


def check_line(line, where, line_totals, case_totals):
    bcase = line["business_case"]
    gross_by_key = {}
    for entry in bcase.get("amounts_per_vat_id", []):
        parts = split(entry, f"{where}, business case")
        add_split(line_totals, entry["id"], parts)
        add_split(case_totals, (bcase["type"], entry["id"]), parts)
        gross_by_key[entry["id"]] = gross_by_key.get(entry["id"], 0) + parts[0]
    item = line.get("item")
    if item is None:
        return
    line_gross = sum(gross_by_key.values())
    listed = {}
    for kind in ("base_amounts_per_vat_id", "discounts_per_vat_id",
                 "extra_amounts_per_vat_id"):
        for entry in item.get(kind, []):
            g, _, _ = split(entry, f"{where}, {kind}")
            listed.setdefault(kind, 0)
            listed[kind] += g
    before_discount = cents(item["quantity"] * item["price_per_unit"])
    if listed:
        if sum(listed.values()) != line_gross:
            fail(where, "base + discounts + extras do not give the line's gross")
        base_and_extra = (listed.get("base_amounts_per_vat_id", 0)
                          + listed.get("extra_amounts_per_vat_id", 0))
        if base_and_extra != before_discount:
            fail(where, "quantity x price_per_unit is not base + extras")
    elif before_discount != line_gross:
        fail(where, "quantity x price_per_unit is not the line's gross")
    if "sub_items" in item:
        sub_by_key = {}
        for sub in item["sub_items"]:
            for entry in sub["amounts_per_vat_id"]:
                g, _, _ = split(entry, f"{where}, sub-item {sub['number']}")
                sub_by_key[entry["id"]] = sub_by_key.get(entry["id"], 0) + g
        if sub_by_key != gross_by_key:
            fail(where, "sub-items do not add up to the line per VAT key")


def check_closing(path, cpc, mapping, receipt_vat_rows, statement_rows):
    z_nr = cpc["number"]
    where0 = f"{os.path.basename(path)} Z {z_nr}"
    head = cpc["head"]
    register = head["company"]["location"]["cash_register"]
    payment = cpc["cash_statement"]["payment"]

    # cash check
    bar_sum = 0.0
    for ptype in payment["payment_types"]:
        if ptype["type"] == "Bar":
            bar_sum += float(ptype["amount"])
    if float(payment["cash_amount"]) != bar_sum:
        fail(where0, f"cash_amount {payment['cash_amount']} != sum of Bar payment types {bar_sum!r}")

    # signature module
    modules = {m["id"]: m for m in cpc["security"]["tse"]["modules"]}
    for module in modules.values():
        if module["certificate"] != pem_body():
            fail(where0, f"module {module['id']}: certificate is not the one in tse_certificate.pem")

    full_sum = 0.0
    statement_cases = {}      # (type, key) -> cents, from the receipts' lines
    pay_by_type_name = defaultdict(int)
    cash_by_currency = defaultdict(int)
    ids = [tx["head"]["id"] for tx in cpc["transactions"]]
    if head.get("first_id") != ids[0] or head.get("last_id") != ids[-1]:
        fail(where0, "first_id / last_id are not the first and last transaction id")

    for tx in cpc["transactions"]:
        th, data = tx["head"], tx["data"]
        where = f"{where0} receipt {th['id']}"
        if all(k in th for k in HEAD_KEYS):
            mapping[th["id"]] = th["number"]
        sec = tx.get("security", {}).get("tse")
        if sec is not None and sec["module_id"] not in modules:
            fail(where, f"signature module {sec['module_id']!r} is not in the closing")
        ref = th.get("references")
        if ref is not None and ref["id"] not in mapping:
            fail(where, f"head reference {ref['id']!r} points to no earlier receipt (the converter would stop)")
        for line in data.get("lines", []):
            for lref in line.get("references", [])[:1]:
                if lref["id"] not in mapping:
                    print(f"note: {where} line {line['id']}: reference {lref['id']!r} resolves only "
                          f"when its closing is converted first in the same run")

        totals = {}
        for entry in data.get("amounts_per_vat_id", []):
            if not all(k in entry for k in ("id", "incl_vat", "excl_vat", "vat")):
                fail(where, "receipt VAT totals need id, incl_vat, excl_vat and vat")
                continue
            add_split(totals, entry["id"], split(entry, f"{where}, totals"))
        line_totals, case_totals = {}, {}
        for line in data["lines"]:
            check_line(line, f"{where} line {line['id']}", line_totals, case_totals)
        if {k: v[0] for k, v in totals.items()} != {k: v[0] for k, v in line_totals.items()}:
            fail(where, f"lines {fmt(line_totals)} do not give the receipt totals {fmt(totals)}")
        full = cents(data.get("full_amount_incl_vat", 0.0))
        if sum(v[0] for v in totals.values()) != full:
            fail(where, "full_amount_incl_vat is not the sum of the VAT totals")
        if "payment_types" in data and sum(cents(p["amount"]) for p in data["payment_types"]) != full:
            fail(where, "payments do not add up to full_amount_incl_vat")

        if th["type"] != "Beleg" or not is_converted(tx):
            continue
        full_sum += float(data.get("full_amount_incl_vat", 0.0))
        for entry in data.get("amounts_per_vat_id", []):
            receipt_vat_rows.append((z_nr, entry["id"], as_csv(entry["incl_vat"])))
        for key, parts in case_totals.items():
            add_split(statement_cases, key, parts)
        for p in data.get("payment_types", []):
            pay_by_type_name[(p["type"], p.get("name", ""))] += cents(p["amount"])
            if p["type"] == "Bar":
                currency = p.get("currency_code", "EUR")
                cash_by_currency[currency] += cents(p["foreign_amount"] if currency != "EUR" else p["amount"])

    # full check
    if float(payment["full_amount"]) != full_sum:
        fail(where0, f"full_amount {payment['full_amount']} != sum of Beleg receipts {full_sum!r}")

    # business cases of the cash statement, per type and VAT key
    stated = {}
    for case in cpc["cash_statement"]["business_cases"]:
        for entry in case["amounts_per_vat_id"]:
            add_split(stated, (case["type"], entry["id"]), split(entry, f"{where0} business case {case['type']}", summed=True))
            statement_rows.append((z_nr, case["type"], entry["id"], as_csv(entry["incl_vat"])))
    if not same_totals(stated, statement_cases):
        fail(where0, f"business cases {fmt(stated)} != receipts' lines {fmt(statement_cases)}")
    if sum(v[0] for v in stated.values()) != cents(payment["full_amount"]):
        fail(where0, "business cases do not add up to full_amount")

    # payment types and currencies of the cash statement
    listed = defaultdict(int)
    for p in payment["payment_types"]:
        listed[(p["type"], p.get("name", ""))] += cents(p["amount"])
    if dict(listed) != dict(pay_by_type_name):
        fail(where0, f"payment types {dict(listed)} != receipts' payments {dict(pay_by_type_name)}")
    if sum(listed.values()) != cents(payment["full_amount"]):
        fail(where0, "payment types do not add up to full_amount")
    currencies = {c["currency_code"]: cents(c["amount"]) for c in payment.get("cash_amounts_by_currency", [])}
    if currencies != dict(cash_by_currency):
        fail(where0, f"cash by currency {currencies} != receipts' cash payments {dict(cash_by_currency)}")

    # VAT keys used must be defined
    defined = {v["id"] for v in register["vat_definitions"]}
    used = {key for (_, key) in stated}
    if not used <= defined:
        fail(where0, f"VAT keys {sorted(used - defined)} are used but not defined")


def main(paths):
    mapping = {}
    receipt_vat_rows, statement_rows = [], []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            cpc = json.load(f)["cash_point_closing"]
        check_closing(path, cpc, mapping, receipt_vat_rows, statement_rows)

    # business-case cross-check over the whole run
    for z_nr, gv_type, key, stated in statement_rows:
        total = 0.0
        for row_z, row_key, gross in receipt_vat_rows:
            if row_z == z_nr and row_key == key:
                total += gross
        if round(total, 2) != round(stated, 2):
            fail(f"Z {z_nr}", f"business case {gv_type}, VAT key {key}: {stated:.2f} against "
                              f"receipts {round(total, 2):.2f} of that Z number and key")
        else:
            print(f"Z {z_nr}, VAT key {key}, {gv_type}: {stated:.2f} matches the receipts")

    for p in problems:
        print("FAIL:", p)
    if problems:
        return 1
    print("all checks passed for:", ", ".join(os.path.basename(p) for p in paths))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or DEFAULT_FILES))
