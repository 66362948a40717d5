/*
 * Walks a folder tree and collects the paths of entries whose names end in "json". find_json_files
 * starts with an empty result and an empty visited set, and search hands both by reference down
 * its recursion.
 */
#include "json_search.h"

#include <filesystem>
#include <set>

#include "platform/path.h"

namespace pc::gui {

namespace {

namespace fs = std::filesystem;

// The last four characters count, without a dot: "datajson" matches as well as "a.json". Upper
// case, as in "A.JSON", matches on Windows alone.
bool name_ends_in_json(const std::string& name) {
#ifdef _WIN32
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (auto& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == "json";
#else
  return name.size() >= 4 && name.compare(name.size() - 4, 4, "json") == 0;
#endif
}

// Avoids a double slash: "/" and "a" give "/a", as does an empty base.
std::string join(const std::string& base, const std::string& name) {
  if (!base.empty() && base.back() == '/') return base + name;
  return base + "/" + name;
}

// `visited` holds the folders already searched, by their resolved path, so a
// link that points back up the tree cannot make the search go round forever.
void search(const std::string& folder, std::set<fs::path>& visited, std::vector<std::string>& found) {
  std::error_code ec;
  const fs::path real = fs::canonical(platform::path_of(folder.empty() ? "/" : folder), ec);
  if (ec || !visited.insert(real).second) return;

  std::vector<std::string> subfolders;
  fs::directory_iterator it(platform::path_of(folder.empty() ? "/" : folder), ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // A failed step ends the listing of this folder, but the matches so far stay and the
    // subfolders gathered are still searched.
    if (ec) break;
    const std::string name = platform::utf8_of(it->path().filename());
    if (name.empty() || name.front() == '.') continue;
    const std::string path = join(folder, name);
    if (name_ends_in_json(name)) found.push_back(path);
    std::error_code type_error;
    if (it->is_directory(type_error)) subfolders.push_back(path);
  }
  for (const auto& sub : subfolders) search(sub, visited, found);
}

}  // namespace

std::vector<std::string> find_json_files(const std::string& folder) {
  std::vector<std::string> found;
  std::set<fs::path> visited;
  search(folder, visited, found);
  return found;
}

}  // namespace pc::gui
