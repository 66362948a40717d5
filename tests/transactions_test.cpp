/*
 * Runs hand-made receipts through the transaction loop and compares what comes out: CSV rows,
 * console text, run log and full_check.log. The parameterised suites pair a few text replacements,
 * or a whole transaction, with the expected output; the helpers build a closing around the
 * receipts, convert it and return the collected output. A run gets its own scratch directory,
 * mapping and totals, so a reference resolves only to receipts passed to the same call. Stdout is
 * captured and the run log reset around a run, so runs must follow one another and not overlap.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "json/text_form.h"
#include "transaction_support.h"

namespace pc {
namespace {

using test::closing_with;
using test::contains;
using test::kKey;
using test::LoopOutput;
using test::receipt;
using test::receipt_number;
using test::Replacements;
using test::run_receipts;
using test::run_transactions;

// Gives the form in which messages quote a JSON value, so expected texts need not be typed out.
// The parsed document is a temporary that lives until the return value has been built, which keeps
// root() usable during the call.
std::string text_form_of(const std::string& json) { return text_form(Document::parse(json)->root()); }

// The BON_ID column of a row of any transaction file.
std::string bon_id_of(const std::string& row) {
  // Skips the closing key by its length, 37 characters, without comparing it. This fits rows of
  // closing 7 with the unchanged register id and creation date; a row shorter than the key makes
  // substr() throw.
  const std::size_t start = kKey.size();
  // In "...;7;T-17;T-17;Beleg" the next semicolon is at 41, so 41 - 37 = 4 characters are taken:
  // "T-17". The search knows nothing of quotes, so a quoted id that holds a semicolon would be cut
  // short.
  return row.substr(start, row.find(';', start) - start);
}

// The files a receipt fills.
const OutFile kReceiptFiles[] = {OutFile::transactions,     OutFile::references,  OutFile::allocation_groups,
                                 OutFile::transactions_vat, OutFile::datapayment, OutFile::lines,
                                 OutFile::lines_vat,        OutFile::itemamounts, OutFile::subitems,
                                 OutFile::transactions_tse};
// The files the unchanged test receipt fills: one row each.
bool filled_by_test_receipt(OutFile f) {
  // The guard test and the test without security derive their expected rows from this. A file
  // added to kReceiptFiles counts as filled unless it is excluded here.
  return f != OutFile::references && f != OutFile::itemamounts && f != OutFile::subitems;
}

// The BON_IDs of the rows of `file`, in order.
std::vector<std::string> bon_ids(const LoopOutput& out, OutFile file) {
  // One entry is kept per row, duplicates included, so comparing the list also checks how many
  // rows there are and their order. A file without rows gives an empty list.
  std::vector<std::string> ids;
  for (const auto& row : out.of(file)) ids.push_back(bon_id_of(row));
  return ids;
}

// A head reference to T-<n> with head number n.
Replacements head_reference_to(const std::string& id_json) {
  // The id is passed as JSON text, so a string needs its own quotes while 5.0 goes in as a number.
  // The replaced part includes the brace that closes the head, which is why the new text ends in
  // two braces: one for the references, one for the head.
  return {{R"("user": {"id": "U1", "name": "Ada"}})",
           R"("user": {"id": "U1", "name": "Ada"}, "references": {"type": "Transaktion", "name": "Storno",
               "date": "2026-12-14", "cash_register_id": "KASSE-01", "cash_point_closing": 6, "id": )" +
               id_json + "}}"}};
}

// ---------------------------------------------------------------------------
// transactions.csv

struct HeaderCase {
  // Becomes part of the test's name, so it must be unique within the suite and use only letters,
  // digits and underscores.
  const char* name;
  Replacements changes;
  // The expected row from BON_ID onwards; the test puts kKey in front of it.
  const char* row;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name in failure
// messages, instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const HeaderCase& c) { return os << c.name; }

class TransactionRowTest : public ::testing::TestWithParam<HeaderCase> {};

// Comparing the whole list makes a missing or second row fail as well as a wrong one. The console
// text is added to a failure because the loop names there the reason a receipt was dropped.
TEST_P(TransactionRowTest, WritesTheHeadAsItsColumnsRead) {
  auto out = run_receipts({receipt(GetParam().changes)});
  EXPECT_EQ(out.of(OutFile::transactions), std::vector<std::string>{kKey + GetParam().row}) << out.console;
}

// The id fills the first two columns and the head number appears in neither: 58301 with number
// 3817 gives "58301;58301". The register id POS-2 is not written, but a slave_id is. A storno of
// true gives 1, the string "falsch" gives 0. A user without id reads None, without name stays
// empty, and a missing total becomes 0,00.
INSTANTIATE_TEST_SUITE_P(
    Columns, TransactionRowTest,
    ::testing::Values(
        HeaderCase{"IdTwiceNumberNowhere",
                   {},
                   "T-17;T-17;Beleg;;;0;2026-12-14T09:00:00;2026-12-14T09:01:00;U1;Ada;11,90;;;;;;;;;"},
        HeaderCase{"OptionalValues",
                   {{R"("type": "Beleg",)", R"("type": "Beleg", "name": "Tisch 4", "storno": true,)"},
                    {R"({"id": "POS-2"})", R"({"id": "POS-2", "slave_id": "MOBIL-1"})"},
                    {R"("full_amount_incl_vat": 11.9,)", R"("full_amount_incl_vat": 1234.5, "notes": "a;b",)"}},
                   "T-17;T-17;Beleg;Tisch 4;MOBIL-1;1;2026-12-14T09:00:00;2026-12-14T09:01:00;U1;Ada;1.234,50;;;;;;;"
                   ";;\"a;b\""},
        HeaderCase{"UserWithoutIdOrNameAndNoAmount",
                   {{R"({"id": "U1", "name": "Ada"})", "{}"}, {R"("full_amount_incl_vat": 11.9,)", ""}},
                   "T-17;T-17;Beleg;;;0;2026-12-14T09:00:00;2026-12-14T09:01:00;None;;0,00;;;;;;;;;"},
        HeaderCase{"NumbersAsTheyStand",
                   {{R"("id": "T-17", "number": 17)", R"("id": 58301, "number": 3817)"},
                    {R"("type": "Beleg",)", R"("type": "Beleg", "storno": "falsch",)"}},
                   "58301;58301;Beleg;;;0;2026-12-14T09:00:00;2026-12-14T09:01:00;U1;Ada;11,90;;;;;;;;;"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Receipts that are left out without a failure: MAPPING still knows them.

struct LeftOutCase {
  const char* name;
  Replacements changes;
  const char* console;  // expected console text, empty for none
};

std::ostream& operator<<(std::ostream& os, const LeftOutCase& c) { return os << c.name; }

class LeftOutTest : public ::testing::TestWithParam<LeftOutCase> {};

// The left-out receipt T-17 comes first and T-18 refers to it, so the reference can resolve only
// if the mapping took up T-17 although none of its rows were written.
TEST_P(LeftOutTest, WritesNothingButALaterReceiptCanReferToIt) {
  const std::string left_out = receipt(GetParam().changes);
  auto out = run_receipts({left_out, receipt_number(18, head_reference_to(R"("T-17")"))});

  // This proves only that no row belongs to T-17, as it would also pass with no rows at all. That
  // T-18 was converted follows from the checks on its reference and on full_check.log.
  for (OutFile f : kReceiptFiles)
    for (const auto& id : bon_ids(out, f)) EXPECT_EQ(id, "T-18") << spec_of(f).name;
  // The last column holds 17, the head number found through the mapping, and not the id T-17 that
  // the reference names.
  EXPECT_EQ(out.of(OutFile::references),
            std::vector<std::string>{kKey + "T-18;;Transaktion;Storno;2026-12-14;KASSE-01;6;17"});
  EXPECT_EQ(out.console, GetParam().console);
  // The first line is the closing's own full_amount. Both receipts total 11.9, so a single 11.9
  // shows that the left-out one added nothing.
  EXPECT_EQ(out.full_check, "1234.5\n11.9\n") << "only the receipt that was converted";
}

// The replaced text must match kReceipt down to its line breaks and indentation, otherwise
// varied() reports a failure. NoLines removes the lines key altogether and puts back the brace
// that closes the data; an empty list is a different case, which the guard handles as a failure.
// An order is left out without a message, hence the empty console text.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeftOutTest,
    ::testing::Values(LeftOutCase{"NoLines",
                                  {{R"(,
  "lines": [{"id": 1, "business_case": {"type": "Umsatz",
               "amounts_per_vat_id": [{"id": 1, "incl_vat": 11.9, "excl_vat": 10.0, "vat": 1.9}]},
             "text": "Brot", "item": {"number": "A1", "quantity": 1, "price_per_unit": 11.9,
                                      "group_id": "G1", "group_name": "Backwaren"}}]})",
                                    "}"}},
                                  "Info: No Lines in Transaction. Will skip entry:\n {'full_amount_incl_vat': 11.9, "
                                  "'amounts_per_vat_id': [{'id': 1, 'incl_vat': 11.9, 'excl_vat': 10.0, 'vat': 1.9}], "
                                  "'payment_types': [{'type': 'Bar', 'amount': 11.9}]}\n"},
                      LeftOutCase{"OrderByItsFirstLine",
                                  {{R"({"type": "Umsatz",)", R"({"type": "Umsatz", "name": "Bestellung",)"}},
                                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transactions, AnOrderLineAfterTheFirstLineDoesNotMakeAnOrder) {
  const std::string second_line_order = receipt({{R"("group_name": "Backwaren"}}])",
                                                  R"("group_name": "Backwaren"}},
      {"id": 2, "business_case": {"type": "Umsatz", "name": "Bestellung"}}])"}});
  auto out = run_receipts({second_line_order});
  EXPECT_EQ(bon_ids(out, OutFile::transactions), std::vector<std::string>{"T-17"});
  EXPECT_EQ(bon_ids(out, OutFile::transactions_tse), std::vector<std::string>{"T-17"});
}

// The log entry carries " - " where the console has "Info: ". The check starts at that separator
// and leaves open what precedes it, and the quoted text is the data part alone, without the head.
TEST(Transactions, TheNoLinesMessageGoesToTheRunLog) {
  auto out = run_receipts({R"({"head": {"id": "T-17", "number": 17, "type": "Beleg", "timestamp_start": "S",
      "timestamp_end": "E", "closing_cash_register": {}, "user": {}}, "data": {"notes": "leer"}})"});
  EXPECT_TRUE(contains(out.log, " - No Lines in Transaction. Will skip entry:\n {'notes': 'leer'}\n")) << out.log;
}

// ---------------------------------------------------------------------------
// The transaction guard: a receipt that fails is named and left out, the
// next one is converted with its own identifiers.

struct GuardCase {
  const char* name;
  // Complete JSON text and not a list of replacements, because some cases are no receipt at all,
  // such as 42 or a plain string.
  std::string transaction;
  const char* description;       // after "DEBUG: EXCEPTION: 17: "
  std::vector<OutFile> written;  // files that hold a row of the failing receipt
  bool incomplete;               // the head-or-data message comes first
};

std::ostream& operator<<(std::ostream& os, const GuardCase& c) { return os << c.name; }

class TransactionGuardTest : public ::testing::TestWithParam<GuardCase> {};

// The failing transaction stands between receipts 16 and 18. Identifiers left over from 16 would
// show up as an extra T-16 row, and a loop that stopped early would lack the T-18 rows.
TEST_P(TransactionGuardTest, NamesTheReceiptAndGoesOnWithTheNext) {
  const auto& c = GetParam();
  auto out = run_receipts({receipt_number(16), c.transaction, receipt_number(18)});

  const std::string text = text_form_of(c.transaction);
  // Both messages form one string, so they must follow each other directly. The 17 is expected
  // even for the transaction 42, which contains no such number, so it does not come from the
  // failing transaction.
  const std::string guard = "DEBUG: EXCEPTION: 17: " + std::string(c.description) +
                            "\nInfo: Could not create all files for the following Transaction: " + text + "\n";
  EXPECT_TRUE(contains(out.console, guard)) << out.console;
  EXPECT_TRUE(contains(out.log, " - Could not create all files for the following Transaction: " + text + "\n"));
  const std::string incomplete = "Error: Info:  Transaction missing either head or data in:" + text + "\n";
  // With incomplete set, the head-or-data message must stand directly before the guard's text.
  // Without it, only this joined text must be absent from the console, while the log check below
  // looks for its message on its own.
  EXPECT_EQ(contains(out.console, incomplete + guard), c.incomplete) << out.console;
  EXPECT_EQ(contains(out.log, " - Transaction header missing (head, data). Pls verify:" + text + "\n"), c.incomplete);

  for (OutFile f : kReceiptFiles) {
    bool expected_here = false;
    for (OutFile w : c.written) expected_here = expected_here || w == f;
    std::vector<std::string> expected;
    if (filled_by_test_receipt(f)) expected = {"T-16", "T-18"};
    // Puts T-17 between its neighbours, giving T-16, T-17, T-18. The position begin() + 1 exists
    // only if the list already has entries, so `written` may name only files for which
    // filled_by_test_receipt() is true.
    if (expected_here) expected.insert(expected.begin() + 1, "T-17");
    EXPECT_EQ(bon_ids(out, f), expected) << spec_of(f).name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransactionGuardTest,
    ::testing::Values(
        // A head without its number gives no row at all, and its data part is
        // not written under the identifiers of the receipt before it.
        GuardCase{"HeadWithoutNumber", receipt({{R"("number": 17, )", ""}}), "head lacks 'number'", {}, false},
        GuardCase{"HeadWithoutUser",
                  receipt({{R"(, "user": {"id": "U1", "name": "Ada"}})", "}"}}),
                  "head lacks 'user'",
                  {},
                  false},
        GuardCase{"NoHead", R"({"data": {"lines": []}})", "head is missing", {}, true},
        GuardCase{"NotAnObject", "42", "transaction is not an object", {}, false},
        GuardCase{"TextInsteadOfTransaction", R"("T-17")", "transaction is not an object", {}, false},
        GuardCase{"NoData",
                  R"({"head": {"id": "T-17", "number": 17, "type": "Beleg", "timestamp_start": "S",
                    "timestamp_end": "E", "closing_cash_register": {}, "user": {}}})",
                  "data is missing",
                  {},
                  true},
        GuardCase{"EmptyLines",
                  R"({"head": {"id": "T-17", "number": 17, "type": "Beleg", "timestamp_start": "S",
                    "timestamp_end": "E", "closing_cash_register": {}, "user": {}}, "data": {"lines": []}})",
                  "lines is not a list with a line: []",
                  {},
                  false},
        GuardCase{"FirstLineWithoutBusinessCase",
                  receipt({{R"("business_case": {"type": "Umsatz",)", R"("x": {)"}}),
                  "missing key 'business_case'",
                  {},
                  false},
        GuardCase{"TerminalNotAnObject",
                  receipt({{R"({"id": "POS-2"})", R"("POS-2")"}}),
                  "head closing_cash_register is not an object",
                  {},
                  false},
        GuardCase{"UserNotAnObject",
                  receipt({{R"({"id": "U1", "name": "Ada"})", R"("U1")"}}),
                  "head user is not an object",
                  {},
                  false},
        GuardCase{"NullTotal",
                  receipt({{R"("full_amount_incl_vat": 11.9)", R"("full_amount_incl_vat": null)"}}),
                  "amount is None",
                  {},
                  false},
        GuardCase{"AllocationGroupsNotAList",
                  receipt({{R"("user": {"id": "U1", "name": "Ada"}})",
                            R"("user": {"id": "U1", "name": "Ada"}, "allocation_groups": "Theke"})"}}),
                  "allocation_groups is not a list: Theke",
                  {OutFile::transactions},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// The reference still resolves to 17, so the mapping entry must be made from the head before the
// missing data ends the conversion.
TEST(Transactions, AFailedReceiptKeepsItsMappingEntryWhenItsHeadWasComplete) {
  const std::string no_data = R"({"head": {"id": "T-17", "number": 17, "type": "Beleg", "timestamp_start": "S",
      "timestamp_end": "E", "closing_cash_register": {}, "user": {}}})";
  auto out = run_receipts({no_data, receipt_number(18, head_reference_to(R"("T-17")"))});
  EXPECT_EQ(out.of(OutFile::references),
            std::vector<std::string>{kKey + "T-18;;Transaktion;Storno;2026-12-14;KASSE-01;6;17"});
}

// Renaming the key to "x" hides the signature record and leaves the rest of the text as it was.
// The empty console shows that a missing security part is not treated as a failure.
TEST(Transactions, AReceiptWithoutSecurityGetsEverythingButItsSignatureRowAndNoMessage) {
  auto out = run_receipts({receipt({{R"(,
 "security": {)",
                                     R"(,
 "x": {)"}})});
  for (OutFile f : kReceiptFiles) {
    if (!filled_by_test_receipt(f)) continue;
    EXPECT_EQ(bon_ids(out, f),
              f == OutFile::transactions_tse ? std::vector<std::string>{} : std::vector<std::string>{"T-17"})
        << spec_of(f).name;
  }
  EXPECT_EQ(out.console, "");
}

// A bad transaction is caught and skipped, but a bad list ends the document with an exception.
// run_transactions() ends the stdout capture and resets the run log before passing it on, so later
// tests can capture again.
TEST(Transactions, ATransactionListThatIsNoListStopsTheDocument) {
  std::string doc = test::minimal_closing();
  test::replace_all(doc, R"("transactions": [])", R"("transactions": {"head": {}})");
  EXPECT_THROW(run_transactions({doc}), DocumentError);
}

// ---------------------------------------------------------------------------
// Head references resolve through MAPPING to the head number.

struct ReferenceCase {
  const char* name;
  std::vector<std::vector<std::string>> documents;  // the transactions of each document
  // The head number expected in the last column, as text.
  const char* ref_bon_id;
};

std::ostream& operator<<(std::ostream& os, const ReferenceCase& c) { return os << c.name; }

class HeadReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(HeadReferenceTest, WritesTheReferencedHeadNumber) {
  std::vector<std::string> documents;
  // Closings are numbered from 1, so the last one has the number documents.size(), which the
  // expected row uses. With two documents its key ends in ";2;".
  int number = 1;
  for (const auto& transactions : GetParam().documents) documents.push_back(closing_with(transactions, number++));
  auto out = run_transactions(documents);
  // The referring receipt is the last one of the last document.
  const std::string row = "KASSE-01;2026-12-14T20:00:00+01:00;" + std::to_string(documents.size()) +
                          ";T-99;;Transaktion;Storno;2026-12-14;KASSE-01;6;" + GetParam().ref_bon_id;
  // The list covers the rows of all documents, so this also checks that no receipt but the
  // referring one wrote a reference.
  EXPECT_EQ(out.of(OutFile::references), std::vector<std::string>{row}) << out.console;
}

// Built before main() from kReceipt, an inline variable defined earlier in an included header and
// therefore already initialised at this point.
const std::string kReferrer = receipt_number(99, head_reference_to(R"("T-17")"));

// An id seen again replaces the earlier entry, so T-17 leads to 170 and not 17. A receipt can
// refer to itself because its entry exists before its references are written. Numeric ids match by
// value: 5.0 finds the receipt with id 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadReferenceTest,
    ::testing::Values(ReferenceCase{"EarlierReceipt", {{receipt(), kReferrer}}, "17"},
                      ReferenceCase{"ReceiptOfAnEarlierDocument", {{receipt()}, {kReferrer}}, "17"},
                      ReferenceCase{"TheLaterOfTwoWithTheSameId",
                                    {{receipt(), receipt({{R"("number": 17)", R"("number": 170)"}}), kReferrer}},
                                    "170"},
                      ReferenceCase{"ItsOwnId", {{receipt_number(99, head_reference_to(R"("T-99")"))}}, "99"},
                      ReferenceCase{"NumericIdByValue",
                                    {{receipt({{R"("id": "T-17", "number": 17)", R"("id": 5, "number": 17)"}}),
                                      receipt_number(99, head_reference_to("5.0"))}},
                                    "17"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// allocation_groups.csv

struct GroupsCase {
  const char* name;
  // Applied to the finished closing text, so a change can reach the register id in the closing
  // head as well as the receipts inside it.
  Replacements closing_changes;
  const char* groups;  // JSON of the head's allocation_groups, or nullptr for none
  std::vector<std::string> rows;
};

std::ostream& operator<<(std::ostream& os, const GroupsCase& c) { return os << c.name; }

class AllocationGroupsTest : public ::testing::TestWithParam<GroupsCase> {};

TEST_P(AllocationGroupsTest, OneRowPerGroup) {
  const auto& c = GetParam();
  Replacements changes;
  // A null pointer leaves the key out, which is not the same as an empty list: the first gives one
  // row with an empty group, the second gives no row.
  if (c.groups)
    changes.push_back({R"("user": {"id": "U1", "name": "Ada"}})",
                       std::string(R"("user": {"id": "U1", "name": "Ada"}, "allocation_groups": )") + c.groups + "}"});
  auto out = run_transactions({test::varied(closing_with({receipt(changes)}), c.closing_changes)});
  // Whole rows are compared here, since bon_id_of() could not find its way in a row whose key or
  // id is quoted.
  EXPECT_EQ(out.of(OutFile::allocation_groups), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocationGroupsTest,
                         ::testing::Values(GroupsCase{"NoKeyGivesOneEmptyGroup", {}, nullptr, {kKey + "T-17;"}},
                                           GroupsCase{"EmptyListGivesNone", {}, "[]", {}},
                                           GroupsCase{"GroupsInOrderQuotedWhenNeeded",
                                                      {},
                                                      R"(["Café", "Tisch;4"])",
                                                      {kKey + "T-17;Café", kKey + "T-17;\"Tisch;4\""}},
                                           // The closing key and BON_ID are guarded here as in every other file.
                                           GroupsCase{"SemicolonsInKeyAndIdAreQuoted",
                                                      {{R"("cash_register": {"id": "KASSE-01")",
                                                        R"("cash_register": {"id": "KASSE;01")"},
                                                       {R"("id": "T-17")", R"("id": "T;17")"}},
                                                      R"(["Theke"])",
                                                      {"\"KASSE;01\";2026-12-14T20:00:00+01:00;7;\"T;17\";Theke"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// full_check.log receives the total of every converted "Beleg".

struct FeedCase {
  const char* name;
  Replacements changes;
  // The whole expected file, starting with the closing's own total of 1234.5.
  const char* full_check;
};

std::ostream& operator<<(std::ostream& os, const FeedCase& c) { return os << c.name; }

class FullAmountFeedTest : public ::testing::TestWithParam<FeedCase> {};

TEST_P(FullAmountFeedTest, AppendsTheReceiptTotal) {
  auto out = run_receipts({receipt(GetParam().changes)});
  EXPECT_EQ(out.full_check, GetParam().full_check);
}

// Totals keep the form of the JSON number, 11.9 or 12, unlike the 11,90 of transactions.csv. A
// "Beleg" without a total still adds a line, 0.0, whereas a receipt of type AVTraining adds none.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullAmountFeedTest,
    ::testing::Values(FeedCase{"Receipt", {}, "1234.5\n11.9\n"},
                      FeedCase{"ReceiptWithoutTotal", {{R"("full_amount_incl_vat": 11.9,)", ""}}, "1234.5\n0.0\n"},
                      FeedCase{"WholeNumberTotal",
                               {{R"("full_amount_incl_vat": 11.9,)", R"("full_amount_incl_vat": 12,)"}},
                               "1234.5\n12\n"},
                      FeedCase{"OtherReceiptType", {{R"("type": "Beleg")", R"("type": "AVTraining")"}}, "1234.5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
