// The export check across files, reading the files of closings: the
// closing itself, its master data, VAT keys, business cases, payment types
// and currencies, each row's key once per closing, and what the rows of later
// files point into (see cross_file_state.h for the other phases).
#include <cstdio>

#include "after_run/export_check/cross_file_state.h"

namespace pc::detail {

namespace {

// The findings of this phase in both languages.
class KeyWording {
 public:
  // The language is fixed at construction from the sink's setting.
  explicit KeyWording(bool german) : german_(german) {}

  std::string key_twice(std::size_t first) const {
    return say("key given twice, first on line " + std::to_string(first),
               "Schlüssel doppelt, zuerst in Zeile " + std::to_string(first));
  }
  std::string unknown_closing() const {
    return say("closing has no row in cashpointclosing.csv", "Abschluss ohne Zeile in cashpointclosing.csv");
  }
  std::string closing_twice(std::size_t first) const {
    return say("closing given twice, first on line " + std::to_string(first) +
                   "; its rows in the other files are not checked again",
               "Abschluss doppelt, zuerst in Zeile " + std::to_string(first) +
                   "; seine Zeilen in den anderen Dateien werden nicht erneut geprüft");
  }
  std::string unknown_vat_key() const {
    return say("VAT key has no row in vat.csv for the closing", "USt-Schlüssel ohne Zeile in vat.csv zum Abschluss");
  }
  std::string historic_key(const std::string& from, const std::string& day) const {
    return say("historic VAT key, in use from " + from + ", in a closing of " + day,
               "historischer USt-Schlüssel, gültig ab " + from + ", in einem Abschluss vom " + day);
  }
  std::string unknown_agency() const {
    return say("agency has no row in pa.csv for the closing", "Agentur ohne Zeile in pa.csv zum Abschluss");
  }
  std::string unknown_terminal() const {
    return say("terminal has no row in slaves.csv for the closing", "Terminal ohne Zeile in slaves.csv zum Abschluss");
  }

 private:
  std::string say(const std::string& english, const std::string& german) const { return german_ ? german : english; }
  bool german_;
};

KeyWording words(const FindingSink& sink) { return KeyWording(sink.german()); }

}  // namespace

// True when the key is new in this file; names it otherwise.
bool CrossFileChecks::Impl::unique(std::size_t line, const std::string& key) {
  // emplace leaves an existing entry alone, so the line kept is that of the first row with the
  // key, and a third row still refers to the first. Keys have to include the closing key, because
  // the map spans the whole file.
  const auto [it, fresh] = row_keys.emplace(key, line);
  if (!fresh) add(Rule::duplicate_key, line, key_columns(file), shown(key), words(sink).key_twice(it->second));
  return fresh;
}

// Rows of one closing usually follow each other, so comparing three cells saves building the
// joined key and looking it up. The test for kAbsent comes first because last_closing_cells means
// nothing until a closing has been found.
bool CrossFileChecks::Impl::same_closing_as_last(const std::vector<std::string>& cells) const {
  return last_closing != kAbsent && cells[0] == last_closing_cells[0] && cells[1] == last_closing_cells[1] &&
         cells[2] == last_closing_cells[2];
}

// The header fits the file's columns, so the table's positions are the
// header's.
void CrossFileChecks::Impl::begin_file(OutFile id, const std::vector<std::string>&) {
  file = id;
  file_name = std::string(spec_of(id).name);
  // Duplicate keys and unknown closings are tracked per file; the closings themselves stay for the
  // files that follow.
  row_keys.clear();
  named_unknown.clear();
  last_closing = kAbsent;
  last_receipt = kAbsent;
}

void CrossFileChecks::Impl::row(std::size_t line, const std::vector<std::string>& cells) {
  // Rows of this file create the closings that rows of the other files look up, so it has to be
  // read before them.
  if (file == OutFile::cashpointclosing) return closing_row(line, cells, joined({cells[0], cells[1], cells[2]}));
  if (!same_closing_as_last(cells)) {
    const std::string key = joined({cells[0], cells[1], cells[2]});
    const auto found = closing_index.find(key);
    if (found == closing_index.end()) {
      // Named once per closing and file, on its first row. The rows of an unknown closing are
      // skipped altogether, as there is nothing to check them against.
      if (named_unknown.insert(key).second)
        add(Rule::unknown_closing, line, closing_key_columns(), shown(key), words(sink).unknown_closing());
      return;
    }
    last_closing = found->second;
    // Copied together with last_closing: same_closing_as_last trusts that the cells and the index
    // belong to the same closing.
    for (std::size_t i = 0; i < kClosingKeyWidth; ++i) last_closing_cells[i] = cells[i];
    // The remembered receipt belongs to the closing before, so it must not carry over.
    last_receipt = kAbsent;
  }
  dispatch(line, cells, last_closing, closings[last_closing].key);
}

void CrossFileChecks::Impl::dispatch(std::size_t line, const std::vector<std::string>& cells,
                                     std::size_t closing_number, const std::string& key) {
  Closing& closing = closings[closing_number];
  // Which of the two closing rows a later row belongs to cannot be told, so rows of a closing
  // given twice are dropped.
  if (closing.duplicated) return;
  if (std::find(std::begin(kClosingFiles), std::end(kClosingFiles), file) != std::end(kClosingFiles))
    closing.rows_in.insert(file);
  // Files not named here go to receipt_level_row. Receipts and the rows below them get the
  // closing's number, the others the closing itself and its key.
  switch (file) {
    case OutFile::location:
    case OutFile::cashregister: return master_row(line, cells, closing, key);
    case OutFile::slaves: return terminal_row(line, cells, closing, key);
    case OutFile::pa: return agency_row(line, cells, closing, key);
    case OutFile::tse: return module_row(line, cells, closing, key);
    case OutFile::vat: return vat_row(line, cells, closing, key);
    case OutFile::businesscases: return business_case_row(line, cells, closing, key);
    case OutFile::payment: return payment_type_row(line, cells, closing, key);
    case OutFile::cash_per_currency: return currency_row(line, cells, closing, key);
    case OutFile::transactions: return receipt_row(line, cells, closing_number);
    default: return receipt_level_row(line, cells, closing_number);
  }
}

void CrossFileChecks::Impl::closing_row(std::size_t line, const std::vector<std::string>& cells,
                                        const std::string& key) {
  // The size is the index the new closing will have once it is appended at the end of this
  // function, so nothing may be added to closings in between.
  const auto [it, fresh] = closing_index.emplace(key, closings.size());
  if (!fresh) {
    Closing& first = closings[it->second];
    // Reported on the second row only; a third row with the same key finds the mark set and stays
    // silent.
    if (!first.duplicated)
      add(Rule::duplicate_key, line, closing_key_columns(), shown(key), words(sink).closing_twice(first.line));
    first.duplicated = true;
    return;
  }
  Closing closing;
  closing.key = key;
  closing.shown = shown(key);
  closing.register_id = cells[0];
  closing.z_text = cells[2];
  closing.z_nr = whole_number(cells[2]);
  closing.line = line;
  closing.start_id = get(cells, Z_START_ID);
  closing.end_id = get(cells, Z_ENDE_ID);
  closing.se_total = amount(cells, Z_SE_ZAHLUNGEN);
  closing.se_cash = amount(cells, Z_SE_BARZAHLUNGEN);
  closing.day = calendar_day(get(cells, Z_BUCHUNGSTAG));
  // Without a readable booking day, the day is taken from the second key cell.
  if (!closing.day) closing.day = calendar_day(cells[1]);
  closing.rows_in.insert(OutFile::cashpointclosing);
  // Finds a closing by register and Z number, without the middle key cell. If two closings share
  // both, emplace keeps the first.
  closing_by_z.emplace(joined({cells[0], cells[2]}), closings.size());
  closings.push_back(std::move(closing));
}

void CrossFileChecks::Impl::master_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                                       const std::string& key) {
  // The closing key alone is the row key, so these files may hold one row per closing.
  unique(line, key);
  if (file == OutFile::cashregister) closing.base_currency = get(cells, KASSE_BASISWAEH_CODE);
}

void CrossFileChecks::Impl::terminal_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                                         const std::string& key) {
  // Only a new id is added; known_terminal later looks it up in this set.
  if (unique(line, joined({key, get(cells, TERMINAL_ID)})))
    closing.terminals.insert(std::string(get(cells, TERMINAL_ID)));
}

void CrossFileChecks::Impl::agency_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                                       const std::string& key) {
  if (unique(line, joined({key, get(cells, AGENTUR_ID)}))) closing.agencies.insert(std::string(get(cells, AGENTUR_ID)));
}

void CrossFileChecks::Impl::module_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                                       const std::string& key) {
  if (!unique(line, joined({key, get(cells, TSE_ID)}))) return;
  const std::string serial(get(cells, TSE_SERIAL));
  // Modules are told apart by serial, across closings. If TSE_ID 1 in one closing and TSE_ID 2 in
  // another both carry the same serial, both ids map to the same index, and the serial stands once
  // in sequences.modules.
  const auto [it, fresh] = module_index.emplace(serial, sequences.modules.size());
  if (fresh) sequences.modules.push_back(serial);
  closing.modules.emplace(std::string(get(cells, TSE_ID)), it->second);
}

void CrossFileChecks::Impl::vat_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                                    const std::string& key) {
  const std::string_view vat_key = get(cells, UST_SCHLUESSEL);
  if (!unique(line, joined({key, vat_key}))) return;
  closing.vat_keys.insert(std::string(vat_key));
  // A rate that cannot be read as an amount leaves the key known but without a rate. The text is
  // kept beside the number.
  if (const auto rate = amount(cells, UST_SATZ))
    closing.vat_rates.emplace(std::string(vat_key), VatRate{*rate, std::string(get(cells, UST_SATZ))});
  historic_key(line, closing, UST_SCHLUESSEL.name, vat_key);
}

// A closing without any VAT row is named as such once (closing-rows).
void CrossFileChecks::Impl::known_vat_key(std::size_t line, Closing& closing, std::string_view column,
                                          std::string_view key) {
  // The file of VAT keys must be read before the rows that use them, since the test happens at
  // once. It is left out when that file was unusable, where a missing key would prove nothing.
  if (!key.empty() && !unusable.count(OutFile::vat) && closing.rows_in.count(OutFile::vat) &&
      !closing.vat_keys.count(std::string(key)))
    add(Rule::unknown_vat_key, line, column, key, words(sink).unknown_vat_key());
  historic_key(line, closing, column, key);
}

// A historic key holds a rate that was the current one until the day the
// key came in; a closing before that day had the rate under its current
// key. Named once per closing and key, on the first row that uses it
// (vat.csv's, as a rule).
void CrossFileChecks::Impl::historic_key(std::size_t line, Closing& closing, std::string_view column,
                                         std::string_view key) {
  const auto number = whole_number(key);
  // Without a closing day there is nothing to compare, and a key that is not a whole number cannot
  // be looked up.
  if (!number || !closing.day) return;
  const auto from = historic_key_from(*number);
  // Days are numbers such as 20200701, so comparing them puts dates in order. The emplace must
  // stay last: it records the key as named, which is right only when the other conditions call for
  // a finding.
  if (!from || *closing.day >= *from || !closing.historic_keys_named.emplace(key).second) return;
  add(Rule::vat_key_historic, line, column, key, words(sink).historic_key(day_text(*from), day_text(*closing.day)));
}

std::string CrossFileChecks::Impl::day_text(CalendarDay day) {
  char text[16];
  // Takes the number apart by its decimal places: 20200701 gives 2020, then 2007 % 100... read as
  // 202007 % 100 = 7, then 1, and the text 2020-07-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
  return text;
}

void CrossFileChecks::Impl::known_agency(std::size_t line, const Closing& closing, std::string_view agency) {
  // An empty agency or "0" refers to no agency and needs no row. As with VAT keys, the agencies of
  // the closing must have been read by now.
  if (!agency.empty() && agency != "0" && !unusable.count(OutFile::pa) && !closing.agencies.count(std::string(agency)))
    add(Rule::unknown_agency, line, AGENTUR_ID.name, agency, words(sink).unknown_agency());
}

// The register itself is a terminal too.
void CrossFileChecks::Impl::known_terminal(std::size_t line, const Closing& closing, std::string_view column,
                                           std::string_view terminal) {
  if (!terminal.empty() && terminal != closing.register_id && !unusable.count(OutFile::slaves) &&
      !closing.terminals.count(std::string(terminal)))
    add(Rule::unknown_terminal, line, column, terminal, words(sink).unknown_terminal());
}

void CrossFileChecks::Impl::business_case_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                                              const std::string& key) {
  // The key uses the agency as agency_or_own returns it, so two spellings it maps to the same
  // value count as the same row.
  if (!unique(line, joined({key, get(cells, GV_TYP), get(cells, GV_NAME), agency_or_own(get(cells, AGENTUR_ID)),
                            get(cells, UST_SCHLUESSEL)})))
    return;
  known_vat_key(line, closing, UST_SCHLUESSEL.name, get(cells, UST_SCHLUESSEL));
  known_agency(line, closing, get(cells, AGENTUR_ID));
  // GV_NAME is left out of the outer key and becomes the inner one, so the rows of one type,
  // agency and VAT key lie together whatever their names.
  Figures& figures = closing.cases_file[joined({get(cells, GV_TYP), agency_or_own(get(cells, AGENTUR_ID)),
                                                get(cells, UST_SCHLUESSEL)})][std::string(get(cells, GV_NAME))];
  if (figures.line == 0) figures.line = line;
  add_figures(figures, {amount(cells, Z_UMS_BRUTTO), amount(cells, Z_UMS_NETTO), amount(cells, Z_UST)});
}

void CrossFileChecks::Impl::add_figures(Figures& figures, std::array<std::optional<std::int64_t>, 3> amounts) {
  for (std::size_t i = 0; i < 3; ++i) {
    // A missing or unreadable amount is not taken as zero: it marks the figures as invalid, while
    // the amounts that could be read are still added.
    if (amounts[i]) figures.amount[i] += *amounts[i];
    else figures.valid = false;
  }
}

void CrossFileChecks::Impl::payment_type_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                                             const std::string& key) {
  const std::string type = joined({get(cells, ZAHLART_TYP), get(cells, ZAHLART_NAME)});
  // A repeated payment type is reported and ends here, so its amount is not added a second time.
  if (!unique(line, joined({key, type}))) return;
  Figures& figures = closing.payments_file[type];
  figures.line = line;
  // Payments have one amount, kept in the first place. The other two are given as 0, because an
  // empty optional would mark the figures as invalid.
  add_figures(figures, {amount(cells, Z_ZAHLART_BETRAG), 0, 0});
}

void CrossFileChecks::Impl::currency_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                                         const std::string& key) {
  if (!unique(line, joined({key, get(cells, ZAHLART_WAEH)}))) return;
  Figures& figures = closing.cash_file[std::string(get(cells, ZAHLART_WAEH))];
  figures.line = line;
  add_figures(figures, {amount(cells, ZAHLART_BETRAG_WAEH), 0, 0});
}

CrossFileChecks::CrossFileChecks(bool strict, FindingSink& sink, ClassicSightings& sightings)
    : impl_(std::make_unique<Impl>(strict, sink, sightings)) {}
// Impl must be a complete type where unique_ptr deletes it, so the destructor is defined here and
// not left to the header.
CrossFileChecks::~CrossFileChecks() = default;

void CrossFileChecks::begin_file(OutFile file, const std::vector<std::string>& header) {
  impl_->begin_file(file, header);
}
void CrossFileChecks::row(std::size_t line, const std::vector<std::string>& cells) { impl_->row(line, cells); }
// Silences the lookups into that file, so call it before the rows that point there are passed in;
// otherwise each id they use could be reported as unknown.
void CrossFileChecks::file_unusable(OutFile file) { impl_->unusable.insert(file); }
void CrossFileChecks::finish() { impl_->finish(); }

}  // namespace pc::detail
