#!/usr/bin/env python3
"""Writes one synthetic daily closing (a cash_point_closing document) for
parser and converter benchmarks.

    python3 bench/gen_closing.py --receipts N --seed S --out FILE
    python3 bench/gen_closing.py --receipts N --seed S --days D --out DIR

With --days, DIR receives D closings of N receipts each (day_001.json, ...),
the closing of day k drawn with seed S + k - 1, so a run over many small
files can be set beside one over a single large file of the same size.

The same seed always gives the same bytes (with the same Python release), so a
benchmark figure can be reproduced. Receipts are rendered and written one at a
time; only running totals and a short window of recent receipts (for
references and cancellations) stay in memory, so N is bounded by the disk and
not by RAM. Standard library only, and the test module's signer
tools/tse_signer/tse_sign (built with the project, --signer), which gives
every receipt a real signature (see the certificate below).

Money is kept in integer cents throughout and only turned into JSON numbers
when a value is written. The cash statement depends on every receipt, yet it
sits before the transactions in the document, so the generator leaves a
blank-padded slot for it, writes the receipts, and then fills the slot in
place (blanks between tokens are valid JSON). The statement agrees with the
receipts the way the converter's reconciliation compares them:

* cash_amount is the single "Bar" payment type of the statement and the sum
  of the "Bar" payments of all receipts of type "Beleg";
* full_amount is the sum of the gross totals of the "Beleg" receipts;
* every VAT key belongs to exactly one business case, whose amount for that
  key is the sum of the "Beleg" receipts' VAT totals for the key (a plain
  shape that every way of comparing business cases with receipts accepts).

The full total is reconciled by adding the receipts' gross totals as doubles
in file order and testing the sum for exact equality with the stated total.
Cent amounts are not exact in binary, so such a sum drifts away from the cent
total by some units in the last place over a long day, and the equality would
fail. The generator runs the same double sum along and draws a receipt's
lines again (up to eight times) when the running sum would no longer equal
the running cent total as a double; the last receipt is drawn until it lands
exactly. The amounts themselves stay ordinary cent prices.
"""

import argparse
import bisect
import json
import math
import os
import random
import subprocess
import sys
from collections import deque
from datetime import date, timedelta

# The certificate of the examples' invented signature module (P-256 key, DER,
# Base64 without line breaks, examples/tse_certificate.pem). Longer than 1000
# characters, so it is split over both certificate columns. Every receipt is
# signed with that test module's private key
# (examples/test_tse_private_key_ONLY_FOR_EXAMPLES.pem) by tools/tse_signer's
# tse_sign, which derives each nonce from key and message: the same seed
# still gives the same bytes.
CERT_B64 = (
    "MIIEsTCCBFegAwIBAgIFXzocAEIwCgYIKoZIzj0EAwIwgeYxCzAJBgNVBAYTAkRFMRswGQYD"
    "VQQIDBJCYWRlbi1Xw7xydHRlbWJlcmcxEzARBgNVBAcMClJhZG9sZnplbGwxKzApBgNVBAoM"
    "Ikthc3NlbndlcmsgU2ljaGVyaGVpdHN0ZWNobmlrIEdtYkgxNjA0BgNVBAsMLVRlY2huaXNj"
    "aGUgU2ljaGVyaGVpdHNlaW5yaWNodHVuZyAoVGVzdG1vZHVsKTEaMBgGA1UEBRMRS1dTLVRT"
    "RS0wMDQyLTExODcxJDAiBgNVBAMMG0tXUyBUU0UgVGVzdG1vZHVsIDAwNDItMTE4NzAeFw0y"
    "NDAzMDEwMDAwMDBaFw0zMTAyMjgyMzU5NTlaMIHmMQswCQYDVQQGEwJERTEbMBkGA1UECAwS"
    "QmFkZW4tV8O8cnR0ZW1iZXJnMRMwEQYDVQQHDApSYWRvbGZ6ZWxsMSswKQYDVQQKDCJLYXNz"
    "ZW53ZXJrIFNpY2hlcmhlaXRzdGVjaG5payBHbWJIMTYwNAYDVQQLDC1UZWNobmlzY2hlIFNp"
    "Y2hlcmhlaXRzZWlucmljaHR1bmcgKFRlc3Rtb2R1bCkxGjAYBgNVBAUTEUtXUy1UU0UtMDA0"
    "Mi0xMTg3MSQwIgYDVQQDDBtLV1MgVFNFIFRlc3Rtb2R1bCAwMDQyLTExODcwWTATBgcqhkjO"
    "PQIBBggqhkjOPQMBBwNCAARTn369dD4SJHe8VCZUpkhqwewvylGNvlCNw1yr6tTmffISTyUh"
    "G1nkFG+/Ak7roxBpYEU8gLTMOph5HBMpTYVgo4IB7jCCAeowDAYDVR0TAQH/BAIwADAOBgNV"
    "HQ8BAf8EBAMCB4AwHQYDVR0OBBYEFKyyzdTQM99y4n1l3fDpK+4gi+FSMB8GA1UdIwQYMBaA"
    "FKyyzdTQM99y4n1l3fDpK+4gi+FSMGcGA1UdIARgMF4wXAYLKwYBBAGGjR8RAgEwTTBLBggr"
    "BgEFBQcCARY/aHR0cDovL3BraS5rYXNzZW53ZXJrLXNpY2hlcmhlaXQuaW52YWxpZC9jcHMv"
    "dHNlLXRlc3Rtb2R1bGUucGRmMFIGA1UdHwRLMEkwR6BFoEOGQWh0dHA6Ly9wa2kua2Fzc2Vu"
    "d2Vyay1zaWNoZXJoZWl0LmludmFsaWQvY3JsL3RzZS10ZXN0LWNhLTIwMjQuY3JsMIGWBggr"
    "BgEFBQcBAQSBiTCBhjBMBggrBgEFBQcwAoZAaHR0cDovL3BraS5rYXNzZW53ZXJrLXNpY2hl"
    "cmhlaXQuaW52YWxpZC9jYS90c2UtdGVzdC1jYS0yMDI0LmNydDA2BggrBgEFBQcwAYYqaHR0"
    "cDovL29jc3Aua2Fzc2Vud2Vyay1zaWNoZXJoZWl0LmludmFsaWQvMDQGA1UdEQQtMCuBKXRz"
    "ZS1zdXBwb3J0QGthc3Nlbndlcmstc2ljaGVyaGVpdC5pbnZhbGlkMAoGCCqGSM49BAMCA0gA"
    "MEUCIGMk65th9KBaSLfHIoIPsp2cb/f9sUmExkFRpQnjihM8AiEA51ULgeIbr4puYTPpfDiC"
    "fG19h6RnKmlJ4dd34GvspCQ="
)
SIGNATURE_ALGORITHM = "ecdsa-plain-SHA256"
LOG_TIME_FORMAT = "utcTime"
REGISTER_SERIAL = "KN240-2203-01457"  # the client id the module signs

TAXONOMY_VERSION = "2.3"
REGISTER_ID = "NL-HUS-K01"
SLAVE_IDS = ("NL-HUS-K02", "NL-HUS-K03")
MODULE_ID = 1
# Room reserved for the cash statement; it needs about one kilobyte.
STATEMENT_SLOT = 16384

# VAT key -> rate in per mille of the net amount.
VAT_RATE_PERMILLE = {1: 190, 2: 70, 3: 107, 4: 55, 5: 0, 6: 0, 7: 0}
VAT_DEFINITIONS = [
    {"id": 1, "percentage": 19.0, "description": "Regelsteuersatz 19,0%"},
    {"id": 2, "percentage": 7.0, "description": "Ermäßigter Steuersatz 7,0%"},
    {"id": 3, "percentage": 10.7, "description": "Durchschnittsatz 10,7%"},
    {"id": 4, "percentage": 5.5, "description": "Durchschnittsatz 5,5%"},
    {"id": 5, "percentage": 0.0, "description": "Nicht steuerbar"},
    {"id": 6, "percentage": 0.0, "description": "Umsatzsteuerfrei"},
    {"id": 7, "percentage": 0.0, "description": "Umsatzsteuer 0%"},
]
# Each VAT key used by the shop belongs to one business case only.
CASE_OF_KEY = {1: "Umsatz", 2: "Umsatz", 5: "Pfand"}
CASE_ORDER = ("Umsatz", "Pfand")

USERS = (
    ("B01", "Hanna Ketelsen"),
    ("B02", "Ole Brodersen"),
    ("B03", "Merle Thiessen"),
    ("B04", "Jannik Paulsen"),
    ("B05", "Swantje Lüders"),
    ("B06", "Fiete Hansen"),
)
CARD_NAMES = ("EC-Karte", "Kreditkarte", "Kontaktlos")


def ean13(body12):
    s = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(body12))
    return body12 + str((10 - s % 10) % 10)


class Article:
    __slots__ = ("number", "text", "group_id", "group_name", "price", "key",
                 "measure", "deposit", "menu", "gtin", "case")

    def __init__(self, number, text, group_id, group_name, price, key,
                 measure="Stück", deposit=None, menu=None, packaged=False):
        self.number = number
        self.text = text
        self.group_id = group_id
        self.group_name = group_name
        self.price = price            # cents per unit (per kg for "kg")
        self.key = key
        self.measure = measure
        self.deposit = deposit        # number of the deposit article, if any
        self.menu = menu              # components: (number, name, gid, gname, cents, key)
        self.gtin = ean13("42" + "7" + number.rjust(9, "0")) if packaged else None
        self.case = CASE_OF_KEY[key]


DEPOSITS = {
    "90008": Article("90008", "Pfand Mehrweg Glas", "WG90", "Pfand", 8, 5),
    "90025": Article("90025", "Pfand Einweg", "WG90", "Pfand", 25, 5),
}

# (article, relative weight of being picked)
CATALOG = [
    (Article("10011", "Roggenmischbrot 750 g", "WG10", "Brot", 389, 2), 6),
    (Article("10012", "Dinkelvollkornbrot 500 g", "WG10", "Brot", 429, 2), 4),
    (Article("10013", "Kürbiskernbrötchen", "WG11", "Brötchen", 85, 2), 10),
    (Article("10014", "Laugenbrezel", "WG11", "Brötchen", 95, 2), 10),
    (Article("10015", "Weizenbrötchen", "WG11", "Brötchen", 45, 2), 14),
    (Article("10016", "Croissant Butter", "WG12", "Feingebäck", 145, 2), 8),
    (Article("10017", "Franzbrötchen", "WG12", "Feingebäck", 185, 2), 6),
    (Article("10018", "Apfeltasche", "WG12", "Feingebäck", 210, 2), 4),
    (Article("10019", "Käsekuchen, Stück", "WG13", "Kuchen", 320, 2), 4),
    (Article("10020", "Bienenstich, Stück", "WG13", "Kuchen", 295, 2), 3),
    (Article("20011", "Kaffee Crema", "WG20", "Heißgetränke", 290, 1), 12),
    (Article("20012", "Cappuccino groß", "WG20", "Heißgetränke", 390, 1), 8),
    (Article("20013", "Latte Macchiato", "WG20", "Heißgetränke", 410, 1), 6),
    (Article("20014", "Heiße Schokolade", "WG20", "Heißgetränke", 350, 1), 3),
    (Article("20015", "Tee \"Ostfriesische Mischung\"", "WG20", "Heißgetränke", 240, 1), 3),
    (Article("30011", "Mineralwasser still 0,5 l", "WG30", "Kaltgetränke", 189, 1,
             deposit="90025", packaged=True), 5),
    (Article("30012", "Apfelschorle 0,5 l", "WG30", "Kaltgetränke", 229, 1,
             deposit="90025", packaged=True), 4),
    (Article("30013", "Fassbrause Zitrone 0,33 l", "WG30", "Kaltgetränke", 249, 1,
             deposit="90008", packaged=True), 3),
    (Article("30014", "Orangensaft frisch 0,2 l", "WG31", "Säfte", 320, 1), 3),
    (Article("40011", "Belegtes Brötchen Käse", "WG40", "Snacks", 350, 2), 5),
    (Article("40012", "Belegtes Brötchen Schinken", "WG40", "Snacks", 380, 2), 4),
    (Article("40013", "Laugenstange mit Butter", "WG40", "Snacks", 260, 2), 4),
    (Article("40014", "Quiche Lauch-Speck", "WG40", "Snacks", 480, 2), 2),
    (Article("50011", "Bergkäse am Stück", "WG50", "Käsetheke", 2890, 2, measure="kg"), 2),
    (Article("50012", "Butterkekse lose", "WG51", "Lose Ware", 1290, 2, measure="kg"), 1),
    (Article("50013", "Studentenfutter lose", "WG51", "Lose Ware", 1690, 2, measure="kg"), 1),
    (Article("60011", "Kaffeebohnen Hausröstung 500 g", "WG60", "Kaffee zum Mitnehmen",
             1190, 2, packaged=True), 1),
    (Article("60012", "Thermobecher Leuchtturm", "WG61", "Non-Food", 1490, 1,
             packaged=True), 1),
    (Article("60013", "Postkarte Hafen; Motiv 3", "WG61", "Non-Food", 150, 1,
             packaged=True), 1),
    (Article("70011", "Frühstück Nordlicht", "WG70", "Menüs", 890, 1, menu=(
        ("20011", "Kaffee Crema", "WG20", "Heißgetränke", 290, 1),
        ("10016", "Croissant Butter", "WG12", "Feingebäck", 145, 2),
        ("30014", "Orangensaft frisch 0,2 l", "WG31", "Säfte", 320, 1),
        ("80011", "Konfitüre Portion", "WG80", "Beilagen", 60, 2),
    )), 2),
    (Article("70012", "Mittagsteller Quiche", "WG70", "Menüs", 790, 2, menu=(
        ("40014", "Quiche Lauch-Speck", "WG40", "Snacks", 480, 2),
        ("80012", "Beilagensalat", "WG80", "Beilagen", 250, 2),
        ("30015", "Tafelwasser 0,25 l", "WG30", "Kaltgetränke", 150, 1),
    )), 1),
]
ARTICLES = [a for a, _ in CATALOG]
_acc = 0
CUM_WEIGHTS = []
for _a, _w in CATALOG:
    _acc += _w
    CUM_WEIGHTS.append(_acc)
TOTAL_WEIGHT = _acc


def split_vat(gross, key):
    """Net and VAT of a gross amount in cents; net rounded half to even."""
    rate = VAT_RATE_PERMILLE[key]
    if rate == 0:
        return gross, 0
    sign = -1 if gross < 0 else 1
    q, r = divmod(abs(gross) * 1000, 1000 + rate)
    if 2 * r > 1000 + rate or (2 * r == 1000 + rate and q & 1):
        q += 1
    net = sign * q
    return net, gross - net


def drift_ulps(s, cents):
    """(s - cents/100) exactly, in units of the last place of cents/100."""
    p, q = s.as_integer_ratio()
    num = 100 * p - cents * q
    if num == 0:
        return 0.0
    return num / (100 * q) / math.ulp(max(abs(cents / 100), 1.0))


def cents_text(cents):
    sign = "-" if cents < 0 else ""
    a = abs(cents)
    return "%s%d.%02d" % (sign, a // 100, a % 100)


# Amounts are written as cents / 100: the correctly rounded double prints back
# as its two-decimal text (3.9 for 390 cents), so no digit is invented.
def full_entry(key, cents):
    net, vat = split_vat(cents, key)
    return {"id": key, "incl_vat": cents / 100, "excl_vat": net / 100, "vat": vat / 100}


class Line:
    """One planned receipt line; amounts in cents per VAT key."""
    __slots__ = ("art", "qty", "base", "disc", "storno", "minimal", "ref",
                 "voucher", "factor", "measure")

    def negated(self):
        n = Line()
        n.art = self.art
        n.qty = -self.qty
        n.base = [(k, -c) for k, c in self.base]
        n.disc = [(k, -c) for k, c in self.disc]
        n.storno = self.storno
        n.minimal = self.minimal
        n.ref = None
        n.voucher = None
        n.factor = self.factor
        n.measure = self.measure
        return n

    def gross_by_key(self):
        if not self.disc:
            return self.base
        d = dict(self.base)
        for k, c in self.disc:
            d[k] = d.get(k, 0) + c
        return list(d.items())


class Generator:
    def __init__(self, n, seed):
        self.n = n
        self.rng = random.Random(seed)
        self.seed = seed
        self.day = date(2023, 1, 2) + timedelta(days=seed % 80)  # stays in winter time
        self.day_text = self.day.isoformat()
        self.z_nr = 1 + seed % 5000
        self.first_id = 1_000_000 + (seed % 97) * 10_000_000
        self.first_number = 1 + (seed % 13) * 100_000
        self.first_tse_tx = 500_000 + seed % 100_000
        self.first_sig = 2 * self.first_tse_tx + 17
        self.gap = max(1, 57_600_000 // n)   # spread over 06:00 .. 22:00
        self.pending_orders = deque()        # (id) of open orders
        self.recent_sales = deque(maxlen=64)  # (id, lines) that can be cancelled
        # statement totals, "Beleg" receipts only
        self.full = 0
        self.cash = 0
        self.card = {name: 0 for name in CARD_NAMES}
        self.vat_sums = {}                   # key -> [gross, net, vat]
        self.double_sum = 0.0                # what the reconciliation will add up
        self.steer_misses = 0
        self.encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode

    # ---- time -----------------------------------------------------------
    def _clock(self, ms):
        h, rest = divmod(ms, 3_600_000)
        m, rest = divmod(rest, 60_000)
        s, frac = divmod(rest, 1000)
        return h, m, s, frac

    def local_ts(self, ms):
        h, m, s, f = self._clock(ms)
        return "%sT%02d:%02d:%02d.%03d+01:00" % (self.day_text, h, m, s, f)

    def utc_ts(self, ms):
        h, m, s, f = self._clock(ms - 3_600_000)
        return "%sT%02d:%02d:%02d.%03dZ" % (self.day_text, h, m, s, f)

    # ---- planning -------------------------------------------------------
    def pick_article(self):
        r = self.rng.random() * TOTAL_WEIGHT
        return ARTICLES[bisect.bisect_right(CUM_WEIGHTS, r)]

    def plan_line(self, art):
        rng = self.rng
        ln = Line()
        ln.art = art
        ln.storno = False
        ln.minimal = rng.random() < 0.12
        ln.ref = None
        ln.voucher = None
        ln.factor = None
        ln.disc = []
        ln.measure = art.measure if (art.measure != "Stück" or rng.random() < 0.7) else None
        if art.measure == "kg":
            grams = rng.randrange(120, 650)
            ln.qty = grams / 1000
            ln.base = [(art.key, (art.price * grams + 500) // 1000)]
            return ln
        r = rng.random()
        pieces = 1 if r < 0.72 else (2 if r < 0.9 else rng.randrange(3, 7))
        ln.qty = pieces
        if rng.random() < 0.03:
            ln.factor = 1.0
        if art.menu:
            # A menu is one price split over its components' VAT keys.
            total = sum(c[4] for c in art.menu)
            k1 = sum(c[4] for c in art.menu if c[5] == 1)
            gross = art.price * pieces
            g1 = (gross * k1 + total // 2) // total
            ln.base = [(k, c) for k, c in ((1, g1), (2, gross - g1)) if c]
            return ln
        gross = art.price * pieces
        ln.base = [(art.key, gross)]
        if art.case == "Umsatz" and rng.random() < 0.07:
            pct = rng.choice((10, 20, 30, 50))
            ln.disc = [(art.key, -((gross * pct + 50) // 100))]
        return ln

    def plan_lines(self, ref_pool):
        # A receipt carries one or two VAT keys; a deposit next to goods of
        # both rates would make three, so such a basket is drawn again.
        while True:
            lines = self._plan_lines(ref_pool)
            keys = set()
            for ln in lines:
                keys.update(k for k, _ in ln.base)
            if len(keys) <= 2:
                return lines

    def _plan_lines(self, ref_pool):
        rng = self.rng
        r = rng.random()
        want = 1 if r < 0.30 else 2 if r < 0.58 else 3 if r < 0.78 else 4 if r < 0.91 else 5
        lines = []
        while len(lines) < want:
            room = want - len(lines)
            art = self.pick_article()
            if art.deposit and room < 2:
                continue
            ln = self.plan_line(art)
            if ref_pool and rng.random() < 0.005:
                ln.ref = self.line_reference(ref_pool)
            if rng.random() < 0.004:
                ln.voucher = "GS-%06d" % rng.randrange(1_000_000)
            lines.append(ln)
            if art.deposit:
                dep = self.plan_line(DEPOSITS[art.deposit])
                dep.qty = ln.qty
                dep.base = [(5, DEPOSITS[art.deposit].price * ln.qty)]
                lines.append(dep)
            elif room >= 2 and rng.random() < 0.02:
                # typed in, then cancelled at once
                cancel = ln.negated()
                cancel.storno = True
                lines.append(cancel)
        return lines

    def line_reference(self, ref_pool):
        rng = self.rng
        if rng.random() < 0.1:
            return {"type": "ExterneRechnung", "name": "Sammelrechnung Catering",
                    "date": self.day_text, "id": "RE-%s-%04d" % (self.day.year, rng.randrange(10_000))}
        ref_id = ref_pool[rng.randrange(len(ref_pool))][0]
        ref = {"type": "Transaktion", "id": ref_id}
        if rng.random() < 0.5:
            ref["date"] = self.day_text
            ref["cash_register_id"] = REGISTER_ID
            ref["cash_point_closing"] = self.z_nr
        return ref

    @staticmethod
    def totals(lines):
        by_key = {}
        for ln in lines:
            for k, c in ln.gross_by_key():
                by_key[k] = by_key.get(k, 0) + c
        return by_key

    def plan_payments(self, gross):
        rng = self.rng
        if gross <= 0:
            return [("Bar", "Bargeld", gross)]
        r = rng.random()
        if r < 0.58:
            return [("Bar", "Bargeld", gross)]
        if r < 0.94 or gross < 300:
            return [("Unbar", rng.choice(CARD_NAMES), gross)]
        cash_part = 100 * rng.randrange(1, gross // 100)
        return [("Bar", "Bargeld", cash_part), ("Unbar", "EC-Karte", gross - cash_part)]

    # ---- rendering ------------------------------------------------------
    def render_line(self, lid, ln, order):
        rng = self.rng
        art = ln.art
        gross = ln.gross_by_key()
        if ln.minimal:
            vat_entries = [{"id": k, "incl_vat": c / 100} for k, c in gross]
        else:
            vat_entries = [full_entry(k, c) for k, c in gross]
        bc = {"type": art.case}
        if order:
            bc["name"] = "Bestellung"
        bc["amounts_per_vat_id"] = vat_entries
        item = {"number": art.number}
        if art.gtin:
            item["gtin"] = art.gtin
        item["quantity"] = ln.qty
        if ln.factor is not None:
            item["quantity_factor"] = ln.factor
        if ln.measure is not None:
            item["quantity_measure"] = ln.measure
        item["group_id"] = art.group_id
        item["group_name"] = art.group_name
        item["price_per_unit"] = art.price / 100
        item["base_amounts_per_vat_id"] = [full_entry(k, c) for k, c in ln.base]
        if ln.disc:
            item["discounts_per_vat_id"] = [full_entry(k, c) for k, c in ln.disc]
        if art.menu:
            subs = []
            for num, name, gid, gname, cents, key in art.menu:
                amount = cents * ln.qty
                entry = ({"id": key, "incl_vat": amount / 100} if rng.random() < 0.3
                         else full_entry(key, amount))
                subs.append({"number": num, "name": name, "quantity": ln.qty,
                             "group_id": gid, "group_name": gname,
                             "amounts_per_vat_id": [entry]})
            item["sub_items"] = subs
        line = {"business_case": bc, "id": lid, "text": art.text, "storno": ln.storno}
        if ln.voucher:
            line["voucher_id"] = ln.voucher
        if ln.ref:
            line["references"] = [ln.ref]
        line["item"] = item
        return line

    def signature(self, process_type, process_data, tse_no, counter, log_time):
        # Drawn as before, so the rest of the day stays what it was.
        self.rng.getrandbits(768)
        return SIGNER.sign([REGISTER_SERIAL, process_type, process_data, str(tse_no), str(counter), log_time,
                            LOG_TIME_FORMAT, SIGNATURE_ALGORITHM, SIGNER.serial])

    def process_data(self, kind, by_key, payments):
        if kind == "AVBestellung":
            return "Bestellung-V1", ""
        amounts = "_".join(cents_text(by_key.get(k, 0)) for k in (1, 2, 3, 4, 5))
        pays = "_".join("%s:%s" % (cents_text(c), t) for t, _, c in payments)
        return "Kassenbeleg-V1", "%s^%s^%s" % ("AVTraining" if kind == "AVTraining" else "Beleg",
                                              amounts, pays)

    def render_receipt(self, i, kind, storno, lines, by_key, payments, head_ref):
        rng = self.rng
        tid = str(self.first_id + i)
        start = 6 * 3_600_000 + i * self.gap + rng.randrange(self.gap)
        end = start + rng.randrange(4_000, 180_000)
        user = USERS[rng.randrange(len(USERS))]
        head = {"type": kind}
        if rng.random() < 0.3:
            head["name"] = "Kassenbeleg" if kind == "Beleg" else kind
        head["storno"] = storno
        head["number"] = self.first_number + i
        head["timestamp_start"] = self.local_ts(start)
        head["timestamp_end"] = self.local_ts(end)
        head["id"] = tid
        head["user"] = {"id": user[0], "name": user[1]}
        ccr = {"id": REGISTER_ID}
        if rng.random() < 0.3:
            ccr["slave_id"] = SLAVE_IDS[rng.randrange(2)]
        head["closing_cash_register"] = ccr
        r = rng.random()
        if r < 0.1:
            head["in_house"] = False
        elif r < 0.6:
            head["in_house"] = True
        if rng.random() < 0.05:
            head["allocation_groups"] = [rng.choice(("Café", "Theke", "Außer Haus"))]
        if head_ref is not None:
            head["references"] = head_ref

        gross = sum(by_key.values())
        data = {"full_amount_incl_vat": gross / 100}
        pay_json = []
        for t, name, c in payments:
            p = {"type": t, "name": name}
            if rng.random() < 0.2:
                p["currency_code"] = "EUR"
            p["amount"] = c / 100
            pay_json.append(p)
        data["payment_types"] = pay_json
        data["amounts_per_vat_id"] = [full_entry(k, by_key[k]) for k in sorted(by_key)]
        if rng.random() < 0.01:
            data["notes"] = rng.choice(("Tisch 4", "Vorbestellung abgeholt", "Kunde zahlt passend"))
        order = kind == "AVBestellung"
        data["lines"] = [self.render_line(n + 1, ln, order and n == 0) for n, ln in enumerate(lines)]

        tse_no = self.first_tse_tx + i
        sig = self.first_sig + 2 * i
        ptype, pdata = self.process_data(kind, by_key, payments)
        finish = {"log_time": self.utc_ts(end), "process_type": ptype, "signature_counter": sig + 1,
                  "signature": self.signature(ptype, pdata, tse_no, sig + 1, self.utc_ts(end))}
        if pdata:
            finish["process_data"] = pdata
        security = {"tse": {
            "module_id": MODULE_ID,
            "transaction_number": tse_no,
            "start_transaction": {"log_time": self.utc_ts(start), "signature_counter": sig},
            "finish_transaction": finish,
        }}
        return self.encode({"head": head, "data": data, "security": security})

    # ---- one receipt ----------------------------------------------------
    def receipt(self, i):
        rng = self.rng
        last = i == self.n - 1
        r = rng.random()
        if last:
            kind, storno = "Beleg", False
        elif r < 0.015:
            kind, storno = "AVBestellung", False
        elif r < 0.018:
            kind, storno = "AVTraining", False
        elif r < 0.022 and self.recent_sales:
            kind, storno = "Beleg", True
        else:
            kind, storno = "Beleg", False

        head_ref = None
        ref_pool = self.recent_sales
        if storno:
            victim = self.recent_sales.pop()
            lines = [ln.negated() for ln in victim[1]]
            head_ref = {"type": "Transaktion", "name": "Belegstorno", "id": victim[0],
                        "date": self.day_text, "cash_register_id": REGISTER_ID,
                        "cash_point_closing": self.z_nr}
            by_key = self.totals(lines)
        else:
            if kind == "Beleg" and self.pending_orders and rng.random() < 0.6:
                head_ref = {"type": "Transaktion", "id": self.pending_orders.popleft()}
            if kind == "Beleg":
                lines, by_key = self.steer(last, ref_pool)
            else:
                lines = self.plan_lines(ref_pool)
                by_key = self.totals(lines)

        gross = sum(by_key.values())
        payments = [] if kind == "AVBestellung" else self.plan_payments(gross)
        text = self.render_receipt(i, kind, storno, lines, by_key, payments, head_ref)

        tid = str(self.first_id + i)
        if kind == "Beleg":
            self.book(gross, by_key, payments)
            if not storno:
                self.recent_sales.append((tid, lines))
        elif kind == "AVBestellung":
            self.pending_orders.append(tid)
            if len(self.pending_orders) > 32:
                self.pending_orders.popleft()
        return text

    def steer(self, last, ref_pool):
        """Lines of a "Beleg" whose gross keeps the double sum on the cent total."""
        best = None
        tries = 4000 if last else 8
        for _ in range(tries):
            lines = self.plan_lines(ref_pool)
            by_key = self.totals(lines)
            g = sum(by_key.values())
            total = self.full + g
            s = self.double_sum + g / 100
            if s == total / 100:
                # The comparison the reconciliation makes holds; prefer a sum
                # close to the exact cents too, so later receipts can hold it.
                err = abs(drift_ulps(s, total))
                if last or err <= 0.25:
                    return lines, by_key
                err -= 1.0      # any exact hit beats every miss
            else:
                err = abs(drift_ulps(s, total))
            if best is None or err < best[0]:
                best = (err, lines, by_key)
        if last:
            self.steer_misses += 1
        return best[1], best[2]

    def book(self, gross, by_key, payments):
        self.full += gross
        self.double_sum += gross / 100
        for t, name, c in payments:
            if t == "Bar":
                self.cash += c
            else:
                self.card[name] += c
        for k, c in by_key.items():
            net, vat = split_vat(c, k)
            s = self.vat_sums.setdefault(k, [0, 0, 0])
            s[0] += c
            s[1] += net
            s[2] += vat

    # ---- closing level --------------------------------------------------
    def head(self):
        created = "%sT22:41:07+01:00" % self.day_text
        return {
            "export_creation_date": created,
            "creation_date": created,
            "business_date": self.day_text,
            "first_id": str(self.first_id),
            "last_id": str(self.first_id + self.n - 1),
            "company": {
                "name": "Backstube Nordlicht GmbH",
                "address": {"street": "Deichstraße 14", "postal_code": "25813",
                            "city": "Husum", "country_code": "DEU"},
                "tax_number": "1529304718",
                "vat_id_number": "DE298715364",
                "location": {
                    "name": "Filiale Binnenhafen",
                    "address": {"street": "Am Binnenhafen 3", "postal_code": "25813",
                                "city": "Husum", "country_code": "DEU"},
                    "vat_id_number": "",
                    "cash_register": {
                        "id": REGISTER_ID,
                        "brand": "Kassenwerk Nordlicht",
                        "model": "KN-240 Theke",
                        "serial_number": REGISTER_SERIAL,
                        "software": {"brand": "Kassenwerk Nordlicht", "version": "4.12.3"},
                        "base_currency_code": "EUR",
                        "processing_flags": {"UmsatzsteuerNichtErmittelbar": False},
                        "vat_definitions": VAT_DEFINITIONS,
                        "slaves": [
                            {"slave_id": SLAVE_IDS[0], "brand": "Kassenwerk Nordlicht",
                             "model": "KN-60 Mobil", "serial_number": "KN60-2111-00311",
                             "software": {"brand": "Kassenwerk Nordlicht", "version": "4.12.1"}},
                            {"slave_id": SLAVE_IDS[1], "brand": "Tablet-Kasse Ost",
                             "model": "TK 10", "serial_number": "TK10-88213",
                             "software": {"brand": "Kassenwerk Nordlicht", "version": "4.11.0"}},
                        ],
                        "purchaser_agencies": [
                            {"id": 1, "name": "Paketannahme Westküste",
                             "address": {"street": "Süderstraße 22", "postal_code": "25813",
                                         "city": "Husum", "country_code": "DEU"},
                             "tax_number": "1529311204", "vat_id_number": "DE311650982"},
                        ],
                    },
                },
            },
        }

    def security(self):
        return {"tse": {
            "modules": [{
                "id": MODULE_ID,
                "serial_number": SIGNER.serial,
                "signature_algorithm": SIGNATURE_ALGORITHM,
                "log_time_format": LOG_TIME_FORMAT,
                "certificate": CERT_B64,
            }],
            "process_data_encoding": "UTF-8",
        }}

    def cash_statement(self):
        cases = []
        for case in CASE_ORDER:
            entries = [{"id": k, "incl_vat": s[0] / 100, "excl_vat": s[1] / 100, "vat": s[2] / 100}
                       for k, s in sorted(self.vat_sums.items()) if CASE_OF_KEY[k] == case]
            if entries:
                cases.append({"type": case, "name": case, "amounts_per_vat_id": entries})
        payment_types = [{"type": "Bar", "name": "Bargeld", "currency_code": "EUR",
                          "amount": self.cash / 100}]
        for name in CARD_NAMES:
            if self.card[name]:
                payment_types.append({"type": "Unbar", "name": name, "currency_code": "EUR",
                                      "amount": self.card[name] / 100})
        return {
            "business_cases": cases,
            "payment": {
                "full_amount": self.full / 100,
                "cash_amount": self.cash / 100,
                "cash_amounts_by_currency": [{"currency_code": "EUR", "amount": self.cash / 100}],
                "payment_types": payment_types,
            },
        }

    # ---- the document ---------------------------------------------------
    def write(self, path):
        enc = self.encode
        tmp = path + ".part"
        with open(tmp, "wb", buffering=1 << 20) as f:
            f.write(('{"cash_point_closing":{"number":%d,"taxonomy_version":%s,\n"head":%s,\n"security":%s,\n"cash_statement":'
                     % (self.z_nr, enc(TAXONOMY_VERSION), enc(self.head()), enc(self.security()))
                     ).encode("utf-8"))
            slot = f.tell()
            f.write(b" " * STATEMENT_SLOT)
            f.write(b',\n"transactions":[\n')
            for i in range(self.n):
                if i:
                    f.write(b",\n")
                f.write(self.receipt(i).encode("utf-8"))
            f.write(b"\n]}}\n")
            statement = enc(self.cash_statement()).encode("utf-8")
            if len(statement) > STATEMENT_SLOT:
                raise SystemExit("cash statement larger than its reserved slot")
            f.seek(slot)
            f.write(statement)
        os.replace(tmp, path)


class Signer:
    """tools/tse_signer's tse_sign, kept running: one message in, its signature out."""

    def __init__(self, program, key):
        info = subprocess.run([program, key, "--module"], check=True, capture_output=True, text=True).stdout
        self.serial = dict(line.split("=", 1) for line in info.splitlines())["serial"]
        self.process = subprocess.Popen([program, key], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, encoding="utf-8", bufsize=1)

    def sign(self, fields):
        line = "\t".join(f.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
                         .replace("\r", "\\r") for f in fields)
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer:
            raise SystemExit("tse_sign gave no signature")
        return answer


SIGNER = None
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    global SIGNER
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--signer", default=os.environ.get("TSE_SIGN", os.path.join(ROOT, "build", "tools",
                                                                                "tse_signer", "tse_sign")),
                    help="the test module's signer tools/tse_signer/tse_sign (default: build/tools/...)")
    ap.add_argument("--key", default=os.path.join(ROOT, "examples", "test_tse_private_key_ONLY_FOR_EXAMPLES.pem"),
                    help="the test module's private key")
    ap.add_argument("--receipts", type=int, required=True, help="number of receipts (>= 1)")
    ap.add_argument("--seed", type=int, default=1, help="random seed (>= 0)")
    ap.add_argument("--days", type=int, default=0,
                    help="write this many closings into the folder --out instead of one file")
    ap.add_argument("--out", required=True, help="output JSON file (with --days: folder)")
    args = ap.parse_args()
    if args.receipts < 1 or args.seed < 0 or args.days < 0:
        ap.error("--receipts must be at least 1, --seed and --days not negative")
    if not os.access(args.signer, os.X_OK):
        ap.error("no signer at %s: build the target tse_sign, or give --signer" % args.signer)
    SIGNER = Signer(args.signer, args.key)
    if args.days:
        os.makedirs(args.out, exist_ok=True)
        width = max(3, len(str(args.days)))
        for k in range(args.days):
            name = os.path.join(args.out, "day_%0*d.json" % (width, k + 1))
            check(Generator(args.receipts, args.seed + k), name)
        return
    check(Generator(args.receipts, args.seed), args.out)


def check(g, path):
    g.write(path)
    if g.steer_misses:
        print("warning: %s: the receipts' double sum misses full_amount in the last place" % path,
              file=sys.stderr)
    if g.double_sum != g.full / 100:
        print("warning: %s: full_amount %s, receipts add up to %r as doubles"
              % (path, cents_text(g.full), g.double_sum), file=sys.stderr)


if __name__ == "__main__":
    main()
