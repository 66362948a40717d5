// The signature module's own export, its TAR archive of log messages and
// certificates, held against the export's transactions_tse.csv. The CSV
// keeps only what the finish of each transaction signed; the module's
// archive keeps every log message whole. So each log's signature is
// verified against the module's key (the archive's certificate of that
// serial, else the key tse.csv gives), and each signature row must have its
// finish log with the same number, counter, client, time, process type,
// process data and signature, and its start log the row's start time.
//
// A module's archive holds a log per start, update and finish of every
// transaction it ever signed: far more entries than a medium, so it has
// limits of its own. It is read twice, as a stream, the first time for its
// certificates only, so the memory it takes is one entry and a short summary
// per finish log, never the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "after_run/export_check/export_findings.h"

namespace pc {

// What the check of a module's archive takes in at most. A module signs
// three logs per transaction or more (start, updates, finish); four million
// entries cover well over a million transactions. A log message is a few
// hundred bytes, its process data at most a few kilobytes: an entry of more
// than 1 MiB is no log. The total bounds the time an archive built to swell
// can take.
struct TseExportLimits {
  std::size_t max_entries = 4'000'000;
  std::uint64_t max_entry_bytes = 1ULL << 20;
  std::uint64_t max_total_bytes = 8ULL << 30;
};

// The parts of a module's log file name.
struct TseLogName {
  enum class Kind { transaction, system, audit };
  Kind kind = Kind::transaction;
  std::uint64_t counter = 0;      // Sig-
  std::uint64_t transaction = 0;  // No-
  std::string operation;          // Start, Update, Finish
  std::string client;             // Client-
};

// `<Gent|Utc|Unixt|Unix>_<DATE>_Sig-<n>_Log-Tra_No-<n>_<Start|Update|Finish>_Client-<id>[_Fc-<n>].log`,
// or a system (`_Log-Sys…`) or audit (`_Log-Aud…`) log; nothing for
// another name.
std::optional<TseLogName> tse_log_name(std::string_view name);

// `<SERIAL>_X509.<cer|crt|pem|der>`: the serial in lower case; nothing for
// another name.
std::optional<std::string> tse_certificate_serial(std::string_view name);

// The archive's parts: `path` itself, and when it ends in .001 the parts
// .002, .003 … beside it that exist, read one after the other as one
// archive.
std::vector<std::string> tse_export_parts(const std::string& path);

namespace detail {

// The bytes of a file of the export by its name (throws when there is none).
using ExportTableSource = std::function<std::string(const std::string& name)>;

// Checks the module archive at `path` against the export `source` gives;
// its findings go to `sink`.
void check_tse_export(const std::string& path, const ExportTableSource& source, FindingSink& sink,
                      const TseExportLimits& limits = {});

}  // namespace detail

}  // namespace pc
