// Burnix_AP: the operator's desktop program. "--simulate" drives the simulated writer instead of
// USB hardware; it must be chosen before the engine is first called. "--engineer" offers the
// Engineer button. "--config DIR" keeps the settings in DIR instead of the usual places. "--help" and "--version" print and end without a window, and "--form" writes a
// project's request form without one.
#include "app/shell/burnix_ap_app.h"
#include "app/shell/form_command.h"
#include "app/support/settings_places.h"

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
        if (std::strcmp(argv[i], "--config") == 0) {
            if (i + 1 >= argc) {
                std::fputs("Burnix_AP: --config needs a folder\n", stderr);
                return 2;
            }
            SettingsPlaces::useFolder(QString::fromLocal8Bit(argv[++i]));
        }
    }
    CBurnix_APApp app(argc, argv);
    return app.InitInstance(engineer);
}
