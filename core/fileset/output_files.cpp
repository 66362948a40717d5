#include "fileset/output_files.h"

#include <stdexcept>

#include "fileset/field_format.h"
#include "json/text_form.h"

namespace pc {

Record::Record(OutFile file, std::string_view closing_key) : file_(file), width_(kClosingKeyWidth) {
  line_.reserve(256);
  line_ += closing_key;
}

inline Record& Record::field(std::string_view text) {
  line_ += kSeparator;
  append_fixed(line_, text);
  ++width_;
  return *this;
}

Record& Record::text(Value v) {
  if (v.is_string()) return field(v.raw());
  return field(text_form(v));
}
Record& Record::text(std::string_view v) { return field(v); }
Record& Record::amount(Value v, int decimals) { return field(format_float(v, decimals)); }
Record& Record::amount(double v, int decimals) { return field(format_float(v, decimals)); }
Record& Record::flag(Value v) { return field(format_bool(v)); }

void OutputFiles::open(const std::string& directory_prefix) {
  rows_ = {};
  for (const auto& spec : output_file_specs()) {
    HashedFile& file = files_[static_cast<std::size_t>(spec.id)];
    file.open(directory_prefix + std::string(spec.name));
    file.write(spec.header);
    file.write(kEndLine);
  }
}

void OutputFiles::write(const Record& record) {
  const auto i = static_cast<std::size_t>(record.file());
  const OutFileSpec& spec = output_file_specs()[i];
  if (record.width() != spec.columns.size())
    throw RowWidthError(std::string(spec.name) + ": a row of " + std::to_string(record.width()) +
                        " fields where the file has " + std::to_string(spec.columns.size()) + " columns");
  HashedFile& file = files_[i];
  file.write(record.line());
  file.write(kEndLine);
  ++rows_[i];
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

std::vector<WrittenFile> OutputFiles::written() const {
  std::vector<WrittenFile> files;
  for (const auto& spec : output_file_specs()) {
    const HashedFile& file = files_[static_cast<std::size_t>(spec.id)];
    files.push_back({std::string(spec.name), file.size(), file.sha256()});
  }
  return files;
}

}  // namespace pc
