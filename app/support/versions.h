#pragma once
// The versions the program shows, as "1.2.0.0": its own (the build's) and the engine library's.
#include <QString>

QString programVersion();
QString engineVersion();
