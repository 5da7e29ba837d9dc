#pragma once
// A small INI profile in the manner operators' settings files have always been read: sections and
// keys are matched without regard to case, a missing file, section or key gives the caller's
// default, and an integer is read from the value's leading digits. Writes go to a temporary file
// beside the profile and are renamed into place, so a failed write never damages it. A profile can
// also be read from text held in memory (a file fetched from elsewhere), without touching the disk.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The operator's settings: Setting.ini in the working directory, all keys in its section "Setting".
inline const QString kSettingFile = QStringLiteral("Setting.ini");
inline const QString kSettingSection = QStringLiteral("Setting");

class IniProfile {
public:
    explicit IniProfile(QString path);
    // A read-only profile over the text: writes to it fail.
    static IniProfile fromText(const QByteArray& text);

    const QString& path() const { return m_path; }

    // The value's text with blanks around it removed; nothing when the file, section or key is missing.
    std::optional<QString> readString(const QString& section, const QString& key) const;
    // The leading decimal digits of the value (with an optional sign); 0 when it starts otherwise;
    // `fallback` when the key is missing or its value is empty.
    int readInt(const QString& section, const QString& key, int fallback) const;
    // Replaces the key's value (the first occurrence), adds the key at the end of its section, or
    // adds the section at the end of the file. False when the file could not be written.
    bool writeString(const QString& section, const QString& key, const QString& value) const;

private:
    QStringList lines() const;

    QString m_path;
    std::optional<QByteArray> m_text;
};
