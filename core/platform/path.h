// Names are UTF-8 everywhere in the tool. std::filesystem reads a path built
// from a char string in the system's code page on Windows, not as UTF-8
// ("Größe" would become "GrÃ¶Ãe"), so a name handed to it is built from
// UTF-8 explicitly; on Linux the bytes stay as they are.
#pragma once

#include <filesystem>
#include <string>

namespace pc::platform {

inline std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The way back: path::string() gives the code page's bytes on Windows.
inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace pc::platform
