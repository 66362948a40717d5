// The process-wide run log. One logger with a threshold; sinks are added the
// way a run and the front ends need them:
//  - a record written while nothing is attached first attaches a console
//    sink on standard error with the warning threshold (command-line use);
//  - a windowed run opens everything from debug up, when nothing is attached;
//  - every run appends to the _Parsing.log of its own output directory.
#pragma once

#include <string>
#include <string_view>

namespace pc::runlog {

// The local time as "04/03/2000 17:05:09", for the records that stamp a run.
std::string local_time_text();

void debug(std::string_view message);
void info(std::string_view message);
void warning(std::string_view message);

// True once any sink (console or file) is attached.
bool has_sinks();
// Lowers the threshold to debug, but only while no sink is attached.
void admit_all_if_unconfigured();
// Detaches every file sink and attaches one that appends to `path`, with
// lines "2000-03-04 17:05:09,042 - message". Console sinks stay.
// Throws std::runtime_error when the file cannot be opened.
void attach_file(const std::string& path);
void flush();

// Back to a process without sinks and with the warning threshold (tests).
void reset();

}  // namespace pc::runlog
