#include "records/scratch_totals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <stdexcept>

#include "fileset/field_format.h"
#include "json/text_form.h"

namespace pc::scratch {

namespace {

// A closing feeds one number per receipt, so each scratch totals file stays
// open between its lines instead of being opened for every number. The lines
// go through the stream's buffer (a write per line cost a tenth of a large
// conversion); the buffer is flushed before the file is read back, and a
// process that ends at once closes, and so flushes, it on the way out.
class TotalsAppender {
 public:
  ~TotalsAppender() { close(); }

  void write(const std::string& directory_prefix, const char* name, bool afresh, Value amount) {
    if (afresh || !f_ || !is_path(directory_prefix, name)) {
      close();
      path_ = directory_prefix + name;
      f_ = std::fopen(path_.c_str(), afresh ? "w" : "a");
      if (!f_) throw std::runtime_error("Cannot write " + path_ + ": " + std::strerror(errno));
    }
    line_.clear();
    append_text_form(line_, amount);
    line_.push_back('\n');
    if (std::fwrite(line_.data(), 1, line_.size(), f_) != line_.size()) {
      close();
      throw std::runtime_error("Cannot write " + path_);
    }
  }

  void flush() {
    if (f_ && std::fflush(f_) != 0) {
      close();
      throw std::runtime_error("Cannot write " + path_);
    }
  }

  void close() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
  }

 private:
  bool is_path(const std::string& directory_prefix, const char* name) const {
    std::string_view p(path_);
    return p.size() == directory_prefix.size() + std::strlen(name) && p.starts_with(directory_prefix) &&
           p.substr(directory_prefix.size()) == name;
  }

  std::FILE* f_ = nullptr;
  std::string path_;
  std::string line_;
};

std::mutex appenders_mutex;
TotalsAppender cash_appender;
TotalsAppender full_appender;

void write_line(const std::string& directory_prefix, const char* name, bool afresh, Value amount) {
  std::lock_guard lock(appenders_mutex);
  (name == kCashFile ? cash_appender : full_appender).write(directory_prefix, name, afresh, amount);
}

void close_appenders() {
  std::lock_guard lock(appenders_mutex);
  cash_appender.close();
  full_appender.close();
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
  if (in.bad()) result.problem = std::string(name) + " kann nicht vollständig gelesen werden";
  else if (number == 0) result.problem = std::string(name) + " ist leer";
  return result;
}

void RunTotals::keep_current(const std::string& directory_prefix) {
  if (!started_) return;
  flush_files();
  current_.cash = read_totals(directory_prefix, kCashFile);
  current_.full = read_totals(directory_prefix, kFullFile);
  done_.push_back(std::move(current_));
  current_ = ClosingFigures{};
  started_ = false;
}

void RunTotals::start(const std::string& directory_prefix, const DocumentContext& ctx) {
  keep_current(directory_prefix);
  current_.z_nr = text_form(ctx.z_nr);
  current_.z_kasse_id = text_form(ctx.z_kasse_id);
  started_ = true;
  scratch::start(directory_prefix, ctx.cash_amount, ctx.full_amount);
}

std::vector<ClosingFigures> RunTotals::finish(const std::string& directory_prefix, std::vector<std::string>& problems) {
  try {
    keep_current(directory_prefix);
  } catch (const std::runtime_error& e) {
    // The last closing's lines did not all reach the file: its figures
    // cannot be checked, which is named instead.
    problems.push_back(e.what());
  }
  close_appenders();
  for (const char* name : {kCashFile, kFullFile}) {
    std::error_code ec;
    std::filesystem::remove(directory_prefix + name, ec);
    if (ec) problems.push_back(directory_prefix + name + " kann nicht gelöscht werden: " + ec.message());
  }
  return std::move(done_);
}

void start(const std::string& directory_prefix, Value cash_amount, Value full_amount) {
  write_line(directory_prefix, kCashFile, true, cash_amount);
  write_line(directory_prefix, kFullFile, true, full_amount);
}

void append_cash(const std::string& directory_prefix, Value amount) {
  write_line(directory_prefix, kCashFile, false, amount);
}

void append_full(const std::string& directory_prefix, Value amount) {
  write_line(directory_prefix, kFullFile, false, amount);
}

void flush_files() {
  std::lock_guard lock(appenders_mutex);
  cash_appender.flush();
  full_appender.flush();
}

}  // namespace pc::scratch
