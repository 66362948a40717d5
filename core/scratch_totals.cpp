#include "scratch_totals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "text_form.h"

namespace pc::scratch {

namespace {

void write_line(const std::string& path, const char* mode, Value amount) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
  std::string line = text_form(amount);
  line.push_back('\n');
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw std::runtime_error("Cannot write " + path);
}

}  // namespace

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
