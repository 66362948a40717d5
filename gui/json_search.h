// The recursive search for JSON files below a folder, used by the main
// window's folder button and by the file selection window.
#pragma once

#include <string>
#include <vector>

namespace pc::gui {

// Every file or folder whose name ends in "json", in `folder` itself or in
// any folder below it. Names beginning with "." are neither matched nor
// searched below. Each result is `folder` joined to the entry's path below
// it. Order: the matches of `folder` first, then those of each folder below
// it, depth first, each folder's entries as the file system lists them. A
// folder that does not exist yields nothing; an empty text searches from the
// root of the file system.
std::vector<std::string> find_json_files(const std::string& folder);

}  // namespace pc::gui
