/*
 * Writes the current closing's figures to two files and turns each closing's lines into a total
 * and a sum of parts. RunTotals drives one TotalsAppender per file: start archives the closing
 * before and begins a new one, the append methods add lines, drop_current steps back, and finish
 * archives the last closing and deletes the files. started_ tells whether current_ describes a
 * closing not yet moved to done_. start has to come before the appends, since it alone records
 * which closing they belong to.
 */
#include "records/scratch_totals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "fileset/field_format.h"
#include "json/text_form.h"
#include "platform/files.h"

namespace pc::scratch {

namespace detail {

void TotalsAppender::open(bool afresh) {
  // Never through a link: the files are emptied and read back.
  platform::File file = platform::open_writing(path_, afresh ? platform::Create::truncate : platform::Create::append);
  if (!file.is_open()) throw std::runtime_error("Cannot write " + path_ + ": " + std::strerror(errno));
  f_ = platform::stream_of(file, afresh ? "w" : "a");
  if (!f_) throw std::runtime_error("Cannot write " + path_ + ": " + std::strerror(errno));
}

void TotalsAppender::write(bool afresh, Value amount) {
  // Closing first makes open run again below and empty the file; a stream still open would go on
  // after the old lines.
  if (afresh) {
    close();
    text_.clear();
  }
  if (!f_) open(afresh);
  line_.clear();
  append_text_form(line_, amount);
  line_.push_back('\n');
  text_ += line_;
  // A full count may only mean that the line reached the stream's buffer; a full disk can still
  // show up later, in flush.
  if (std::fwrite(line_.data(), 1, line_.size(), f_) != line_.size()) {
    close();
    throw std::runtime_error("Cannot write " + path_);
  }
}

void TotalsAppender::restore(std::string text) {
  close();
  text_ = std::move(text);
  if (text_.empty()) {
    platform::remove_name(path_);
    return;
  }
  // The stream stays open behind the restored text, so further lines of that closing follow it.
  open(true);
  if (std::fwrite(text_.data(), 1, text_.size(), f_) != text_.size()) {
    close();
    throw std::runtime_error("Cannot write " + path_);
  }
}

void TotalsAppender::flush() {
  if (f_ && std::fflush(f_) != 0) {
    // Saved before close, whose fclose may change errno.
    const int error = errno;
    close();
    throw std::runtime_error("Cannot write " + path_ + ": " + std::strerror(error));
  }
}

void TotalsAppender::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

}  // namespace detail

namespace {

// Reads the numbers of one scratch totals file, line by line, from `in`.
template <class LineSource>
FileTotals totals_of_lines(LineSource&& next_line, const char* name) {
  FileTotals result;
  std::size_t number = 0;
  for (std::string line; next_line(line);) {
    ++number;
    double d = 0.0;
    if (!parse_decimal(line, d)) {
      result.problem = "Zeile " + std::to_string(number) + " von " + name + " ist keine Zahl: \"" + line + "\"";
      return result;
    }
    // A sum of such a figure would be off in its last digits: a verdict on
    // it could call a difference a match.
    if (holds_more_than_a_double(line)) {
      result.problem = "Zeile " + std::to_string(number) + " von " + name +
                       " hat mehr Stellen, als eine Summe genau rechnet: \"" + line + "\"";
      return result;
    }
    if (number == 1) result.total = d;
    else result.parts += d;
  }
  if (number == 0) result.problem = std::string(name) + " ist leer";
  return result;
}

}  // namespace

FileTotals totals_of_text(std::string_view text, const char* name) {
  std::size_t at = 0;
  return totals_of_lines(
      [&](std::string& line) {
        if (at >= text.size()) return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        line.assign(text.substr(at, end - at));
        // Steps over the newline, so a final one adds no empty line: in "5\n3\n" the position goes
        // 0, 2, 4 and stops at the size, 4.
        at = end + 1;
        return true;
      },
      name);
}

FileTotals read_totals(const std::string& directory_prefix, const char* name) {
  FileTotals result;
  const std::string path = directory_prefix + name;
  if (platform::kind_of_target(path) != platform::Kind::file) {
    result.problem = std::string(name) + " fehlt";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.problem = std::string(name) + " kann nicht gelesen werden: " + std::strerror(errno);
    return result;
  }
  result = totals_of_lines([&](std::string& line) { return static_cast<bool>(std::getline(in, line)); }, name);
  // getline returns false at the end of the file and on a read error alike; bad() tells them
  // apart.
  if (result.problem.empty() && in.bad()) result.problem = std::string(name) + " kann nicht vollständig gelesen werden";
  return result;
}

RunTotals::RunTotals(const std::string& directory_prefix, const std::string& name_suffix)
    : cash_(directory_prefix + kCashFile + name_suffix), full_(directory_prefix + kFullFile + name_suffix) {}

void RunTotals::keep_current() {
  if (!started_) return;
  flush();
  current_.cash = totals_of_text(cash_.text(), kCashFile);
  current_.full = totals_of_text(full_.text(), kFullFile);
  done_.push_back(std::move(current_));
  current_ = ClosingFigures{};
  // Keeps a second call from archiving the same closing twice.
  started_ = false;
}

void RunTotals::start(const DocumentContext& ctx) {
  // Read before keep_current, which resets started_.
  const bool had_closing = started_;
  keep_current();
  previous_cash_ = had_closing ? cash_.text() : std::string();
  previous_full_ = had_closing ? full_.text() : std::string();
  current_.z_nr = text_form(ctx.z_nr);
  current_.z_kasse_id = text_form(ctx.z_kasse_id);
  // Set before the writes, so that drop_current can still undo this closing if one of them throws.
  started_ = true;
  cash_.write(true, ctx.cash_amount);
  full_.write(true, ctx.full_amount);
}

void RunTotals::drop_current() {
  if (!started_) return;
  cash_.restore(std::move(previous_cash_));
  full_.restore(std::move(previous_full_));
  previous_cash_.clear();
  previous_full_.clear();
  current_ = ClosingFigures{};
  started_ = false;
  // Text left after the restore means there was a closing before. It is taken back out of done_,
  // as keep_current will add it again. Only one earlier text is held, so each start can be undone
  // once.
  if (!done_.empty() && !cash_.text().empty()) {
    // The closing before is the current one again.
    current_ = std::move(done_.back());
    done_.pop_back();
    started_ = true;
  }
}

void RunTotals::append_cash(Value amount) { cash_.write(false, amount); }

void RunTotals::append_full(Value amount) { full_.write(false, amount); }

void RunTotals::flush() {
  cash_.flush();
  full_.flush();
}

std::vector<ClosingFigures> RunTotals::finish(std::vector<std::string>& problems) {
  // Lines that did not all reach the files would give verdicts on part of
  // a closing: that ends the run instead (std::runtime_error).
  keep_current();
  cash_.close();
  full_.close();
  for (const detail::TotalsAppender* file : {&cash_, &full_}) {
    const int error = platform::remove_name(file->path());
    // A file that does not exist is no problem, as when no closing was started.
    if (error != 0 && error != ENOENT)
      problems.push_back(file->path() + " kann nicht gelöscht werden: " + std::strerror(error));
  }
  return std::move(done_);
}

}  // namespace pc::scratch
