// A signal (SIGINT, SIGTERM) must end a run at once, also in the steps after
// the conversion: index.xml, the export check, SHA256SUMS, the archive and a
// subset. The front end hands its interruption flag over once; those steps
// look at it in their loops and leave by RunStopped, which no step mistakes
// for a file it could not write (it is no std::runtime_error). Their
// temporary files go with them, so a stopped step leaves no partial file.
#pragma once

#include <atomic>
#include <exception>

namespace pc {

class RunStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "the run was interrupted"; }
};

// The flag a signal raises (nullptr: nothing stops the steps).
void watch_stop_request(const std::atomic<bool>* flag);
bool stop_request_raised();
// Throws RunStopped when the flag is raised.
void leave_if_stop_requested();

}  // namespace pc
