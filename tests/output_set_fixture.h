// Small output file sets written by hand, in the exact form the conversion
// writes them: header line, one line per record, every line ending in CR LF,
// amounts in German form, cells holding ";" or a line break in double quotes.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fileset/export_folder.h"
#include "fileset/output_files.h"
#include "fileset/sha256.h"
#include "test_support.h"

namespace pc::test {

inline std::vector<std::string> split_header(std::string_view header) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    auto end = header.find(';', start);
    names.emplace_back(header.substr(start, end - start));
    if (end == std::string_view::npos) return names;
    start = end + 1;
  }
}

inline std::string_view header_of(std::string_view file_name) {
  for (const auto& spec : output_file_specs())
    if (spec.name == file_name) return spec.header;
  return {};
}

// One record line (without its CR LF) of `file_name`: the closing key, then
// the given cells by column name, already in written form; other cells empty.
inline std::string record(std::string_view file_name, const std::string& kasse, const std::string& created,
                          const std::string& z_nr, const std::map<std::string, std::string>& cells = {}) {
  std::string line = kasse + ";" + created + ";" + z_nr;
  auto names = split_header(header_of(file_name));
  for (std::size_t i = 3; i < names.size(); ++i) {
    line += ";";
    if (auto it = cells.find(names[i]); it != cells.end()) line += it->second;
  }
  return line;
}

inline void write_table(const std::string& path, std::string_view header, const std::vector<std::string>& records) {
  std::string text(header);
  text += "\r\n";
  for (const auto& r : records) text += r + "\r\n";
  write_file(path, text);
}

// Marks a hand-written set complete, as a finished run marks its own, so
// that a check sees only the faults a test puts in. A file that is missing
// is left out of the marker.
inline void mark_complete(const std::string& dir) {
  std::vector<WrittenFile> files;
  for (const auto& spec : output_file_specs()) {
    const std::string path = dir + "/" + std::string(spec.name);
    if (!std::filesystem::exists(path)) continue;
    const std::string bytes = read_file(path);
    files.push_back({std::string(spec.name), bytes.size(), sha256_hex(bytes)});
  }
  write_completion_marker(dir + "/", files, RunVerdict{});
}

}  // namespace pc::test
