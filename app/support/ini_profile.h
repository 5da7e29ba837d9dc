#pragma once
// A small INI profile in the manner operators' settings files have always been read: sections and
// keys are matched without regard to case, a missing file, section or key gives the caller's
// default, and an integer is read from the value's leading digits.
//
// A profile reads its files as they are at each read, or (snapshot, fromText) holds text parsed
// once, for a file as large as an engineer's layout read key by key. It may stand on several files:
// the first that has a key gives it, and writes go to one file only. A write changes the bytes of
// its one line and nothing else: other keys, comments, line ends and text in any encoding stay byte
// for byte. It goes to a temporary file beside the profile that is renamed into place, so a failed
// write never damages it.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The operator's settings file (where it lives: settings_places.h), all keys in section "Setting".
inline const QString kSettingFile = QStringLiteral("Setting.ini");
inline const QString kSettingSection = QStringLiteral("Setting");

class IniProfile {
public:
    // One file, read anew at every read and written in place.
    explicit IniProfile(QString path);
    // Files read in order, the first with a key giving it; writes go to `writePath` alone.
    IniProfile(QStringList readPaths, QString writePath);
    // A read-only profile over the text: writes to it fail.
    static IniProfile fromText(const QByteArray& text);
    // The file as it is now, parsed once (nothing when it cannot be read); read-only.
    static IniProfile snapshot(const QString& path);

    // The file written to (the one file read, for a snapshot); empty for text.
    const QString& path() const { return m_writePath; }

    // The value's bytes with blanks around it removed; nothing when the file, section or key is missing.
    std::optional<QByteArray> readBytes(const QString& section, const QString& key) const;
    // The value as UTF-8 text.
    std::optional<QString> readString(const QString& section, const QString& key) const;
    // The file the key's value comes from; nothing when no file has it (or for text).
    std::optional<QString> sourceOf(const QString& section, const QString& key) const;
    // The leading decimal digits of the value (with an optional sign); 0 when it starts otherwise;
    // `fallback` when the key is missing or its value is empty.
    int readInt(const QString& section, const QString& key, int fallback) const;
    // Replaces the key's value (the first occurrence), adds the key at the end of its section, or
    // adds the section at the end of the file; the file's folder is made when missing. False when the
    // file could not be written, with the reason in `error`.
    bool writeString(const QString& section, const QString& key, const QString& value, QString* error = nullptr) const;

    // How many times any profile has parsed text since the program started.
    static long parseCount();

    struct Parsed;

private:
    struct Found {
        QByteArray value;
        QString source;
    };
    std::optional<Found> find(const QString& section, const QString& key) const;

    QStringList m_readPaths;
    QString m_writePath;
    std::shared_ptr<const Parsed> m_parsed;  // text held in memory: m_readPaths is unused
    bool m_readOnly = false;
};
