#include "cli/app.h"
#include "cli/output.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const int status = burnix::cli::run(argc, argv);
    // A closed or full output (a pipe whose reader went away, a full disk) is an output error, never a
    // pass that nobody saw.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == 0) return burnix::cli::kExitIoError;
    return status;
}
