#include "output_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "after_run/export_validation.h"
#include "after_run/folder_names.h"
#include "after_run/index_xml.h"
#include "after_run/medium.h"
#include "fileset/export_folder.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

// The path as the file system resolves it, also for a name not made yet.
fs::path resolved(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return resolved(a) == resolved(b);
}

bool exists_but_not_a_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// A name the run writes in one of `folders`, by its place or by identity.
std::optional<std::string> folder_file(const std::string& path, const std::vector<std::string>& folders) {
  const fs::path where = resolved(path);
  // report.json is a name the user chose for --report, not one of the tool's.
  std::vector<std::string> names = tool_file_names();
  names.erase(std::remove(names.begin(), names.end(), "report.json"), names.end());
  for (const auto& folder : folders) {
    const fs::path place = resolved(folder);
    const std::string name = where.filename().string();
    if (where.parent_path() == place && std::find(names.begin(), names.end(), name) != names.end()) return folder;
    for (const auto& written : names) {
      std::error_code ec;
      if (fs::equivalent(path, fs::path(folder) / written, ec)) return folder;
    }
  }
  return std::nullopt;
}

std::optional<std::string> refusal(const std::string& option, const std::string& path, const std::string& other_option,
                                   const std::string& other, const CommandLineOptions& options) {
  const std::string named = option + " " + path + ": ";
  if (exists_but_not_a_file(path))
    return named + "it exists and is not a regular file; nothing was written";
  for (const auto& input : options.JSON)
    if (same_file(path, input)) return named + "it is an input of this run (" + input + "); nothing was written";
  if (!other.empty() && same_file(path, other))
    return named + other_option + " names the same file; nothing was written";
  std::vector<std::string> folders{options.outdir.empty() ? std::string(".") : options.outdir};
  if (!options.subset_dir.empty()) folders.push_back(options.subset_dir);
  if (const auto folder = folder_file(path, folders))
    return named + "it is a file the run writes in " + *folder + "; nothing was written";
  return std::nullopt;
}

// The names this run will write in its folders: the conversion's always,
// index.xml and its companions when asked for (or for the archive), the
// check's log when the check runs.
std::vector<std::string> names_this_run_writes(const CommandLineOptions& options) {
  std::vector<std::string> names = conversion_file_names();
  names.emplace_back(kFolderLock);
  if (options.index_xml || !options.archive.empty())
    for (auto name : {std::string_view("index.xml"), kIndexDocumentType, kChecksumListName}) names.emplace_back(name);
  if (options.validate || !options.tse_export.empty()) names.emplace_back(kValidationLogName);
  return names;
}

// An input at a name the run writes in its own folder would be replaced by
// the run's file.
std::optional<std::string> input_in_the_way(const CommandLineOptions& options) {
  std::vector<std::string> folders{options.outdir.empty() ? std::string(".") : options.outdir};
  if (!options.subset_dir.empty()) folders.push_back(options.subset_dir);
  const std::vector<std::string> names = names_this_run_writes(options);
  for (const auto& input : options.JSON)
    for (const auto& folder : folders)
      for (const auto& name : names)
        if (same_file(input, (fs::path(folder) / name).string()))
          return input + ": the input is a file the run writes in " + folder + "; nothing was written";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> refused_output_name(const CommandLineOptions& options) {
  if (auto why = input_in_the_way(options)) return why;
  if (!options.report.empty())
    if (auto why = refusal("--report", options.report, "--archive", options.archive, options)) return why;
  if (!options.archive.empty())
    if (auto why = refusal("--archive", options.archive, "--report", options.report, options)) return why;
  return std::nullopt;
}

}  // namespace pc
