#include "app/shell/burnix_ap_app.h"

#include "app/shell/burnix_ap_dlg.h"

#include <QIcon>

CBurnix_APApp::CBurnix_APApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Burnix_AP"));
    setOrganizationName(QStringLiteral("vantrox"));
    setWindowIcon(QIcon(QStringLiteral(":/burnix/icon.png")));
}

int CBurnix_APApp::InitInstance()
{
    CBurnix_APDlg window;
    window.show();
    window.exec();
    return 0;
}
