#include "fileset/output_files.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "fileset/csv_table.h"
#include "fileset/field_format.h"
#include "fileset/temporary_file.h"
#include "json/errors.h"
#include "json/text_form.h"
#include "platform/path.h"

namespace pc {

namespace {

constexpr std::size_t kLineReserve = 256;
constexpr std::size_t kSpareLines = 16;

// A mark that breaks a line when written as it is, and one that either
// profile's quoting guard changes. Every field passes here, so a field is
// looked at through a table, every byte without a branch, rather than with
// a comparison per mark (or find_first_of's search per byte).
bool breaks_line(char c) { return c == '\n' || c == '\r' || c == '"'; }
constexpr std::array<unsigned char, 256> kGuardMarks = [] {
  std::array<unsigned char, 256> marks{};
  for (unsigned char c : {'\n', '\r', '"', ';'}) marks[c] = 1;
  return marks;
}();
bool needs_guard(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any |= kGuardMarks[static_cast<unsigned char>(c)];
  return any != 0;
}

std::vector<std::string>& spare_lines() {
  thread_local std::vector<std::string> spare;
  return spare;
}

// What the rows need to know of a closing key: whether it breaks a line,
// and where its three columns end. Every row of a document begins with the
// same key, so it is looked at once and kept for the rows that follow.
struct KeyLayout {
  bool known = false;
  std::string text;
  bool breaks = false;
  bool split = false;  // exactly three columns at ";"
  std::array<std::uint32_t, kClosingKeyWidth> ends{};
};

const KeyLayout& layout_of(std::string_view key) {
  thread_local KeyLayout last;
  if (last.known && key == last.text) return last;
  last.known = true;
  last.text.assign(key);
  last.breaks = false;
  std::size_t column = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (breaks_line(key[i])) last.breaks = true;
    if (key[i] == kSeparator[0] && column + 1 < kClosingKeyWidth) last.ends[column] = static_cast<std::uint32_t>(i);
    if (key[i] == kSeparator[0]) ++column;
  }
  last.split = column + 1 == kClosingKeyWidth;
  last.ends[kClosingKeyWidth - 1] = static_cast<std::uint32_t>(key.size());
  return last;
}

}  // namespace

Record::Record(OutFile file, std::string_view closing_key, Profile profile)
    : file_(file), profile_(profile), width_(kClosingKeyWidth) {
  auto& spare = spare_lines();
  if (spare.empty()) {
    line_.reserve(kLineReserve);
  } else {
    line_ = std::move(spare.back());
    spare.pop_back();
  }
  line_ += closing_key;
  const KeyLayout& key = layout_of(closing_key);
  bare_ = !key.breaks;
  key_split_ = key.split;
  for (std::size_t i = 0; i < kClosingKeyWidth; ++i) ends_[i] = key.ends[i];
}

Record::~Record() {
  auto& spare = spare_lines();
  if (line_.capacity() >= kLineReserve && spare.size() < kSpareLines) {
    line_.clear();
    spare.push_back(std::move(line_));
  }
}

inline Record& Record::field(std::string_view text) {
  line_ += kSeparator;
  // Either profile's guard leaves a text without these marks as it is.
  if (!needs_guard(text)) {
    line_ += text;
  } else {
    bare_ = false;
    if (profile_ == Profile::strict) append_csv_cell(line_, text);
    else append_fixed(line_, text);
  }
  end_field();
  return *this;
}

// The accuracy of the numeric column the next field fills; `decimals` for
// any other.
int Record::next_accuracy(int decimals) const {
  const auto& columns = spec_of(file_).columns;
  if (width_ >= columns.size() || columns[width_].type.kind != ColumnType::Kind::numeric) return decimals;
  return columns[width_].type.accuracy;
}

Record& Record::text(Value v) {
  if (v.is_string()) return field(v.raw());
  if (profile_ == Profile::strict) {
    // Strict writes no "None": a value the input lacks leaves the record
    // out, named by its column; a null given for it is no value.
    if (v.is_absent()) throw FieldError(std::string(column_name()) + ": the input gives no value");
    if (v.is_null()) return field("");
  }
  // The text form goes straight into the line; one the guard would change
  // (an object's may hold ";") is taken back and written as any field.
  line_ += kSeparator;
  const std::size_t start = line_.size();
  append_text_form(line_, v);
  if (needs_guard(std::string_view(line_).substr(start))) {
    const std::string form = line_.substr(start);
    line_.resize(start - kSeparator.size());
    return field(form);
  }
  end_field();
  return *this;
}
Record& Record::text(std::string_view v) { return field(v); }
std::string_view Record::column_name() const {
  const auto& columns = spec_of(file_).columns;
  return width_ < columns.size() ? columns[width_].name : std::string_view("a column");
}
Record& Record::amount(Value v, int decimals) {
  if (profile_ == Profile::strict) return field(format_amount(v, decimals, profile_, next_accuracy(decimals)));
  const std::size_t start = line_.size() + kSeparator.size();
  line_ += kSeparator;
  append_amount(line_, v, decimals);
  // A text that is no number is written as it is.
  if (needs_guard(std::string_view(line_).substr(start))) bare_ = false;
  end_field();
  return *this;
}
Record& Record::amount(double v, int decimals) {
  return field(format_amount(v, decimals, profile_, next_accuracy(decimals)));
}
Record& Record::flag(Value v) { return field(format_bool(v)); }

void OutputFiles::start(std::size_t i, std::size_t certificate_columns) {
  const OutFileSpec& spec = output_file_specs()[i];
  HashedFile& file = files_[i];
  file.write(spec.header);
  widths_[i] = spec.columns.size();
  if (spec.id == OutFile::tse) {
    for (std::size_t n = kTableCertificateColumns + 1; n <= certificate_columns; ++n) {
      file.write(kSeparator);
      file.write(certificate_column_name(n));
      ++widths_[i];
    }
  }
  file.write(kEndLine);
}

void OutputFiles::open(const std::string& directory_prefix, std::size_t certificate_columns) {
  rows_ = {};
  uncounted_ = {};
  targets_.clear();
  for (const auto& spec : output_file_specs()) {
    const auto i = static_cast<std::size_t>(spec.id);
    files_[i].open(directory_prefix + std::string(spec.name));
    start(i, certificate_columns);
  }
}

void OutputFiles::open_staged(const std::string& directory_prefix, std::size_t certificate_columns) {
  constexpr int kAttempts = 100;
  rows_ = {};
  uncounted_ = {};
  targets_.assign(kOutFileCount, std::string());
  for (const auto& spec : output_file_specs()) {
    const auto i = static_cast<std::size_t>(spec.id);
    const std::string target = directory_prefix + std::string(spec.name);
    int attempt = 0;
    while (!files_[i].create_new(temporary_name(target)))
      if (++attempt == kAttempts) throw std::runtime_error("Cannot create a file beside " + target);
    targets_[i] = target;
    start(i, certificate_columns);
  }
}

void OutputFiles::commit() {
  std::string folder;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (targets_[i].empty()) continue;
    if (const int error = platform::replace_name(files_[i].path(), targets_[i])) {
      const std::string message = "Cannot write " + targets_[i] + ": " + std::strerror(error);
      discard();
      throw std::runtime_error(message);
    }
    folder = targets_[i];
    targets_[i].clear();
  }
  targets_.clear();
  if (!folder.empty()) platform::sync_folder(platform::utf8_of(platform::path_of(folder).parent_path()));
}

void OutputFiles::discard() noexcept {
  abandon();
  for (std::size_t i = 0; i < targets_.size(); ++i)
    if (!targets_[i].empty()) platform::remove_name(files_[i].path());
  targets_.clear();
}

void OutputFiles::write(const Record& record) {
  const auto i = static_cast<std::size_t>(record.file());
  const OutFileSpec& spec = output_file_specs()[i];
  if (record.width() != widths_[i])
    throw RowWidthError(std::string(spec.name) + ": a row of " + std::to_string(record.width()) +
                        " fields where the file has " + std::to_string(widths_[i]) + " columns");
  HashedFile& file = files_[i];
  file.write(record.line());
  file.write(kEndLine);
  ++rows_[i];
  const std::string& line = record.line();
  if (!record.bare() || line.empty() || line[0] == '#') uncounted_[i] = true;
  // A row that stands bare splits at ";" whatever rows came before it in its
  // file: a guarded cell never reaches past its own row.
  if (observer_) observer_->row(record);
}

std::array<std::optional<std::size_t>, kOutFileCount> OutputFiles::counted_lines() const {
  std::array<std::optional<std::size_t>, kOutFileCount> counts;
  // The header line counts too.
  for (std::size_t i = 0; i < kOutFileCount; ++i)
    if (!uncounted_[i]) counts[i] = rows_[i] + 1;
  return counts;
}

void OutputFiles::close() {
  for (auto& file : files_) {
    try {
      file.close();
    } catch (const std::runtime_error&) {
      abandon();
      throw;
    }
  }
}

void OutputFiles::flush() noexcept {
  for (auto& file : files_) {
    try {
      file.flush();
    } catch (const std::runtime_error&) {
      // On the way out nothing more can be done for it.
    }
  }
}

void OutputFiles::abandon() noexcept {
  for (auto& file : files_) file.abandon();
}

OutputFiles::Mark OutputFiles::mark() const {
  Mark m;
  for (std::size_t i = 0; i < kOutFileCount; ++i) m.bytes[i] = files_[i].written_size();
  m.rows = rows_;
  return m;
}

void OutputFiles::cut_back(const Mark& mark) {
  for (std::size_t i = 0; i < kOutFileCount; ++i) files_[i].cut_back(mark.bytes[i]);
  rows_ = mark.rows;
}

std::vector<WrittenFile> OutputFiles::written() const {
  std::vector<WrittenFile> files;
  for (const auto& spec : output_file_specs()) {
    const HashedFile& file = files_[static_cast<std::size_t>(spec.id)];
    files.push_back({std::string(spec.name), file.size(), file.sha256()});
  }
  return files;
}

}  // namespace pc
