/*
 * Joins the names from the conversion, the lock, the audit and the document type into one sorted
 * list, which also limits what the clean-up may remove.
 */
#include "after_run/medium/folder_names.h"

#include <algorithm>

#include "after_run/medium/index_xml.h"
#include "fileset/export_folder.h"
#include "fileset/temporary_file.h"

namespace pc {

std::vector<std::string> tool_file_names() {
  std::vector<std::string> names = conversion_file_names();
  names.emplace_back(kFolderLock);
  for (auto name : audit_file_names()) names.emplace_back(name);
  names.emplace_back(kIndexDocumentType);
  std::sort(names.begin(), names.end());
  // Drops only neighbouring duplicates, so the sort must come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> remove_abandoned_parts(const std::string& directory) {
  return remove_abandoned_temporaries(directory, tool_file_names());
}

}  // namespace pc
