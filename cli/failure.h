#pragma once
// How a subcommand stops short. main turns these into the exit status and the
// message on standard error; nothing is written once either is thrown.
#include <stdexcept>
#include <string>

namespace qv::cli {

// The work was refused: bad file, text the encoding cannot hold, a failed
// check or write. Exit status 1.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The command line itself is wrong. Exit status 2, with the usage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace qv::cli
