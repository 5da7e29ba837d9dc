#include "cli/app.h"

int main(int argc, char** argv) { return burnix::cli::run(argc, argv); }
