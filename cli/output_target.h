// Where one output file goes, and how it is written there:
//   - a regular file is written under a temporary name beside it and renamed into place
//     when complete; it keeps the existing file's mode, and its owner and group where the
//     caller may give them (as `sed -i` does: owner and group, else the group alone, else
//     neither). An existing file the caller could not write is refused;
//   - a device, FIFO or socket is written in place, never replaced;
//   - a symbolic link named by -o is followed to its target, which is then treated as
//     above (the temporary file goes beside the target);
//   - beneath a directory (the several-input form of -o), the missing directories are
//     created and nothing is followed out of the directory: a component that leads out
//     of it, or a final component that is a symbolic link, is refused.
// Every failure comes with a message that names the file and the reason.
#pragma once

#include <string>

#include "output_sink.h"

class OutputTarget {
public:
    OutputTarget() = default;
    OutputTarget(const OutputTarget &) = delete;
    OutputTarget &operator=(const OutputTarget &) = delete;
    ~OutputTarget() { Discard(); }

    // The file -o names. Its directory must exist. False with *message set.
    bool OpenPath(const std::string &path, std::string *message);
    // relative (no "..", no leading '/') beneath the directory open as root (an O_PATH or
    // O_RDONLY descriptor of rootName). False with *message set.
    bool OpenBeneath(int root, const std::string &rootName, const std::string &relative,
                     std::string *message);

    OutputSink &Sink() { return Sink_; }
    // Flushes, closes and, for a replaced file, renames. False with *message set (the
    // temporary file is then removed and an earlier file stays as it was).
    bool Commit(std::string *message);
    // Removes the temporary file, if any; an output written in place keeps what it got.
    void Discard();

private:
    bool OpenIn(int directory, const std::string &base, std::string *message);

    std::string Display_;    // the name in messages
    int Directory_ = -1;     // the output's directory, owned
    std::string Base_;       // the output's name in it
    std::string Temporary_;  // "" when written in place
    int Slot_ = -1;          // the temporary file's slot in the signal table
    int Descriptor_ = -1;
    OutputSink Sink_ = OutputSink::OverDescriptor(-1, "");
};
