#pragma once

#include <string>
#include <vector>

#include "engine/platform/run_attached.h"

namespace velmor::platform {

// Runs a program in this one's stead and waits for it: on the same console, standard
// streams and process group (a terminal's Ctrl+C reaches it directly), with
// `environment` ("NAME=value" entries) replacing this process's, and with no command
// interpreter (argv[0] is a path; it is not looked up in PATH). While it runs, the
// signals that would end this program (INT, TERM, HUP, QUIT) sent to this process are
// handed on to it, so that stopping this program stops the one it stands for.
// Returns how it ended: its exit status, or minus the signal number that ended it.
AttachedRun run_in_stead(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

// Ends this process by `signal_number`, as a program run in its stead ended, when that
// signal only ends a program (INT, TERM, HUP, QUIT without its core, KILL, PIPE, ALRM,
// USR1, USR2): its caller learns the same end. Returns false, doing nothing, for the
// signal of a crash (SEGV, ABRT, ...), which this program reports instead of dumping
// a core of its own.
bool end_by_same_signal(int signal_number);

// The system's description of a signal ("Segmentation fault").
std::string signal_description(int signal_number);

}  // namespace velmor::platform
