/*
 * Builds a folder's checksum list and reads such a list back. Writing hashes the named files in
 * the order given and finishes the whole text before the list file is opened. Reading sorts each
 * line into entries or unreadable line numbers, so a bad line does not stop those after it.
 */
#include "after_run/medium/checksums.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "after_run/medium/medium.h"
#include "fileset/folder_path.h"
#include "fileset/text_file.h"

namespace pc {

namespace {

constexpr std::size_t kDigestHexLength = 64;

// Gives an empty string at the first character that is no hex digit, so the caller's length test
// rejects it too.
std::string lower_hex(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace

std::string checksum_list_text(const std::string& directory, const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += file_sha256_hex(in_folder(directory, name)) + "  " + name + "\n";
  return text;
}

std::string write_checksum_list(const std::string& directory, const std::vector<std::string>& names) {
  const std::string path = in_folder(directory, kChecksumListName);
  write_text_file(path, checksum_list_text(directory, names));
  return path;
}

ChecksumList read_checksum_list(std::string_view text) {
  ChecksumList list;
  std::size_t number = 0;
  while (!text.empty()) {
    // Counted before blank lines are skipped, so the numbers match the text.
    ++number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string digest = lower_hex(line.substr(0, kDigestHexLength));
    // The shortest line accepted has 67 characters: 64 digits, two separators and one of the name.
    // The size tests come first and keep the index reads inside the line.
    const bool well_formed = digest.size() == kDigestHexLength && line.size() > kDigestHexLength + 2 &&
                             line[kDigestHexLength] == ' ' &&
                             (line[kDigestHexLength + 1] == ' ' || line[kDigestHexLength + 1] == '*');
    if (!well_formed) {
      list.unreadable_lines.push_back(number);
      continue;
    }
    list.entries.push_back({number, std::string(line.substr(kDigestHexLength + 2)), digest});
  }
  return list;
}

}  // namespace pc
