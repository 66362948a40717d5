// What the export check's signature rules cost: checks a converted folder
// with them and without them, on one thread and on two, and prints the
// median wall time of each and the difference per signature row.
//
//   signature_cost FOLDER [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "after_run/export_check/export_validation.h"

namespace {

// Wall seconds; `cpu` gets the process's CPU seconds (all threads).
double seconds_of(const std::string& folder, const pc::ExportCheckOptions& options, std::size_t& rows,
                  std::size_t& findings, double& cpu) {
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  const pc::ExportCheckResult result = pc::check_export(folder, "ENG", options);
  // Both clocks are read before the loops below, so counting findings and looking up the row count
  // is not part of the measured time.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  findings = 0;
  for (const auto& f : result.findings)
    if (std::string_view(pc::rule_info(f.rule).name).starts_with("tse-")) ++findings;
  // Without a tally for this file, rows keeps the caller's value, which main starts at 0.
  for (const auto& tally : result.files)
    if (tally.file == "transactions_tse.csv") rows = tally.rows;
  return took.count();
}

// Sorts its own copy, so the caller's times keep their order. The vector must not be empty; an
// even count gives the upper of the two middle values, so 4 runs yield the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: signature_cost FOLDER [RUNS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  // At least one run, because median() indexes into the vector; atoi turns text without a leading
  // number into 0, which becomes 1 here.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  struct Variant {
    const char* name;
    pc::ExportCheckOptions options;
  };
  // The variant without signatures must stay first: the closing loop subtracts entry 0 from each
  // later one.
  const Variant variants[] = {
      {"without", {.signatures = false}},
      {"1 thread", {.signatures = true, .signature_threads = 1}},
      {"2 threads", {.signatures = true, .signature_threads = 2}},
  };
  std::size_t rows = 0;
  std::vector<double> medians, cpu_medians;
  for (const auto& v : variants) {
    std::vector<double> times, cpus;
    std::size_t findings = 0;
    for (int i = 0; i < runs; ++i) {
      double cpu = 0;
      times.push_back(seconds_of(folder, v.options, rows, findings, cpu));
      cpus.push_back(cpu);
    }
    medians.push_back(median(times));
    cpu_medians.push_back(median(cpus));
    std::printf("export check %-10s %7.2f s wall %7.2f s CPU  (tse-* findings: %zu)\n", v.name, medians.back(),
                cpu_medians.back(), findings);
  }
  // Turns a difference in seconds into microseconds per row: with 50000 rows the factor is 20, so
  // 2 s more is 40 us a row. No rows gives 0 instead of a division by zero.
  const double per_row = rows ? 1e6 / static_cast<double>(rows) : 0.0;
  for (std::size_t i = 1; i < medians.size(); ++i) {
    const double wall = medians[i] - medians[0];
    const double cpu = cpu_medians[i] - cpu_medians[0];
    std::printf(
        "signature rules, %-9s %6.2f s wall, %6.2f s CPU for %zu signature rows: %.1f us wall, %.1f us CPU a row\n",
        variants[i].name, wall, cpu, rows, wall * per_row, cpu * per_row);
  }
  return 0;
}
