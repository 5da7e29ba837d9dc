#pragma once
// A small INI profile in the manner operators' settings files have always been read: sections and
// keys are matched without regard to case, a missing file, section or key gives the caller's
// default, and an integer is read from the value's leading digits. Writes go to a temporary file
// beside the profile and are renamed into place, so a failed write never damages it.
#include <QString>

#include <optional>

class IniProfile {
public:
    explicit IniProfile(QString path);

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
    QString m_path;
};
