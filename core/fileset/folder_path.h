// A folder has two spellings here: the prefix that file names are joined to
// ("out/", always with its trailing "/") and the folder's name as messages,
// locks and results give it ("out", without). These two convert at that
// edge, so nothing cuts or adds the "/" by hand; the root "/" stays "/".
#pragma once

#include <string>
#include <string_view>

namespace pc {

// "out/" gives "out"; a name without a trailing "/" comes back unchanged.
inline std::string folder_name(std::string_view prefix) {
  if (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
  return std::string(prefix);
}

// "out" gives "out/"; a prefix already ending in "/" comes back unchanged.
inline std::string folder_prefix(std::string_view folder) {
  std::string prefix(folder);
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return prefix;
}

// A file in a folder, joined with "/" as every other name the tool shows is
// (Windows takes it too), so one run never mixes "out/x" and "out\x"; an
// empty folder is the working folder.
inline std::string in_folder(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder_prefix(folder).append(name);
}

}  // namespace pc
