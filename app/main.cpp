// Burnix_AP: the operator's desktop program. "--simulate" drives the simulated writer instead of
// USB hardware; it must be chosen before the engine is first called.
#include "app/shell/burnix_ap_app.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--simulate") == 0) setenv("BURNIX_WRITER", "simulator", 1);
    CBurnix_APApp app(argc, argv);
    return app.InitInstance();
}
