#include "fileset/output_files.h"

#include <cerrno>
#include <cstring>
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

OutputFiles::~OutputFiles() {
  for (auto*& f : files_)
    if (f) {
      std::fclose(f);
      f = nullptr;
    }
}

void OutputFiles::open(const std::string& directory_prefix) {
  rows_ = {};
  for (const auto& spec : output_file_specs()) {
    auto i = static_cast<std::size_t>(spec.id);
    paths_[i] = directory_prefix + std::string(spec.name);
    std::FILE* f = std::fopen(paths_[i].c_str(), "wb");
    if (!f) throw std::runtime_error("Cannot create " + paths_[i] + ": " + std::strerror(errno));
    files_[i] = f;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    std::fwrite(spec.header.data(), 1, spec.header.size(), f);
    std::fwrite(kEndLine.data(), 1, kEndLine.size(), f);
  }
}

void OutputFiles::write(const Record& record) {
  const auto i = static_cast<std::size_t>(record.file());
  const OutFileSpec& spec = output_file_specs()[i];
  if (record.width() != spec.columns.size())
    throw RowWidthError(std::string(spec.name) + ": a row of " + std::to_string(record.width()) +
                        " fields where the file has " + std::to_string(spec.columns.size()) + " columns");
  std::FILE* f = files_[i];
  const auto& line = record.line();
  std::fwrite(line.data(), 1, line.size(), f);
  std::fwrite(kEndLine.data(), 1, kEndLine.size(), f);
  ++rows_[i];
}

void OutputFiles::close() {
  std::string failed;
  for (std::size_t i = 0; i < kOutFileCount; ++i) {
    if (!files_[i]) continue;
    bool bad = std::ferror(files_[i]) != 0;
    bad = (std::fclose(files_[i]) != 0) || bad;
    files_[i] = nullptr;
    if (bad && failed.empty()) failed = paths_[i];
  }
  if (!failed.empty()) throw std::runtime_error("Could not write " + failed + " completely");
}

void OutputFiles::flush() noexcept {
  for (auto* f : files_)
    if (f) std::fflush(f);
}

}  // namespace pc
