#include "cli/app.h"
#include "cli/output.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    int status = burnix::cli::kExitInternal;
    // run() reports its own failures in the form asked for; this is the last guard against an abort.
    try {
        status = burnix::cli::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "burnix: internal error: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "burnix: internal error\n");
    }
    // A closed or full output (a pipe whose reader went away, a full disk) is an output error, never a
    // pass that nobody saw.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == 0) return burnix::cli::kExitIoError;
    return status;
}
