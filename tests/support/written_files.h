#pragma once

#include <string>

namespace tremolark::testing {

// Where a test executable writes its files, so that the secret scan can read every one of
// them at the end of the run. start() makes a fresh folder for this process and points
// TMPDIR, HOME and the XDG folders into it (children inherit them). From then on, a file in
// it that this process deletes or replaces (unlink, remove, rename over it) is kept under
// kept/ by a hard link first, so that what it held is still there to be read at the end.
// Not covered: a file truncated and rewritten in place, one that a child process deletes,
// and files written outside the folder.
class WrittenFiles {
public:
    static void start();
    // The folder, or "" before start().
    static const std::string &root();
    // Removes the folder and everything in it.
    static void stop();
};

}  // namespace tremolark::testing
