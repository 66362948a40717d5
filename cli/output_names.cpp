#include "output_names.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "after_run/export_check/export_validation.h"
#include "after_run/medium/folder_names.h"
#include "after_run/medium/index_xml.h"
#include "after_run/medium/medium.h"
#include "fileset/export_folder.h"
#include "fileset/folder_path.h"
#include "platform/files.h"
#include "platform/path.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

// The path as the file system resolves it, also for a name not made yet.
fs::path resolved(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(platform::path_of(path), ec);
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(platform::path_of(a), platform::path_of(b), ec)) return true;
  return resolved(a) == resolved(b);
}

bool exists_but_not_a_file(const std::string& path) {
  const platform::Kind kind = platform::kind_of_target(path);
  return kind != platform::Kind::missing && kind != platform::Kind::file;
}

// A name the run writes in one of `folders`, by its place or by identity.
std::optional<std::string> folder_file(const std::string& path, const std::vector<std::string>& folders) {
  const fs::path where = resolved(path);
  // report.json is a name the user chose for --report, not one of the tool's.
  std::vector<std::string> names = tool_file_names();
  names.erase(std::remove(names.begin(), names.end(), "report.json"), names.end());
  for (const auto& folder : folders) {
    const fs::path place = resolved(folder);
    const std::string name = platform::utf8_of(where.filename());
    if (where.parent_path() == place && std::find(names.begin(), names.end(), name) != names.end()) return folder;
    for (const auto& written : names) {
      std::error_code ec;
      if (fs::equivalent(platform::path_of(path), platform::path_of(folder) / written, ec)) return folder;
    }
  }
  return std::nullopt;
}

std::vector<std::string> folders_of(const CommandLineOptions& options) {
  std::vector<std::string> folders{options.outdir.empty() ? std::string(".") : options.outdir};
  if (!options.subset_dir.empty()) folders.push_back(options.subset_dir);
  return folders;
}

// One of the files a run writes at a name the user chose.
struct NamedOutput {
  const char* option;
  const std::string& path;
};

std::optional<std::string> refusal(const NamedOutput& output, const std::vector<NamedOutput>& all,
                                   const CommandLineOptions& options) {
  const std::string named = std::string(output.option) + " " + output.path + ": ";
  if (exists_but_not_a_file(output.path)) return named + "it exists and is not a regular file; nothing was written";
  for (const auto& input : options.JSON)
    if (same_file(output.path, input)) return named + "it is an input of this run (" + input + "); nothing was written";
  for (const auto& other : all)
    if (other.option != output.option && !other.path.empty() && same_file(output.path, other.path))
      return named + other.option + " names the same file; nothing was written";
  const std::vector<std::string> folders = folders_of(options);
  if (const auto folder = folder_file(output.path, folders))
    return named + "it is a file the run writes in " + *folder + "; nothing was written";
  return std::nullopt;
}

// The hand-over report names the medium's checksums, so it stays outside
// the folder it describes: written into it, it would be a file the
// checksum list does not know, or replace the medium's own copy after the
// list was made.
std::optional<std::string> summary_refusal(const CommandLineOptions& options) {
  const std::string named = "--summary " + options.summary + ": ";
  if (options.checkonly) return named + "it needs a conversion, and --checkonly converts nothing";
  const fs::path where = resolved(options.summary);
  for (const auto& folder : folders_of(options))
    if (where.parent_path() == resolved(folder))
      return named + "it is in " + folder +
             ", the folder it describes; write it beside the folder (--archive puts a copy into the medium); "
             "nothing was written";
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
  const std::vector<std::string> folders = folders_of(options);
  const std::vector<std::string> names = names_this_run_writes(options);
  for (const auto& input : options.JSON)
    for (const auto& folder : folders)
      for (const auto& name : names)
        if (same_file(input, in_folder(folder, name)))
          return input + ": the input is a file the run writes in " + folder + "; nothing was written";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> refused_output_name(const CommandLineOptions& options) {
  if (auto why = input_in_the_way(options)) return why;
  const std::vector<NamedOutput> outputs{
      {"--report", options.report}, {"--archive", options.archive}, {"--summary", options.summary}};
  for (const auto& output : outputs)
    if (!output.path.empty())
      if (auto why = refusal(output, outputs, options)) return why;
  if (!options.summary.empty()) return summary_refusal(options);
  return std::nullopt;
}

}  // namespace pc
