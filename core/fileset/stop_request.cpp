/*
 * Holds one process-wide pointer to a flag the caller owns, so the flag must outlive the watching;
 * loops poll it and leave by exception.
 */
#include "fileset/stop_request.h"

namespace pc {

namespace {

std::atomic<const std::atomic<bool>*> watched{nullptr};

}  // namespace

void watch_stop_request(const std::atomic<bool>* flag) { watched.store(flag); }

bool stop_request_raised() {
  const std::atomic<bool>* flag = watched.load(std::memory_order_relaxed);
  return flag && flag->load(std::memory_order_relaxed);
}

void leave_if_stop_requested() {
  if (stop_request_raised()) throw RunStopped();
}

}  // namespace pc
