#pragma once
// CBurnix_APApp: the program. It sets up the application and runs the main window until the
// operator closes it.
#include <QApplication>

#include <optional>
#include <string>

class CBurnix_APApp : public QApplication {
    Q_OBJECT

public:
    CBurnix_APApp(int& argc, char** argv);

    // Runs the main window; its end is the program's end. With `engineer` the main window offers
    // its Engineer button.
    int InitInstance(bool engineer = false);

    // What "--help" or "--version" prints when one of them is among the arguments; the program
    // then prints it and ends before the application (and so any window or display) is set up.
    static std::optional<std::string> InfoText(int argc, char** argv);
};
