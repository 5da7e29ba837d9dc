// Burnix_AP: the operator's desktop program. "--simulate" drives the simulated writer instead of
// USB hardware; it must be chosen before the engine is first called. "--engineer" offers the
// Engineer button. "--help" and "--version" print and end without a window, and "--form" writes a
// project's request form without one.
#include "app/shell/burnix_ap_app.h"
#include "app/shell/form_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (const auto info = CBurnix_APApp::InfoText(argc, argv)) {
        std::fputs(info->c_str(), stdout);
        return 0;
    }
    if (FormCommand::Requested(argc, argv)) return FormCommand::Run(argc, argv);
    bool engineer = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--simulate") == 0) setenv("BURNIX_WRITER", "simulator", 1);
        if (std::strcmp(argv[i], "--engineer") == 0) engineer = true;
    }
    CBurnix_APApp app(argc, argv);
    return app.InitInstance(engineer);
}
