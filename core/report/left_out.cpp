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
};

constexpr std::array<KindWords, 5> kKinds{{
    {LeftOutKind::document, "document part", "document parts"},
    {LeftOutKind::receipt, "receipt", "receipts"},
    {LeftOutKind::line, "line", "lines"},
    {LeftOutKind::entry, "row", "rows"},
    {LeftOutKind::order, "order on purpose", "orders on purpose"},
}};

std::string named(const LeftOutItem& item) {
  std::string text = item.where;
  if (!item.file.empty()) text = item.file + (text.empty() ? "" : " " + text);
  if (item.kind != LeftOutKind::order && !item.reason.empty()) text += (text.empty() ? "" : ": ") + item.reason;
  return text;
}

std::string closing_line(const ClosingLeftOut& closing) {
  std::string line = closing.z_nr.empty() && closing.z_kasse_id.empty()
                         ? "Left out in " + closing.path + ":"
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
    if (count > kNamedPerKind) ids += "; ...";
    line += first_kind ? " " : ", ";
    line += std::to_string(count) + " " + (count == 1 ? words.one : words.many) + " (" + ids + ")";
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
  if (closings_.empty()) closings_.push_back({});
  closings_.back().z_kasse_id = std::move(z_kasse_id);
  closings_.back().z_nr = std::move(z_nr);
}

void LeftOutTally::add(LeftOutKind kind, std::string file, std::string where, std::string reason) {
  if (closings_.empty()) closings_.push_back({});
  closings_.back().items.push_back({kind, std::move(file), std::move(where), std::move(reason)});
}

std::vector<ClosingLeftOut> LeftOutTally::closings() const {
  std::vector<ClosingLeftOut> with_items;
  for (const auto& closing : closings_)
    if (!closing.items.empty()) with_items.push_back(closing);
  return with_items;
}

std::size_t LeftOutTally::faults() const {
  std::size_t n = 0;
  for (const auto& closing : closings_)
    for (const auto& item : closing.items)
      if (item.kind != LeftOutKind::order) ++n;
  return n;
}

std::vector<std::string> left_out_lines(const std::vector<ClosingLeftOut>& closings) {
  std::vector<std::string> lines;
  std::size_t faults = 0, orders = 0;
  for (const auto& closing : closings) {
    lines.push_back(closing_line(closing));
    for (const auto& item : closing.items) ++(item.kind == LeftOutKind::order ? orders : faults);
  }
  if (faults == 0) return {};
  std::string total = "Left out in all: " + std::to_string(faults) + (faults == 1 ? " record" : " records") +
                      " in " + std::to_string(closings.size()) + (closings.size() == 1 ? " closing" : " closings");
  if (orders > 0) total += ", besides " + std::to_string(orders) + (orders == 1 ? " order" : " orders") + " on purpose";
  lines.push_back(total);
  return lines;
}

}  // namespace pc
