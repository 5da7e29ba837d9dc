#pragma once
// The request form of a project written as a PDF without a window, for scripts that file forms:
//   Burnix_AP --form PROJECT.zav [--to T] [--from F] --part-no P --pdf FORM.pdf
// It runs on the offscreen platform, so it needs no display.
namespace FormCommand {

// True when the arguments ask for the form ("--form" is among them).
bool Requested(int argc, char** argv);

// Reads the project, draws its form into the PDF file and returns the exit status: 0 written, 1 the
// project could not be read or the file not written (a PDF path naming the project itself is
// refused and the project left as it was), 2 wrong arguments. Errors go to stderr.
int Run(int argc, char** argv);

}  // namespace FormCommand
