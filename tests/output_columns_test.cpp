// The header lines are made from the column table; they are the files'
// interface to every reader and must stay exactly as they are. The sink
// holds every row to the width of its file, so a record group that skips or
// adds a column fails here instead of shifting the columns of an export.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "fileset/output_files.h"
#include "test_support.h"

namespace pc {
namespace {

// One row of the expected table: a file's name and its complete header line without the line end.
struct HeaderCase {
  const char* file;
  const char* header;
};

TEST(OutputColumnsTest, HeaderLinesInOrderOfCreation) {
  // The order of the entries is part of what is checked, because entry i is compared with entry i
  // of the column table. Adjacent literals are joined, so a column name may be split across two of
  // them: "P_" followed by "STORNO" is the one column P_STORNO.
  const HeaderCase expected[] = {
      {"lines.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;GUTSCHEIN_NR;ARTIKELTEXT;POS_TERMINAL_ID;GV_TYP;GV_NAME;INHAUS;P_"
       "STORNO;AGENTUR_ID;ART_NR;GTIN;WARENGR_ID;WARENGR;MENGE;FAKTOR;EINHEIT;STK_BR"},
      {"lines_vat.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;UST_SCHLUESSEL;POS_BRUTTO;POS_NETTO;POS_UST"},
      {"subitems.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;ZI_ART_NR;ZI_GTIN;ZI_NAME;ZI_WARENGR_ID;ZI_WARENGR;ZI_MENGE;ZI_"
       "FAKTOR;ZI_EINHEIT;ZI_UST_SCHLUESSEL;ZI_BASISPREIS_BRUTTO;ZI_BASISPREIS_NETTO;ZI_BASISPREIS_UST"},
      {"location.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;LOC_NAME;LOC_STRASSE;LOC_PLZ;LOC_ORT;LOC_LAND;LOC_USTID"},
      {"cashpointclosing.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;Z_BUCHUNGSTAG;TAXONOMIE_VERSION;Z_START_ID;Z_ENDE_ID;NAME;STRASSE;PLZ;ORT;LAND;"
       "STNR;USTID;Z_SE_ZAHLUNGEN;Z_SE_BARZAHLUNGEN"},
      {"cashregister.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;KASSE_BRAND;KASSE_MODELL;KASSE_SERIENNR;KASSE_SW_BRAND;KASSE_SW_VERSION;KASSE_"
       "BASISWAEH_CODE;KEINE_UST_ZUORDNUNG"},
      {"slaves.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;TERMINAL_ID;TERMINAL_BRAND;TERMINAL_MODELL;TERMINAL_SERIENNR;TERMINAL_SW_BRAND;"
       "TERMINAL_SW_VERSION"},
      {"pa.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;AGENTUR_ID;AGENTUR_NAME;AGENTUR_STRASSE;AGENTUR_PLZ;AGENTUR_ORT;AGENTUR_LAND;"
       "AGENTUR_STNR;AGENTUR_USTID"},
      {"vat.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;UST_SCHLUESSEL;UST_SATZ;UST_BESCHR"},
      {"tse.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;TSE_ID;TSE_SERIAL;TSE_SIG_ALGO;TSE_ZEITFORMAT;TSE_PD_ENCODING;TSE_PUBLIC_KEY;TSE_"
       "ZERTIFIKAT_I;TSE_ZERTIFIKAT_II"},
      {"businesscases.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;GV_TYP;GV_NAME;AGENTUR_ID;UST_SCHLUESSEL;Z_UMS_BRUTTO;Z_UMS_NETTO;Z_UST"},
      {"cash_per_currency.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;ZAHLART_WAEH;ZAHLART_BETRAG_WAEH"},
      {"payment.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;ZAHLART_TYP;ZAHLART_NAME;Z_ZAHLART_BETRAG"},
      {"transactions.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;BON_NR;BON_TYP;BON_NAME;TERMINAL_ID;BON_STORNO;BON_START;BON_ENDE;BEDIENER_"
       "ID;BEDIENER_NAME;UMS_BRUTTO;KUNDE_NAME;KUNDE_ID;KUNDE_TYP;KUNDE_STRASSE;KUNDE_PLZ;KUNDE_ORT;KUNDE_LAND;KUNDE_"
       "USTID;BON_NOTIZ"},
      {"transactions_tse.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;TSE_ID;TSE_TANR;TSE_TA_START;TSE_TA_ENDE;TSE_TA_VORGANGSART;TSE_TA_SIGZ;"
       "TSE_TA_SIG;TSE_TA_FEHLER;TSE_VORGANGSDATEN"},
      {"references.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;REF_TYP;REF_NAME;REF_DATUM;REF_Z_KASSE_ID;REF_Z_NR;REF_BON_ID"},
      {"transactions_vat.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;UST_SCHLUESSEL;BON_BRUTTO;BON_NETTO;BON_UST"},
      {"datapayment.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;ZAHLART_TYP;ZAHLART_NAME;ZAHLWAEH_CODE;ZAHLWAEH_BETRAG;BASISWAEH_BETRAG"},
      {"itemamounts.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;TYP;UST_SCHLUESSEL;PF_BRUTTO;PF_NETTO;PF_UST"},
      {"allocation_groups.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;ABRECHNUNGSKREIS"},
  };
  const auto& specs = output_file_specs();
  // This must stop the test rather than just record a failure: the loop runs to specs.size() and
  // would read past the end of the expected array if the table had grown.
  ASSERT_EQ(std::size(expected), specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(specs[i].name, expected[i].file);
    EXPECT_EQ(specs[i].header, expected[i].header) << expected[i].file;
    // Addresses are compared, not contents: looking up an entry's id must lead back to that very
    // entry. An id given to two entries would make one of them resolve to the other and fail here.
    EXPECT_EQ(&spec_of(specs[i].id), &specs[i]) << expected[i].file;
  }
}

TEST(OutputColumnsTest, EveryFileIsWrittenWithTheHeaderOfTheTable) {
  test::TempDir dir;
  OutputFiles files;
  files.open(dir.path().string() + "/");
  // Nothing is written between open and close, so each file may hold its header and no more.
  files.close();
  for (const auto& spec : output_file_specs()) {
    std::string names;
    // The line is rebuilt from the single column names, not taken from spec.header. Together with
    // the test above this ties the column list, which gives the row width, to the header text. For
    // vat.csv it joins six names with five semicolons.
    for (const Column& column : spec.columns) names += (names.empty() ? "" : ";") + std::string(column.name);
    // The whole content is compared, so extra bytes before the header or a second line would fail
    // as well.
    EXPECT_EQ(test::read_file(dir / std::string(spec.name)), names + "\r\n") << spec.name;
  }
}

// A row one field short, one too long, and the closing key alone: each is
// refused before a byte of it reaches the file; a full row passes.
TEST(OutputColumnsTest, TheSinkRefusesARowOfTheWrongWidth) {
  struct WidthCase {
    const char* name;
    OutFile file;
    std::size_t extra_fields;  // after the closing key
    bool accepted;
  };
  // The widths come from the column table, so a new column moves the cases along with it. vat.csv
  // has 6 columns of which the closing key takes 3, which leaves 3 fields for a complete row.
  const std::size_t vat_fields = spec_of(OutFile::vat).columns.size() - kClosingKeyWidth;
  // lines.csv has 21 columns, so a complete row adds 18 fields after the key and the short one
  // below adds 17.
  const std::size_t lines_fields = spec_of(OutFile::lines).columns.size() - kClosingKeyWidth;
  const WidthCase cases[] = {
      {"VatRowComplete", OutFile::vat, vat_fields, true},
      {"VatRowOneShort", OutFile::vat, vat_fields - 1, false},
      {"VatRowOneTooMany", OutFile::vat, vat_fields + 1, false},
      {"LinesRowOneShort", OutFile::lines, lines_fields - 1, false},
      {"ClosingKeyAlone", OutFile::allocation_groups, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    OutputFiles files;
    files.open(dir.path().string() + "/");
    // The key is passed as one text that already holds three cells; each text() call below adds
    // one field after it.
    Record r(c.file, "K;2026-01-01;1");
    for (std::size_t i = 0; i < c.extra_fields; ++i) r.text("x");
    if (c.accepted) {
      EXPECT_NO_THROW(files.write(r));
    } else {
      // The exception is caught by hand because its message is examined too. If write() returns
      // normally, ADD_FAILURE reports the missing refusal.
      try {
        files.write(r);
        ADD_FAILURE() << "row accepted";
      } catch (const RowWidthError& e) {
        // The message has to name the file, so that a failed export can be traced to the record
        // group that built the row.
        EXPECT_NE(std::string(e.what()).find(spec_of(c.file).name), std::string::npos) << e.what();
      }
    }
    files.close();
    const std::string written = test::read_file(dir / std::string(spec_of(c.file).name));
    // The key text occurs in no header line, so finding it means that row content reached the
    // file. The comparison works both ways: the complete row must be there, and a refused one must
    // have left no trace of its key.
    EXPECT_EQ(written.find("K;2026-01-01;1") != std::string::npos, c.accepted) << written;
  }
}

// Every order the files are handled in holds each of the twenty once.
TEST(OutputColumnsTest, EveryOrderHoldsEachFileOnce) {
  std::set<std::string_view> created, indexed, subset;
  for (const auto& spec : output_file_specs()) created.insert(spec.name);
  // index_order() gives ids while files_to_subset() gives names, so the ids are turned into names
  // first to make the three sets comparable.
  for (OutFile file : index_order()) indexed.insert(spec_of(file).name);
  for (std::string_view name : files_to_subset()) subset.insert(name);
  // A set drops repeats, so this size shows that the table holds kOutFileCount different names;
  // the other two orders are then held to the same set of names.
  EXPECT_EQ(created.size(), kOutFileCount);
  EXPECT_EQ(indexed, created);
  EXPECT_EQ(subset, created);
}

}  // namespace
}  // namespace pc
