/*
 * Collects what a run leaves out, grouped by closing, and turns it into the closing block of
 * console text. Names and items go to the closing started last, so start_closing has to come
 * before the name_closing and add calls that belong to it. The free functions work on the lists
 * the tally hands out and change nothing in it. Orders are kept beside the other kinds but do not
 * count as faults.
 */
#include "report/left_out.h"

#include <array>
#include <utility>

namespace pc {

namespace {

// The first ids of a kind that a console line names; the log names them all.
constexpr std::size_t kNamedPerKind = 3;

struct KindWords {
  LeftOutKind kind;
  const char* one;
  const char* many;
  const char* one_de;
  const char* many_de;
};

// A closing's line lists its kinds in this order, whatever order the items were added in. A kind
// without a row here would be missing from that line, though left_out_faults would still count it.
constexpr std::array<KindWords, 5> kKinds{{
    {LeftOutKind::document, "document part", "document parts", "Dokumentteil", "Dokumentteile"},
    {LeftOutKind::receipt, "receipt", "receipts", "Beleg", "Belege"},
    {LeftOutKind::line, "line", "lines", "Zeile", "Zeilen"},
    {LeftOutKind::entry, "row", "rows", "Datensatz", "Datensätze"},
    {LeftOutKind::order, "order on purpose", "orders on purpose", "Bestellung mit Absicht", "Bestellungen mit Absicht"},
}};

// File `lines.csv`, place `58301/1` and reason `no text` give "lines.csv 58301/1: no text". An
// empty part drops out together with its separator, and an order is shown without its reason.
std::string named(const LeftOutItem& item) {
  std::string text = item.where;
  if (!item.file.empty()) text = item.file + (text.empty() ? "" : " " + text);
  if (item.kind != LeftOutKind::order && !item.reason.empty()) text += (text.empty() ? "" : ": ") + item.reason;
  return text;
}

std::string closing_line(const ClosingLeftOut& closing, bool german) {
  // One known id is enough to name the closing by its key; the path stands in only when both are
  // empty.
  const bool unnamed = closing.z_nr.empty() && closing.z_kasse_id.empty();
  std::string line;
  if (german)
    line = unnamed ? "Ausgelassen in " + closing.path + ":"
                   : "Ausgelassen in Abschluss " + closing.z_nr + " der Kasse " + closing.z_kasse_id + ":";
  else
    line = unnamed ? "Left out in " + closing.path + ":"
                   : "Left out in closing " + closing.z_nr + " of register " + closing.z_kasse_id + ":";
  bool first_kind = true;
  for (const auto& words : kKinds) {
    std::size_t count = 0;
    std::string ids;
    for (const auto& item : closing.items) {
      if (item.kind != words.kind) continue;
      if (count < kNamedPerKind) ids += (count == 0 ? "" : "; ") + named(item);
      ++count;
    }
    if (count == 0) continue;
    // Five receipts show the count 5, the first three names and then "; ...".
    if (count > kNamedPerKind) ids += "; ...";
    line += first_kind ? " " : ", ";
    const char* word = german ? (count == 1 ? words.one_de : words.many_de) : (count == 1 ? words.one : words.many);
    line += std::to_string(count) + " " + word + " (" + ids + ")";
    first_kind = false;
  }
  return line;
}

}  // namespace

void LeftOutTally::start_closing(std::string path) {
  closings_.push_back({});
  closings_.back().path = std::move(path);
}

void LeftOutTally::name_closing(std::string z_kasse_id, std::string z_nr) {
  // Calling back() on an empty vector is undefined, so a name or item that comes before any
  // start_closing gets a closing of its own, with an empty path.
  if (closings_.empty()) closings_.push_back({});
  closings_.back().z_kasse_id = std::move(z_kasse_id);
  closings_.back().z_nr = std::move(z_nr);
}

void LeftOutTally::add(LeftOutKind kind, std::string file, std::string where, std::string reason) {
  if (closings_.empty()) closings_.push_back({});
  closings_.back().items.push_back({kind, std::move(file), std::move(where), std::move(reason)});
}

// Returns copies, so a list already taken does not show what is added later.
std::vector<ClosingLeftOut> LeftOutTally::closings() const {
  std::vector<ClosingLeftOut> with_items;
  for (const auto& closing : closings_)
    if (!closing.items.empty()) with_items.push_back(closing);
  return with_items;
}

std::size_t left_out_faults(const std::vector<ClosingLeftOut>& closings) {
  std::size_t n = 0;
  for (const auto& closing : closings)
    for (const auto& item : closing.items)
      if (item.kind != LeftOutKind::order) ++n;
  return n;
}

bool documents_left_out(const std::vector<ClosingLeftOut>& closings) {
  for (const auto& closing : closings)
    for (const auto& item : closing.items)
      if (item.kind == LeftOutKind::document) return true;
  return false;
}

const char* left_out_kind_name(LeftOutKind kind) {
  switch (kind) {
    case LeftOutKind::document: return "document";
    case LeftOutKind::receipt: return "receipt";
    case LeftOutKind::line: return "line";
    case LeftOutKind::entry: return "entry";
    case LeftOutKind::order: return "order";
  }
  // The switch has no default, which lets a compiler warn about an unhandled kind; only a value
  // outside the enumerators gets here.
  return "entry";
}

// Expects the list from closings(). A closing without items, as all_closings() can hold, would
// still get a line ending in its colon and be counted in the total.
std::vector<std::string> left_out_lines(const std::vector<ClosingLeftOut>& closings, bool german) {
  std::vector<std::string> lines;
  const std::size_t faults = left_out_faults(closings);
  // Closings that hold only orders give no block. Once there is a fault in another closing, they
  // get their own line and count among the closings of the total.
  if (faults == 0) return {};
  std::size_t orders = 0;
  for (const auto& closing : closings) {
    lines.push_back(closing_line(closing, german));
    for (const auto& item : closing.items)
      if (item.kind == LeftOutKind::order) ++orders;
  }
  // Two receipts and one order in a single closing end as "Left out in all: 2 records in 1
  // closing, besides 1 order on purpose".
  const std::string n = std::to_string(faults), c = std::to_string(closings.size()), o = std::to_string(orders);
  std::string total;
  if (german) {
    total = "Ausgelassen insgesamt: " + n + (faults == 1 ? " Datensatz" : " Datensätze") + " in " + c +
            (closings.size() == 1 ? " Abschluss" : " Abschlüssen");
    if (orders > 0) total += ", außerdem " + o + (orders == 1 ? " Bestellung" : " Bestellungen") + " mit Absicht";
  } else {
    total = "Left out in all: " + n + (faults == 1 ? " record" : " records") + " in " + c +
            (closings.size() == 1 ? " closing" : " closings");
    if (orders > 0) total += ", besides " + o + (orders == 1 ? " order" : " orders") + " on purpose";
  }
  lines.push_back(total);
  return lines;
}

}  // namespace pc
