// Paths are compared once made absolute and normal, and through symbolic
// links where they exist, so "./out/../out/x" and a link to an input are
// caught as the same file.
#include "summary_option.h"

#include <filesystem>
#include <system_error>

#include "after_run/hand_over_summary.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

// Resolves links in the part of the path that exists and normalises the rest, so a summary file
// that is yet to be written can still be compared.
fs::path normal(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(name), ec);
  // When the file system cannot be asked, the name is cleaned as text alone: "out/../x" still
  // becomes "x" under the current folder, but links stay unresolved.
  if (ec) p = fs::absolute(name).lexically_normal();
  return p;
}

// Expects `a` to have gone through normal() already; an empty `b` is an option not given and
// matches nothing.
bool same_file(const fs::path& a, const std::string& b) { return !b.empty() && a == normal(b); }

bool inside(const fs::path& file, const std::string& folder) {
  if (folder.empty()) return false;
  fs::path dir = normal(folder);
  // Looks at the direct parent, so out/sub/x.html does not count as inside out.
  return file.parent_path() == dir;
}

}  // namespace

std::string summary_refusal(const CommandLineOptions& options) {
  const std::string& name = options.summary;
  if (name.empty()) return {};
  if (options.checkonly) return "--summary " + name + " needs a conversion, and --checkonly converts nothing";
  const fs::path file = normal(name);
  for (const auto& input : options.JSON)
    if (same_file(file, input)) return "--summary " + name + " is an input of the run";
  if (same_file(file, options.report)) return "--summary " + name + " is the run report's file";
  if (same_file(file, options.archive)) return "--summary " + name + " is the archive's file";
  if ((inside(file, options.outdir) || inside(file, options.subset_dir)) && file.filename() != kSummaryName)
    return "--summary " + name + " is in the output folder; only " + kSummaryName + " may go there";
  std::error_code ec;
  const auto status = fs::status(name, ec);
  // A name that does not exist yet passes.
  if (!ec && fs::exists(status) && !fs::is_regular_file(status))
    return "--summary " + name + " exists and is not a regular file";
  return {};
}

}  // namespace pc
