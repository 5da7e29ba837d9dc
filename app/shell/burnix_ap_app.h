#pragma once
// CBurnix_APApp: the program. It sets up the application and runs the main window until the
// operator closes it.
#include <QApplication>

class CBurnix_APApp : public QApplication {
    Q_OBJECT

public:
    CBurnix_APApp(int& argc, char** argv);

    // Runs the main window; its end is the program's end.
    int InitInstance();
};
