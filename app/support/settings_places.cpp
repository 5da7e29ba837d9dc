/*
 * Works out where the settings and the engineer layout file live, choosing among a folder set by
 * useFolder, a file in the current working directory, the operator's XDG config folder and the
 * system XDG config folders. A folder set by useFolder overrides every search. Otherwise settings
 * builds an IniProfile from a lookup list and names the one file it writes to. resolvedPath turns
 * a relative path read from the settings into one taken from the folder of the file that gave it.
 */
#include "app/support/settings_places.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Empty means no folder was chosen; useFolder stores it absolute, so a later change of working
// directory does not move it.
QString g_folder;  // --config DIR

const QString kEngineerFile = QStringLiteral("Engineer.ini");

// An XDG folder variable: only an absolute path counts; otherwise the home-relative default.
QString xdgFolder(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // A relative value such as XDG_CONFIG_HOME=conf is ignored, giving ~/.config instead.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
    return QDir::homePath() + QLatin1Char('/') + fallback;
}

QString userFolder() { return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/burnix"); }

QStringList defaultFolders()
{
    QStringList folders;
    const QString value = qEnvironmentVariable("XDG_CONFIG_DIRS");
    // An unset or empty variable falls back to /etc/xdg; relative entries, including the empty one
    // in "a::b", are dropped.
    for (const QString& folder : (value.isEmpty() ? QStringLiteral("/etc/xdg") : value).split(QLatin1Char(':')))
        if (QDir::isAbsolutePath(folder)) folders << folder + QStringLiteral("/burnix");
    return folders;
}

QString startFolderFile(const QString& name)
{
    const QString path = QDir::current().absoluteFilePath(name);
    // A folder or a missing entry gives an empty string, which the callers read as "not present".
    return QFileInfo(path).isFile() ? path : QString();
}

}  // namespace

namespace SettingsPlaces {

void useFolder(const QString& folder) { g_folder = folder.isEmpty() ? QString() : QDir(folder).absolutePath(); }

IniProfile settings()
{
    if (!g_folder.isEmpty()) return IniProfile(QDir(g_folder).filePath(kSettingFile));
    const QString user = QDir(userFolder()).filePath(kSettingFile);
    QStringList paths;
    const QString started = startFolderFile(kSettingFile);
    if (!started.isEmpty()) paths << started;
    paths << user;
    for (const QString& folder : defaultFolders()) paths << QDir(folder).filePath(kSettingFile);
    // The lookup order is the start-folder file, then the operator's file, then each system
    // folder. Writes go to the start-folder file when it exists, else to the operator's.
    return IniProfile(paths, started.isEmpty() ? user : started);
}

QString engineerFile()
{
    if (!g_folder.isEmpty()) return QDir(g_folder).filePath(kEngineerFile);
    const QString started = startFolderFile(kEngineerFile);
    return started.isEmpty() ? QDir(userFolder()).filePath(kEngineerFile) : started;
}

QString stateFolder()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/burnix");
}

QString resolvedPath(const IniProfile& profile, const QString& section, const QString& key)
{
    const QString value = profile.readString(section, key).value_or(QString());
    // Empty and absolute values are returned as they stand; "fw/a.hex" read from
    // /etc/xdg/burnix/Setting.ini becomes /etc/xdg/burnix/fw/a.hex.
    if (value.isEmpty() || QDir::isAbsolutePath(value)) return value;
    const auto source = profile.sourceOf(section, key);
    // A value whose source file is unknown stays relative.
    if (!source) return value;
    return QDir::cleanPath(QFileInfo(*source).absoluteDir().filePath(value));
}

}  // namespace SettingsPlaces
