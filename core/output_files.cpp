/*
 * Writes a fixed set of CSV files, each with its own header line. A table gives every file its
 * name and columns; open creates all files and writes the headers, a Record builds one line in
 * memory field by field, and write sends it to the file chosen by id. Write errors are not
 * reported at once: they stay marked on the stream until close looks at them, so a run has to end
 * with close to know that its output is complete.
 */
#include "output_files.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "field_format.h"
#include "text_form.h"

namespace pc {

// The entries must stand in the order of the OutFile values, because spec_of uses the id as an
// index. Each header begins with the same three columns, and its column order has to match the
// order in which the callers add fields to a Record.
const std::array<OutFileSpec, kOutFileCount>& output_file_specs() {
  static const std::array<OutFileSpec, kOutFileCount> specs{{
      {OutFile::lines, "lines.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;GUTSCHEIN_NR;ARTIKELTEXT;POS_TERMINAL_ID;GV_TYP;GV_NAME;INHAUS;"
       "P_STORNO;AGENTUR_ID;ART_NR;GTIN;WARENGR_ID;WARENGR;MENGE;FAKTOR;EINHEIT;STK_BR"},
      {OutFile::lines_vat, "lines_vat.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;UST_SCHLUESSEL;POS_BRUTTO;POS_NETTO;POS_UST"},
      {OutFile::subitems, "subitems.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;ZI_ART_NR;ZI_GTIN;ZI_NAME;ZI_WARENGR_ID;ZI_WARENGR;ZI_MENGE;"
       "ZI_FAKTOR;ZI_EINHEIT;ZI_UST_SCHLUESSEL;ZI_BASISPREIS_BRUTTO;ZI_BASISPREIS_NETTO;ZI_BASISPREIS_UST"},
      {OutFile::location, "location.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;LOC_NAME;LOC_STRASSE;LOC_PLZ;LOC_ORT;LOC_LAND;LOC_USTID"},
      {OutFile::cashpointclosing, "cashpointclosing.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;Z_BUCHUNGSTAG;TAXONOMIE_VERSION;Z_START_ID;Z_ENDE_ID;NAME;STRASSE;PLZ;ORT;LAND;"
       "STNR;USTID;Z_SE_ZAHLUNGEN;Z_SE_BARZAHLUNGEN"},
      {OutFile::cashregister, "cashregister.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;KASSE_BRAND;KASSE_MODELL;KASSE_SERIENNR;KASSE_SW_BRAND;KASSE_SW_VERSION;"
       "KASSE_BASISWAEH_CODE;KEINE_UST_ZUORDNUNG"},
      {OutFile::slaves, "slaves.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;TERMINAL_ID;TERMINAL_BRAND;TERMINAL_MODELL;TERMINAL_SERIENNR;TERMINAL_SW_BRAND;"
       "TERMINAL_SW_VERSION"},
      {OutFile::pa, "pa.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;AGENTUR_ID;AGENTUR_NAME;AGENTUR_STRASSE;AGENTUR_PLZ;AGENTUR_ORT;AGENTUR_LAND;"
       "AGENTUR_STNR;AGENTUR_USTID"},
      {OutFile::vat, "vat.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;UST_SCHLUESSEL;UST_SATZ;UST_BESCHR"},
      {OutFile::tse, "tse.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;TSE_ID;TSE_SERIAL;TSE_SIG_ALGO;TSE_ZEITFORMAT;TSE_PD_ENCODING;TSE_PUBLIC_KEY;"
       "TSE_ZERTIFIKAT_I;TSE_ZERTIFIKAT_II"},
      {OutFile::businesscases, "businesscases.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;GV_TYP;GV_NAME;AGENTUR_ID;UST_SCHLUESSEL;Z_UMS_BRUTTO;Z_UMS_NETTO;Z_UST"},
      {OutFile::cash_per_currency, "cash_per_currency.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;ZAHLART_WAEH;ZAHLART_BETRAG_WAEH"},
      {OutFile::payment, "payment.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;ZAHLART_TYP;ZAHLART_NAME;Z_ZAHLART_BETRAG"},
      {OutFile::transactions, "transactions.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;BON_NR;BON_TYP;BON_NAME;TERMINAL_ID;BON_STORNO;BON_START;BON_ENDE;"
       "BEDIENER_ID;BEDIENER_NAME;UMS_BRUTTO;KUNDE_NAME;KUNDE_ID;KUNDE_TYP;KUNDE_STRASSE;KUNDE_PLZ;KUNDE_ORT;"
       "KUNDE_LAND;KUNDE_USTID;BON_NOTIZ"},
      {OutFile::transactions_tse, "transactions_tse.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;TSE_ID;TSE_TANR;TSE_TA_START;TSE_TA_ENDE;TSE_TA_VORGANGSART;TSE_TA_SIGZ;"
       "TSE_TA_SIG;TSE_TA_FEHLER;TSE_VORGANGSDATEN"},
      {OutFile::references, "references.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;REF_TYP;REF_NAME;REF_DATUM;REF_Z_KASSE_ID;REF_Z_NR;REF_BON_ID"},
      {OutFile::transactions_vat, "transactions_vat.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;UST_SCHLUESSEL;BON_BRUTTO;BON_NETTO;BON_UST"},
      {OutFile::datapayment, "datapayment.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;ZAHLART_TYP;ZAHLART_NAME;ZAHLWAEH_CODE;ZAHLWAEH_BETRAG;BASISWAEH_BETRAG"},
      {OutFile::itemamounts, "itemamounts.csv",
       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;TYP;UST_SCHLUESSEL;PF_BRUTTO;PF_NETTO;PF_UST"},
      {OutFile::allocation_groups, "allocation_groups.csv", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;ABRECHNUNGSKREIS"},
  }};
  return specs;
}

const OutFileSpec& spec_of(OutFile id) { return output_file_specs()[static_cast<std::size_t>(id)]; }

// The closing key starts the line with no separator before it. Reserving 256 bytes spares short
// lines from growing step by step.
Record::Record(std::string_view closing_key) {
  line_.reserve(256);
  line_ += closing_key;
}

Record& Record::field(std::string_view text) {
  // The separator goes in front of the field, so an empty text still takes up its column and the
  // line does not end with a separator.
  line_ += kSeparator;
  append_fixed(line_, text);
  return *this;
}

Record& Record::text(Value v) {
  if (v.is_string()) return field(v.raw());
  // Other kinds pass through the text form, so true arrives as True and a null or absent value as
  // None.
  return field(text_form(v));
}
Record& Record::text(std::string_view v) { return field(v); }
Record& Record::amount(Value v, int decimals) { return field(format_float(v, decimals)); }
Record& Record::amount(double v, int decimals) { return field(format_float(v, decimals)); }
Record& Record::flag(Value v) { return field(format_bool(v)); }

// Closes what is still open, for instance after open threw halfway, and ignores errors since a
// destructor should not throw. After close the slots are null and nothing is closed twice.
OutputFiles::~OutputFiles() {
  for (auto*& f : files_)
    if (f) {
      std::fclose(f);
      f = nullptr;
    }
}

void OutputFiles::open(const std::string& directory_prefix) {
  for (const auto& spec : output_file_specs()) {
    auto i = static_cast<std::size_t>(spec.id);
    // The prefix is joined to the name as it is, so it must already end with a path separator if
    // it names a directory.
    paths_[i] = directory_prefix + std::string(spec.name);
    // Empties a file that already exists. Binary mode keeps the line ends exactly as written on
    // every platform.
    std::FILE* f = std::fopen(paths_[i].c_str(), "wb");
    if (!f) throw std::runtime_error("Cannot create " + paths_[i] + ": " + std::strerror(errno));
    // Stored before anything is written, so the destructor closes this file even if a later one
    // cannot be created.
    files_[i] = f;
    // Has to come before the first write to the stream. The buffer of 65536 bytes gathers many
    // short lines into one system call.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    std::fwrite(spec.header.data(), 1, spec.header.size(), f);
    std::fwrite(kEndLine.data(), 1, kEndLine.size(), f);
  }
}

void OutputFiles::write(OutFile id, const Record& record) {
  // The files must be open: the slot is null before open and after close.
  std::FILE* f = files_[static_cast<std::size_t>(id)];
  const auto& line = record.line();
  std::fwrite(line.data(), 1, line.size(), f);
  std::fwrite(kEndLine.data(), 1, kEndLine.size(), f);
}

void OutputFiles::close() {
  std::string failed;
  for (std::size_t i = 0; i < kOutFileCount; ++i) {
    if (!files_[i]) continue;
    // Read before fclose, after which the stream may no longer be used. It shows whether any
    // earlier write failed.
    bool bad = std::ferror(files_[i]) != 0;
    // fclose writes out what is still buffered, so a full disk may show up only here. It stands
    // left of the || so that it runs even when bad is already true.
    bad = (std::fclose(files_[i]) != 0) || bad;
    files_[i] = nullptr;
    if (bad && failed.empty()) failed = paths_[i];
  }
  // Thrown only after every file has been closed, and it names the first one that failed.
  if (!failed.empty()) throw std::runtime_error("Could not write " + failed + " completely");
}

// Pushes buffered lines out without closing. A failure is not reported here but marks the stream,
// so close still finds it.
void OutputFiles::flush() noexcept {
  for (auto* f : files_)
    if (f) std::fflush(f);
}

}  // namespace pc
