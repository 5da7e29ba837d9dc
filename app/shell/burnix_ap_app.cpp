/*
 * Names the application, sets its icon, runs the main window until it closes, and answers --help
 * or --version before any application object is made.
 */
#include "app/shell/burnix_ap_app.h"

#include "app/shell/burnix_ap_dlg.h"
#include "app/support/versions.h"

#include <QIcon>

#include <cstring>

namespace {

// Printed as it stands by InfoText.
const char kHelp[] = R"(Usage: Burnix_AP [--simulate] [--engineer] [--config DIR]
       Burnix_AP --form PROJECT.zav [--to T] [--from F] --part-no P --pdf FORM.pdf
The operator's window of the Burnix production programmer for TK10 and TK60 parts.

  --simulate  drive the simulated writer instead of a USB writer
  --engineer  show the Engineer button, which opens the register sheets laid out
              by Engineer.ini
  --config    keep the settings (Setting.ini, Engineer.ini) in DIR instead of
              ~/.config/burnix with defaults from /etc/xdg/burnix
  --form      write the request form of a saved project as a one-page PDF, without a window
              or a display: --to, --from and --part-no fill its heading (the part number is
              required), --pdf names the file
  --help      print this help and exit
  --version   print the program's and the engine's versions and exit
)";

}  // namespace

CBurnix_APApp::CBurnix_APApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Burnix_AP"));
    setOrganizationName(QStringLiteral("vantrox"));
    setWindowIcon(QIcon(QStringLiteral(":/burnix/icon.png")));
}

int CBurnix_APApp::InitInstance(bool engineer)
{
    // The program ends when its window closes, which the window agrees to only when nothing is lost.
    CBurnix_APDlg window;
    window.ShowEngineerButton(engineer);
    window.show();
    // The event loop's result is not used; once the loop ends, InitInstance returns 0.
    exec();
    return 0;
}

std::optional<std::string> CBurnix_APApp::InfoText(int argc, char** argv)
{
    // Whichever of --help or --version comes first in the arguments wins; other arguments are not
    // checked here.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return std::string(kHelp);
        if (std::strcmp(argv[i], "--version") == 0)
            return QStringLiteral("Burnix_AP %1\nBurnix_DLL %2\n").arg(programVersion(), engineVersion()).toStdString();
    }
    return std::nullopt;
}
