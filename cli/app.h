#pragma once
// The burnix command line: parses the arguments and runs one subcommand.

namespace burnix::cli {

// Returns the process exit status: 0 on pass, result code - 100 on a failure, 64 usage error,
// 65 unusable input, 66 unreadable input, 70 internal error, 73 output not written (the whole table
// is in the help footer and README).
int run(int argc, char** argv);

}  // namespace burnix::cli
