#pragma once

#include "devserver/backend.h"

#include <string>

namespace devserver {

// The backend's own command-line flags of tremolark-devserver:
//   --queued-answers N    IN_QUEUE answers a job gives before it runs
//   --running-answers N   IN_PROGRESS answers before it completes
//   --catalogue PATH      the catalogue that job requests are checked against
//   --recording-mib N     every job also offers a WAV recording of N MiB (the download benchmark)
// Looks at argv[i]; when it is one of these, reads its value (advancing i) into options and
// returns true. A missing or malformed value throws std::invalid_argument with the message
// to show.
bool parseBackendFlag(int argc, char **argv, int &i, BackendOptions &options);

// The usage lines of those flags, for --help.
std::string backendFlagsUsage();

}  // namespace devserver
