/*
 * Keeps a closing's amounts in two text files and reads them back as figures. The first line of a
 * file is the stated total and the later lines are its parts. RunTotals collects the previous
 * closing from disk before starting the next, and finish collects the last one and removes both
 * files.
 */
#include "scratch_totals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "field_format.h"
#include "text_form.h"

namespace pc::scratch {

namespace {

void write_line(const std::string& path, const char* mode, Value amount) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
  std::string line = text_form(amount);
  line.push_back('\n');
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  // The file is closed even after a short write, and a failed close counts as a failure because
  // buffered bytes may only be written then.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw std::runtime_error("Cannot write " + path);
}

}  // namespace

FileTotals read_totals(const std::string& directory_prefix, const char* name) {
  FileTotals result;
  const std::string path = directory_prefix + name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    result.problem = std::string(name) + " fehlt";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.problem = std::string(name) + " kann nicht gelesen werden: " + std::strerror(errno);
    return result;
  }
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    double d = 0.0;
    if (!parse_decimal(line, d)) {
      result.problem = "Zeile " + std::to_string(number) + " von " + name + " ist keine Zahl: \"" + line + "\"";
      return result;
    }
    if (number == 1) result.total = d;
    else result.parts += d;
  }
  // The loop also ends on a read error, so that is told apart from a file without lines.
  if (in.bad()) result.problem = std::string(name) + " kann nicht vollständig gelesen werden";
  else if (number == 0) result.problem = std::string(name) + " ist leer";
  return result;
}

// Does nothing before the first start, and a second call cannot add the same closing twice.
void RunTotals::keep_current(const std::string& directory_prefix) {
  if (!started_) return;
  current_.cash = read_totals(directory_prefix, kCashFile);
  current_.full = read_totals(directory_prefix, kFullFile);
  done_.push_back(std::move(current_));
  current_ = ClosingFigures{};
  started_ = false;
}

void RunTotals::start(const std::string& directory_prefix, const DocumentContext& ctx) {
  // Must come first, since scratch::start overwrites the files this reads.
  keep_current(directory_prefix);
  current_.z_nr = text_form(ctx.z_nr);
  current_.z_kasse_id = text_form(ctx.z_kasse_id);
  started_ = true;
  scratch::start(directory_prefix, ctx.cash_amount, ctx.full_amount);
}

std::vector<ClosingFigures> RunTotals::finish(const std::string& directory_prefix, std::vector<std::string>& problems) {
  keep_current(directory_prefix);
  for (const char* name : {kCashFile, kFullFile}) {
    std::error_code ec;
    std::filesystem::remove(directory_prefix + name, ec);
    // A file that was already gone sets no error and is not reported.
    if (ec) problems.push_back(directory_prefix + name + " kann nicht gelöscht werden: " + ec.message());
  }
  return std::move(done_);
}

void start(const std::string& directory_prefix, Value cash_amount, Value full_amount) {
  write_line(directory_prefix + kCashFile, "w", cash_amount);
  write_line(directory_prefix + kFullFile, "w", full_amount);
}

void append_cash(const std::string& directory_prefix, Value amount) {
  write_line(directory_prefix + kCashFile, "a", amount);
}

void append_full(const std::string& directory_prefix, Value amount) {
  write_line(directory_prefix + kFullFile, "a", amount);
}

}  // namespace pc::scratch
