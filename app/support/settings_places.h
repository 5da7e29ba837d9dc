#pragma once
// Where the desktop program keeps its settings, the same wherever it is started from:
//  - the operator's own Setting.ini in $XDG_CONFIG_HOME/burnix/ (~/.config/burnix/ when unset),
//    with Engineer.ini beside it; every write goes there, its folder made when needed;
//  - defaults an administrator sets for every operator in burnix/Setting.ini under each folder of
//    $XDG_CONFIG_DIRS (/etc/xdg when unset), read only: a key the operator's file lacks comes from
//    the first of them that has it;
//  - a Setting.ini (or Engineer.ini) in the folder the program is started from, as older set-ups
//    kept it: when present it is that set-up's own file, so it wins over the others and takes the
//    writes;
//  - "--config DIR" instead: DIR's Setting.ini and Engineer.ini and nothing else.
// A relative path in a setting is taken from the folder of the file that gave it.
#include "app/support/ini_profile.h"

#include <QString>

namespace SettingsPlaces {

// "--config DIR": the folder of the settings from now on; empty: the usual places.
void useFolder(const QString& folder);

// The operator's settings, read in the order above.
IniProfile settings();
// The engineer window's layout file (one file: the first present of the start folder's and the
// operator's, which is named when neither is).
QString engineerFile();
// Where the program keeps what it makes for itself: $XDG_STATE_HOME/burnix (~/.local/state/burnix).
QString stateFolder();
// A setting's path: a relative one from the folder of the file that gave it.
QString resolvedPath(const IniProfile& profile, const QString& section, const QString& key);

}  // namespace SettingsPlaces
