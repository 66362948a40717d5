// The archive is read as a stream through libarchive, never unpacked: a name
// in it cannot reach the disk. Its logs are joined to the signature rows by
// the module's serial and the transaction number, the only pair a module
// keeps unique; everything else a row says is then compared with its logs.
// Which finish logs should have a row is less sure: a module may sign for
// registers or days the export does not hold, and orders are signed but not
// written by the default output, so a log without a row is a warning, and
// only for the registers of the export within the span of its signatures.
#include "after_run/export_check/tse_export.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "after_run/export_check/plain_numbers.h"
#include "after_run/export_check/tse_key.h"
#include "after_run/export_check/tse_message.h"
#include "after_run/medium/medium.h"
#include "fileset/c_handle.h"
#include "fileset/csv_table.h"
#include "fileset/file_columns.h"
#include "platform/files.h"
#include "platform/path.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

// Stands between the parts of a joined key, so that "a" with "bc" and "ab" with "c" stay two keys.
constexpr char kJoin = '\x1f';

// The columns the archive is compared with, named through the column table
// so that a misspelt name does not build.
constexpr ColumnHandle kModuleId = column_in("TSE_ID", {OutFile::tse, OutFile::transactions_tse});
constexpr ColumnHandle kModuleSerial = column_in("TSE_SERIAL", {OutFile::tse});
constexpr ColumnHandle kModuleKey = column_in("TSE_PUBLIC_KEY", {OutFile::tse});
constexpr ColumnHandle kTerminalSerial = column_in("TERMINAL_SERIENNR", {OutFile::slaves});
constexpr ColumnHandle kRegisterSerial = column_in("KASSE_SERIENNR", {OutFile::cashregister});
constexpr ColumnHandle kNumber = column_in("TSE_TANR", {OutFile::transactions_tse});
constexpr ColumnHandle kStart = column_in("TSE_TA_START", {OutFile::transactions_tse});
constexpr ColumnHandle kEnd = column_in("TSE_TA_ENDE", {OutFile::transactions_tse});
constexpr ColumnHandle kProcessType = column_in("TSE_TA_VORGANGSART", {OutFile::transactions_tse});
constexpr ColumnHandle kCounter = column_in("TSE_TA_SIGZ", {OutFile::transactions_tse});
constexpr ColumnHandle kSignature = column_in("TSE_TA_SIG", {OutFile::transactions_tse});
constexpr ColumnHandle kFailure = column_in("TSE_TA_FEHLER", {OutFile::transactions_tse});
constexpr ColumnHandle kProcessData = column_in("TSE_VORGANGSDATEN", {OutFile::transactions_tse});

// "<prefix><digits>" at the start of `text`: the number, `text` moved past it.
std::optional<std::uint64_t> take_number(std::string_view& text, std::string_view prefix) {
  // "No-12_Start" with the prefix "No-" gives 12 and leaves "_Start"; the underscore stays for the
  // caller to test. Without the prefix `text` is left as it was; with bad digits it has moved on,
  // so a caller must stop when nothing comes back.
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  const auto end = text.find('_');
  const auto number = detail::whole_decimal_as_written(text.substr(0, end));
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  return number;
}

}  // namespace

// Reads the name from left to right and takes off each part once it is understood.
// "Unixt_1600000000_Sig-42_Log-Tra_No-7_Finish_Client-K1.log" gives counter 42, transaction 7,
// operation Finish and client K1. The date only has to be there; its content is not looked at.
std::optional<TseLogName> tse_log_name(std::string_view name) {
  if (!name.ends_with(".log")) return std::nullopt;
  name.remove_suffix(4);
  const auto first = name.find('_');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view format = name.substr(0, first);
  if (format != "Gent" && format != "Utc" && format != "Unixt" && format != "Unix") return std::nullopt;
  name.remove_prefix(first + 1);
  const auto date_end = name.find('_');
  if (date_end == 0 || date_end == std::string_view::npos) return std::nullopt;
  name.remove_prefix(date_end + 1);
  TseLogName log;
  const auto counter = take_number(name, "Sig-");
  if (!counter) return std::nullopt;
  log.counter = *counter;
  // For system and audit logs the name is read no further than this; they carry a kind and a
  // counter but no transaction, operation or client.
  if (name.starts_with("_Log-Sys")) return log.kind = TseLogName::Kind::system, log;
  if (name.starts_with("_Log-Aud")) return log.kind = TseLogName::Kind::audit, log;
  if (!name.starts_with("_Log-Tra_")) return std::nullopt;
  name.remove_prefix(std::string_view("_Log-Tra_").size());
  const auto number = take_number(name, "No-");
  if (!number || !name.starts_with("_")) return std::nullopt;
  log.transaction = *number;
  name.remove_prefix(1);
  // None of the three words begins another, so at most one matches.
  for (std::string_view operation : {"Start", "Update", "Finish"})
    if (name.starts_with(operation)) log.operation = operation;
  if (log.operation.empty()) return std::nullopt;
  name.remove_prefix(log.operation.size());
  if (!name.starts_with("_Client-")) return std::nullopt;
  name.remove_prefix(std::string_view("_Client-").size());
  // A file counter for logs of the same name ends it; a client id may hold "_".
  const auto fc = name.rfind("_Fc-");
  if (fc != std::string_view::npos && detail::whole_decimal_as_written(name.substr(fc + 4))) name = name.substr(0, fc);
  if (name.empty()) return std::nullopt;
  log.client = std::string(name);
  return log;
}

// The serial is given in lower case, as key_of looks it up: "AB12_X509.CER" gives "ab12". A name
// whose front is not hexadecimal is no certificate's.
std::optional<std::string> tse_certificate_serial(std::string_view name) {
  const auto at = name.rfind("_X509.");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string end = detail::ascii_lower(name.substr(at + 6));
  if (end != "cer" && end != "crt" && end != "pem" && end != "der") return std::nullopt;
  if (!hex_bytes(name.substr(0, at))) return std::nullopt;
  return detail::ascii_lower(name.substr(0, at));
}

// An archive cut into volumes is given by its first, ".001"; the following ones are found by
// counting up. The first gap ends the list: with .002 and .004 beside it, only .001 and .002 are
// read. `path` itself is listed without looking whether it exists.
std::vector<std::string> tse_export_parts(const std::string& path) {
  std::vector<std::string> parts{path};
  if (!path.ends_with(".001")) return parts;
  const std::string stem = path.substr(0, path.size() - 3);
  for (int n = 2; n <= 999; ++n) {
    std::string number = std::to_string(n);
    number.insert(0, 3 - number.size(), '0');
    if (platform::kind_of_target(stem + number) == platform::Kind::missing) break;
    parts.push_back(stem + number);
  }
  return parts;
}

namespace detail {

namespace {

using Reader = CHandle<archive, archive_read_free>;

// The archive cannot be read, or holds more than its limits allow.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Each plain file of the archive in its order: `wants` chooses by name which
// are read (the others are skipped unread), `take` gets their bytes. An
// entry that is no plain file is handed to `refuse` with why.
void for_each_entry(const std::vector<std::string>& parts, const TseExportLimits& limits,
                    const std::function<bool(const std::string&)>& wants,
                    const std::function<void(const std::string&, std::string&&)>& take,
                    const std::function<void(const std::string&, const std::string&)>& refuse) {
  Reader a(archive_read_new());
  if (!a) throw Refused("out of memory");
  // Only the tar format is enabled and no decompression, so a compressed archive is not
  // understood.
  archive_read_support_format_tar(a.get());
  std::vector<const char*> names;
  for (const auto& part : parts) names.push_back(part.c_str());
  // libarchive takes the volumes as one stream and knows the end of the list by the null pointer.
  // The pointers borrow from `parts`.
  names.push_back(nullptr);
  if (archive_read_open_filenames(a.get(), names.data(), 1 << 16) != ARCHIVE_OK)
    throw Refused(archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot be opened");
  std::size_t count = 0;
  archive_entry* entry = nullptr;
  int status;
  // A warning still delivers a usable entry. Any other status ends the loop, and only the end of
  // the archive is accepted after it.
  while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
    // Counted before anything is sorted out, so links, folders and skipped entries use up the
    // limit as well.
    if (++count > limits.max_entries) throw Refused("more than " + std::to_string(limits.max_entries) + " entries");
    // Skipped entries are read past, not into memory, but count all the same.
    if (static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1)) > limits.max_total_bytes)
      throw Refused("more than " + std::to_string(limits.max_total_bytes) + " bytes");
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    // A tar made of the folder "." names its files "./name"; the names are compared without that.
    if (name.rfind("./", 0) == 0) name.erase(0, 2);
    // A hard link can carry the type of a regular file, so the type alone would let it through.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || archive_entry_filetype(entry) == AE_IFLNK) {
      refuse(name, "a link, not followed");
      continue;
    }
    // The entry of the archived folder itself is no finding; any other folder is refused below.
    if (archive_entry_filetype(entry) == AE_IFDIR && (name.empty() || name == ".")) continue;
    if (!is_plain_file_name(name) || archive_entry_filetype(entry) != AE_IFREG) {
      refuse(name, "not a plain file at the top of the archive");
      continue;
    }
    // The size the header declares is tested before the reservation below, so a false one cannot
    // claim more memory than the limit.
    const la_int64_t size = archive_entry_size(entry);
    if (size < 0 || static_cast<std::uint64_t>(size) > limits.max_entry_bytes) {
      refuse(name, "larger than " + std::to_string(limits.max_entry_bytes) + " bytes; not read");
      continue;
    }
    // Asked only after the refusals, so `refuse` hears of the same entries in each pass over the
    // archive, whatever `wants` chooses.
    if (!wants(name)) continue;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 14];
    la_ssize_t n;
    // The bytes that really arrive are held against the limit too. Exceeding it here gives up the
    // whole archive, not just the entry.
    while ((n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0) {
      if (bytes.size() + static_cast<std::size_t>(n) > limits.max_entry_bytes)
        throw Refused(name + " holds more than its header says");
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (n < 0) throw Refused(archive_error_string(a.get()) ? archive_error_string(a.get()) : "entry unreadable");
    take(name, std::move(bytes));
  }
  if (status != ARCHIVE_EOF)
    throw Refused(archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot be read to its end");
  // The test in the loop runs at each header, so what was read after the last header is counted
  // only here.
  if (static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1)) > limits.max_total_bytes)
    throw Refused("more than " + std::to_string(limits.max_total_bytes) + " bytes");
}

// A certificate's bytes as Base64 of its DER: PEM has it between its lines.
std::string certificate_base64(const std::string& bytes) {
  // Without a PEM marker the bytes are taken as DER and encoded.
  if (bytes.find("-----BEGIN") == std::string::npos) return base64_text(bytes);
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + at, end - at);
    // Files with Windows line ends would otherwise leave a carriage return in the Base64.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with("-----")) out += line;
    at = end + 1;
  }
  return out;
}

// A log message names its algorithm by OID, while signature_algorithm is asked by name, so the
// names are tried until one has this OID. Nothing means an algorithm that verify reports as not
// covered.
std::optional<SignatureAlgorithm> algorithm_of_oid(std::string_view oid) {
  for (std::string_view name :
       {"ecdsa-plain-SHA256", "ecdsa-plain-SHA384", "ecdsa-plain-SHA512", "ecdsa-plain-SHA224", "ecdsa-plain-SHA3-256",
        "ecdsa-plain-SHA3-384", "ecdsa-plain-SHA3-512", "ecdsa-plain-SHA3-224"}) {
    auto algorithm = signature_algorithm(name);
    if (algorithm && algorithm->oid == oid) return algorithm;
  }
  return std::nullopt;
}

// What a finish log tells about its transaction.
struct FinishLog {
  std::string name;
  std::uint64_t counter = 0;
  std::string client, process_type, process_data, signature;
  // Empty when the message gave no readable time; the log then agrees with no row's time and is
  // not reported as lacking a row.
  std::optional<std::int64_t> millis;
  bool verified = false;  // a log that does not verify is named for that alone
  // Set by cross_check_rows when a row names the transaction; logs_without_row reports only logs
  // where it is still false.
  bool matched = false;
};

// The export's side: its modules' keys and the registers' serials.
struct ExportSide {
  struct Module {
    std::string serial;  // lower-case hex
    std::string public_key, certificate;
  };
  std::unordered_map<std::string, Module> modules;                 // closing key, TSE_ID
  std::unordered_map<std::string, std::set<std::string>> clients;  // closing key: register and terminal serials
  std::unordered_map<std::string, std::string> register_serial;    // closing key: KASSE_SERIENNR
  std::set<std::string> all_clients;
};

// The first three cells of a row identify its closing, so this holds only for files that begin
// with those three columns. A shorter row gives an empty key.
std::string closing_key(const std::vector<std::string>& cells) {
  return cells.size() < 3 ? std::string() : cells[0] + kJoin + cells[1] + kJoin + cells[2];
}

// A column that is not in the header and a row that is too short both read as empty, so callers
// need not test for either. The view is good only until `cells` is filled with the next row.
std::string_view cell(const std::vector<std::string>& cells, std::optional<std::size_t> at) {
  return at && *at < cells.size() ? std::string_view(cells[*at]) : std::string_view();
}

// One check of one archive. What the export says of its modules and registers is gathered first,
// then the archive's certificates, then its logs by transaction; only then are the rows of
// transactions_tse.csv held against the logs, and the logs left over against the rows. The
// collections are filled once and never reset, so an object serves a single run. `source` and
// `sink` are held by reference and must outlive it.
class ArchiveCheck {
 public:
  ArchiveCheck(const std::string& path, const ExportTableSource& source, FindingSink& sink,
               const TseExportLimits& limits)
      : path_(path),
        file_(platform::utf8_of(platform::path_of(path).filename())),
        source_(source),
        sink_(sink),
        limits_(limits) {}

  // The archive is read twice because a certificate may stand behind the logs it verifies, and the
  // logs are verified as they are read. Holding all logs until the end would take the memory
  // instead.
  void run() {
    const auto parts = tse_export_parts(path_);
    try {
      read_export_side();
      for_each_entry(
          parts, limits_, [](const std::string& name) { return tse_certificate_serial(name).has_value(); },
          [this](const std::string& name, std::string&& bytes) {
            // The first certificate of a serial is kept; a later one of the same serial is
            // ignored.
            certificates_.emplace(*tse_certificate_serial(name), certificate_base64(bytes));
          },
          [this](const std::string& name, const std::string& why) { refused(name, why); });
      // Refused entries are passed over in silence here, since the first pass has already named
      // them.
      for_each_entry(
          parts, limits_, [](const std::string& name) { return name.ends_with(".log"); },
          [this](const std::string& name, std::string&& bytes) { log(name, bytes); },
          [](const std::string&, const std::string&) {});
    } catch (const Refused& e) {
      // What was read of it proves nothing missing.
      unreadable("", sink_.say("the archive cannot be read: ", "Archiv nicht lesbar: ") + e.what());
      return;
    }
    // With no log read, serials_ is empty and cross_check_rows would pass over every row without a
    // word, so the finding has to be made here.
    if (transaction_logs_ == 0)
      return unreadable(
          "", sink_.say("the archive holds no transaction's log", "das Archiv enthält kein Log einer Transaktion"));
    // One finding per module with the number of its logs, where one per log would bury the others.
    if (!key_trouble_.empty())
      for (const auto& [serial, count] : key_trouble_)
        sink_.add(Rule::tse_export_signature, file_, 0, "", serial,
                  sink_.say("no readable key for this serial; " + std::to_string(count) + " logs not verified",
                            "kein lesbarer Schlüssel für diese Seriennummer; " + std::to_string(count) +
                                " Logs nicht geprüft"));
    // The order matters: the rows mark their logs as matched and set the span and the registers
    // that logs_without_row judges by.
    cross_check_rows();
    logs_without_row();
  }

 private:
  void unreadable(const std::string& entry, std::string problem) {
    sink_.add(Rule::tse_export_unreadable, file_, 0, "", entry, std::move(problem));
  }
  void refused(const std::string& name, const std::string& why) {
    unreadable(name, sink_.say("entry not read: ", "Eintrag nicht gelesen: ") + why);
  }

  // tse.csv, cashregister.csv and slaves.csv: what the logs are judged by.
  void read_export_side() {
    // read_table passes the header once and gets back the function for the rows, so columns are
    // looked up once per file.
    read_table("tse.csv", [this](const std::vector<std::string>& header) {
      const auto id = find_column(header, kModuleId.name);
      const auto serial = find_column(header, kModuleSerial.name);
      const auto key = find_column(header, kModuleKey.name);
      // The certificate is spread over several columns; their cells are joined in the order of the
      // header.
      std::vector<std::size_t> certificate;
      for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i].starts_with("TSE_ZERTIFIKAT_")) certificate.push_back(i);
      // Captured by copy: the column positions are locals of the outer function, which has
      // returned before the first row is read.
      return [=, this](std::size_t, const std::vector<std::string>& cells) {
        ExportSide::Module module{detail::ascii_lower(cell(cells, serial)), std::string(cell(cells, key)), ""};
        for (std::size_t c : certificate) module.certificate += cell(cells, c);
        side_.modules.emplace(closing_key(cells) + kJoin + std::string(cell(cells, id)), std::move(module));
      };
    });
    // The client a module signs for may be a register or a terminal, so the serials of both files
    // count for their closing.
    for (const char* file : {"cashregister.csv", "slaves.csv"})
      read_table(file, [this, file](const std::vector<std::string>& header) {
        const auto serial =
            find_column(header, (std::string_view(file) == "slaves.csv" ? kTerminalSerial : kRegisterSerial).name);
        return [=, this](std::size_t, const std::vector<std::string>& cells) {
          const std::string client(cell(cells, serial));
          // An empty serial is not entered. A closing without any serial then has no clients, and
          // cross_check_rows does not judge the client there.
          if (client.empty()) return;
          side_.clients[closing_key(cells)].insert(client);
          // Only the value shown in a finding; whether a client belongs is decided by `clients`.
          if (std::string_view(file) == "cashregister.csv") side_.register_serial.emplace(closing_key(cells), client);
          side_.all_clients.insert(client);
        };
      });
  }

  // `make_row` gets the header and returns what is called with line and cells. Rows read before a
  // failure stay entered.
  template <typename MakeRow>
  void read_table(const std::string& name, MakeRow make_row) {
    try {
      const std::string text = source_(name);
      CsvTable table(text);
      auto row = make_row(table.header());
      std::vector<std::string> cells;
      while (table.next_row(cells)) row(table.line(), cells);
    } catch (const std::exception&) {
      // The export check names a file it cannot read; its rows are then unknown here.
      unusable_.insert(name);
    }
  }

  // The module's key, or null when none can be had. The archive's own certificate is tried first,
  // and tse.csv only when that gives no key. A failure is remembered like a key, so that thousands
  // of logs do not repeat the attempt. The pointer stays good while other serials are added, since
  // a std::map does not move its entries.
  const TseKey* key_of(const std::string& serial) {
    const auto found = keys_.find(serial);
    if (found != keys_.end()) return found->second ? &*found->second : nullptr;
    std::optional<TseKey> key;
    std::string why;
    if (const auto certificate = certificates_.find(serial); certificate != certificates_.end())
      key = TseKey::read("", certificate->second, why);
    if (!key)
      for (const auto& [id, module] : side_.modules)
        if (module.serial == serial && (key = TseKey::read(module.public_key, module.certificate, why))) break;
    // A key whose hash is not the serial signs for another module.
    if (key && key->serial_hex() != serial) key.reset();
    auto& kept = keys_[serial] = std::move(key);
    return kept ? &*kept : nullptr;
  }

  // Files a log under the serial and transaction number its message gives, not those of its name;
  // the name decides only the operation. A disagreement between the two is a finding, but the log
  // is still used.
  void log(const std::string& name, const std::string& bytes) {
    const auto parsed_name = tse_log_name(name);
    if (!parsed_name) return unreadable(name, sink_.say("not a log's name", "kein Name eines Logs"));
    if (parsed_name->kind != TseLogName::Kind::transaction) return;  // system and audit logs: counted only
    const auto read = read_log_message(bytes);
    if (!read)
      return unreadable(name, sink_.say("not a transaction's log message", "keine Log-Nachricht einer Transaktion"));
    const LogMessage& m = read->message;
    const std::string serial = hex_text(m.serial);
    serials_.insert(serial);
    if (m.transaction_number != parsed_name->transaction || m.signature_counter != parsed_name->counter)
      sink_.add(Rule::tse_export_mismatch, file_, 0, "", name,
                sink_.say("the name says No-" + std::to_string(parsed_name->transaction) + " Sig-" +
                              std::to_string(parsed_name->counter) + ", the message " +
                              std::to_string(m.transaction_number) + " and " + std::to_string(m.signature_counter),
                          "der Name nennt No-" + std::to_string(parsed_name->transaction) + " Sig-" +
                              std::to_string(parsed_name->counter) + ", die Nachricht " +
                              std::to_string(m.transaction_number) + " und " + std::to_string(m.signature_counter)));
    // Verified before it is filed, since a finish log keeps the outcome for the comparison of
    // signatures.
    const bool verified = verify(name, serial, *read);
    ++transaction_logs_;
    const std::string key = serial + kJoin + std::to_string(m.transaction_number);
    if (parsed_name->operation == "Start") {
      // For a second log of the same transaction and operation the first one read stays.
      starts_.emplace(key, read->log_millis);
    } else if (parsed_name->operation == "Update") {
      updated_.insert(key);
    } else {
      FinishLog finish{name,        m.signature_counter, m.client_id, m.process_type, m.process_data,
                       m.signature, read->log_millis,    verified,    false};
      finishes_.emplace(key, std::move(finish));
    }
  }

  // True only when the signature was checked and holds. A missing key is merely counted per
  // serial, and run reports it once. A signature that cannot be converted to DER gets the same
  // wording as one that does not verify.
  bool verify(const std::string& name, const std::string& serial, const ReadLogMessage& read) {
    const TseKey* key = key_of(serial);
    if (!key) return ++key_trouble_[serial], false;
    const auto algorithm = algorithm_of_oid(read.message.algorithm_oid);
    const auto der = signature_der(read.message.signature, key->scalar_bytes());
    if (algorithm && der && verifier_.verify(*key, algorithm->digest, read.signed_bytes, *der)) return true;
    sink_.add(Rule::tse_export_signature, file_, 0, "", name,
              !algorithm
                  ? sink_.say("signed with an algorithm not covered", "mit einem nicht abgedeckten Verfahren signiert")
                  : sink_.say("the signature does not verify against the module's key",
                              "die Signatur passt nicht zum Schlüssel des Moduls"));
    return false;
  }

  // The finding is placed at the row in transactions_tse.csv, with the log named in its text.
  void mismatch(std::size_t line, std::string_view column, std::string_view row_value, const std::string& log,
                const std::string& log_value) {
    sink_.add(Rule::tse_export_mismatch, "transactions_tse.csv", line, column, row_value,
              sink_.say(std::string(column) + " " + std::string(row_value) + ", the log " + log + " has " + log_value,
                        std::string(column) + " " + std::string(row_value) + ", das Log " + log + " hat " + log_value));
  }

  static std::string time_text(const std::optional<std::int64_t>& millis) {
    return millis ? utc_text(*millis) : std::string("?");
  }
  // The module keeps whole seconds in its most common forms; finer parts
  // of the row's time are not compared.
  static bool same_second(const std::optional<TimePoint>& row, const std::optional<std::int64_t>& log) {
    // Rounded down before 1970 as well: -1 ms belongs to second -1, where plain division would
    // give 0 and put it together with +1 ms.
    const auto second = [](std::int64_t millis) { return millis >= 0 ? millis / 1000 : (millis - 999) / 1000; };
    // 1500 and 1999 ms agree, 1999 and 2000 do not. A time missing on either side counts as a
    // difference.
    return row && log && second(row->millis) == second(*log);
  }

  void cross_check_rows() {
    // Without tse.csv no row can be traced to its module. The span then stays empty, so
    // logs_without_row says nothing either.
    if (unusable_.count("tse.csv")) return;
    try {
      const std::string text = source_("transactions_tse.csv");
      CsvTable table(text);
      const auto& h = table.header();
      const auto tse_id = find_column(h, kModuleId.name), number = find_column(h, kNumber.name),
                 start = find_column(h, kStart.name), end = find_column(h, kEnd.name),
                 type = find_column(h, kProcessType.name), counter = find_column(h, kCounter.name),
                 signature = find_column(h, kSignature.name), failure = find_column(h, kFailure.name),
                 data = find_column(h, kProcessData.name);
      std::vector<std::string> cells;
      while (table.next_row(cells)) {
        // A row that reports a failure and has no signature has no log to be compared with; one
        // that has both is checked.
        if (!cell(cells, failure).empty() && cell(cells, signature).empty()) continue;
        const auto module = side_.modules.find(closing_key(cells) + kJoin + std::string(cell(cells, tse_id)));
        // Rows of another module are not this archive's to judge.
        if (module == side_.modules.end() || !serials_.count(module->second.serial)) continue;
        // The number is taken as it stands in the cell, while the logs' keys are made from a
        // number: "007" does not find transaction 7.
        const std::string key = module->second.serial + kJoin + std::string(cell(cells, number));
        // The span runs from the earliest start to the latest end. It is widened before the log is
        // looked up, so a row whose log is missing counts as well.
        if (const auto t = read_iso_time(cell(cells, start))) first_ = std::min(first_.value_or(t->millis), t->millis);
        if (const auto t = read_iso_time(cell(cells, end))) last_ = std::max(last_.value_or(t->millis), t->millis);
        // Only closings with a row signed by a module of this archive contribute their registers
        // and terminals.
        if (const auto& clients = side_.clients[closing_key(cells)]; !clients.empty())
          export_clients_.insert(clients.begin(), clients.end());
        const auto found = finishes_.find(key);
        if (found == finishes_.end()) {
          sink_.add(Rule::tse_export_missing_log, "transactions_tse.csv", table.line(), kNumber.name,
                    cell(cells, number),
                    sink_.say("no finish log of this transaction in " + file_,
                              "kein Abschluss-Log dieser Transaktion in " + file_));
          continue;
        }
        FinishLog& log = found->second;
        log.matched = true;
        const std::size_t line = table.line();
        // The client is judged by the row's own closing, so a register known only from another
        // closing does not count.
        const auto& clients = side_.clients[closing_key(cells)];
        if (!clients.empty() && !clients.count(log.client))
          mismatch(line, kRegisterSerial.name, side_.register_serial[closing_key(cells)], log.name, log.client);
        // Compared as text, so a counter with leading zeros differs.
        if (cell(cells, counter) != std::to_string(log.counter))
          mismatch(line, kCounter.name, cell(cells, counter), log.name, std::to_string(log.counter));
        // Compared as bytes, not as Base64 text; a cell that does not decode counts as empty and
        // so differs. An unverified log is left out, as it already has its own finding.
        if (log.verified && base64_bytes(cell(cells, signature)).value_or("") != log.signature)
          mismatch(line, kSignature.name, cell(cells, signature), log.name, base64_text(log.signature));
        if (!same_second(read_iso_time(cell(cells, end)), log.millis))
          mismatch(line, kEnd.name, cell(cells, end), log.name, time_text(log.millis));
        if (cell(cells, type) != log.process_type)
          mismatch(line, kProcessType.name, cell(cells, type), log.name, log.process_type);
        // After updates the finish log holds all process data since the start.
        if (!updated_.count(key) && !cell(cells, data).empty() && cell(cells, data) != log.process_data)
          mismatch(line, kProcessData.name, cell(cells, data), log.name, log.process_data);
        // A start log missing from the archive is no finding; the start is compared only when
        // there is one.
        if (const auto started = starts_.find(key); started != starts_.end())
          if (!same_second(read_iso_time(cell(cells, start)), started->second))
            mismatch(line, kStart.name, cell(cells, start), "Start", time_text(started->second));
      }
    } catch (const std::exception&) {
      // Named by the export check already; nothing is judged missing then.
      checked_rows_ = false;
    }
  }

  // Finish logs of the export's registers, within the span of its
  // signatures, that no row names.
  void logs_without_row() {
    // If the rows could not be read to their end, a log without a match proves nothing, and
    // without both ends of the span none can be placed in it.
    if (!checked_rows_ || !first_ || !last_) return;
    std::vector<const FinishLog*> missing;
    // The span is 999 ms wider on both sides because rows and logs agree by the second: a row
    // ending at 10.000 s matches a log of 10.999 s. When no closing gave a client, logs of any
    // client count.
    for (const auto& [key, log] : finishes_)
      if (!log.matched && log.millis && *log.millis >= *first_ - 999 && *log.millis <= *last_ + 999 &&
          (export_clients_.empty() || export_clients_.count(log.client)))
        missing.push_back(&log);
    // An unordered_map has no dependable order; sorting by signature counter gives the findings
    // the order in which the module signed.
    std::sort(missing.begin(), missing.end(),
              [](const FinishLog* a, const FinishLog* b) { return a->counter < b->counter; });
    for (const FinishLog* log : missing)
      sink_.add(
          Rule::tse_export_missing_row, file_, 0, "", log->name,
          sink_.say("a finished transaction of " + log->client + " with no row in transactions_tse.csv",
                    "eine abgeschlossene Transaktion von " + log->client + " ohne Zeile in transactions_tse.csv"));
  }

  // `file_` is the archive's name without its folder, as the findings show it.
  std::string path_, file_;
  const ExportTableSource& source_;
  FindingSink& sink_;
  TseExportLimits limits_;
  ExportSide side_;
  // Files of the export that could not be read to their end.
  std::set<std::string> unusable_;
  std::map<std::string, std::string> certificates_;  // serial: Base64 DER
  // An entry without a key means that reading one was tried and failed.
  std::map<std::string, std::optional<TseKey>> keys_;
  std::map<std::string, std::size_t> key_trouble_;
  TseVerifier verifier_;
  // The modules with at least one readable transaction log here; rows of others are not judged.
  std::set<std::string> serials_;
  // Only logs whose message could be read are counted.
  std::size_t transaction_logs_ = 0;
  std::unordered_map<std::string, std::optional<std::int64_t>> starts_;
  // Transactions with an update log, whose process data is not compared with the row.
  std::set<std::string> updated_;
  std::unordered_map<std::string, FinishLog> finishes_;
  std::set<std::string> export_clients_;
  std::optional<std::int64_t> first_, last_;
  // Turned off when reading transactions_tse.csv fails part way.
  bool checked_rows_ = true;
};

}  // namespace

void check_tse_export(const std::string& path, const ExportTableSource& source, FindingSink& sink,
                      const TseExportLimits& limits) {
  ArchiveCheck(path, source, sink, limits).run();
}

}  // namespace detail

}  // namespace pc
