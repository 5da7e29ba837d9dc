/*
 * Parses INI text into sections and keys matched by case-folded name, and writes one value back by
 * editing lines in place. Reads either use a Parsed the profile holds (snapshot, fromText) or
 * parse each read path afresh, in order, so a profile without one sees edits made between reads.
 * writeString splits the write file into lines that keep their own ends, replaces or inserts one
 * line, rebuilds the bytes with any leading byte order mark, and hands the whole file to
 * writeFileAtomically.
 */
#include "app/support/ini_profile.h"

#include "common/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <filesystem>
#include <vector>

namespace {

// Counts every Parsed construction across all profiles; it is atomic so that parses running at the
// same time are each counted.
std::atomic<long> g_parses{0};

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";  // as editors write one before UTF-8 text

// One line of a file: its text and the line end after it ("\r\n", "\n" or none on the last line).
struct Line {
    QByteArray text;
    QByteArray end;
};

// Each line's end is kept apart from its text so that writeString can rebuild the bytes exactly,
// and a lone '\r' stays in the text. Example: "a\r\nb" gives {"a","\r\n"} and {"b",""}; input
// ending in '\n' gives no empty last line, and empty input gives no lines.
std::vector<Line> splitLines(const QByteArray& bytes)
{
    std::vector<Line> lines;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype feed = bytes.indexOf('\n', at);
        if (feed < 0) {
            lines.push_back({bytes.mid(at), {}});
            break;
        }
        // The check feed > at keeps the look-back inside this line and off index -1 at the start
        // of the bytes.
        const bool cr = feed > at && bytes[feed - 1] == '\r';
        lines.push_back({bytes.mid(at, feed - at - (cr ? 1 : 0)), cr ? QByteArray("\r\n") : QByteArray("\n")});
        at = feed + 1;
    }
    return lines;
}

// Names are trimmed and Unicode case-folded, so "Setting" and " SETTING " are the same name.
QString nameOf(const QByteArray& bytes) { return QString::fromUtf8(bytes.trimmed()).toCaseFolded(); }

// The section name of a "[name]" line (case-folded), nothing for any other line.
std::optional<QString> sectionOf(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith('[')) return std::nullopt;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0) return std::nullopt;
    // Text after the first ']' is ignored, and "[]" gives an empty name, which still opens a
    // section.
    return nameOf(trimmed.mid(1, close - 1));
}

// The key of a "key=value" line (case-folded), nothing for comments and other lines.
std::optional<QString> keyOf(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')) return std::nullopt;
    const qsizetype equals = trimmed.indexOf('=');
    // A line with no '=', or one that starts with '=' after trimming, has no key.
    if (equals <= 0) return std::nullopt;
    return nameOf(trimmed.left(equals));
}

QByteArray withoutMark(const QByteArray& bytes) { return bytes.startsWith(kByteOrderMark) ? bytes.mid(3) : bytes; }

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace

// Every section's keys with their values, the first occurrence of each.
struct IniProfile::Parsed {
    QHash<QString, QHash<QString, QByteArray>> sections;

    explicit Parsed(const QByteArray& bytes)
    {
        ++g_parses;
        // Lines before the first section header belong to no section and are dropped.
        QHash<QString, QByteArray>* section = nullptr;
        for (const Line& line : splitLines(withoutMark(bytes))) {
            if (const auto name = sectionOf(line.text)) {
                // A repeated header returns the same hash, so its keys merge with the earlier
                // ones, and the earlier values win.
                section = &sections[*name];
                continue;
            }
            if (!section) continue;
            // The value is everything after the first '=', trimmed: "a = b=c" gives "b=c".
            if (const auto key = keyOf(line.text); key && !section->contains(*key))
                section->insert(*key, line.text.mid(line.text.indexOf('=') + 1).trimmed());
        }
    }

    std::optional<QByteArray> value(const QString& section, const QString& key) const
    {
        // The query is case-folded the same way as the stored names.
        const auto s = sections.constFind(section.toCaseFolded());
        if (s == sections.cend()) return std::nullopt;
        const auto k = s->constFind(key.toCaseFolded());
        if (k == s->cend()) return std::nullopt;
        return *k;
    }
};

IniProfile::IniProfile(QString path) : m_readPaths{path}, m_writePath(std::move(path)) {}

IniProfile::IniProfile(QStringList readPaths, QString writePath)
    : m_readPaths(std::move(readPaths)), m_writePath(std::move(writePath))
{
}

IniProfile IniProfile::fromText(const QByteArray& text)
{
    // The empty write path makes writes fail and makes sourceOf give nothing.
    IniProfile profile{QString()};
    profile.m_parsed = std::make_shared<const Parsed>(text);
    profile.m_readOnly = true;
    return profile;
}

IniProfile IniProfile::snapshot(const QString& path)
{
    IniProfile profile{path};
    // A missing or unreadable file parses as empty text, so the profile exists and every read
    // gives nothing.
    profile.m_parsed = std::make_shared<const Parsed>(readFile(path).value_or(QByteArray()));
    profile.m_readOnly = true;
    return profile;
}

long IniProfile::parseCount() { return g_parses.load(); }

std::optional<IniProfile::Found> IniProfile::find(const QString& section, const QString& key) const
{
    if (m_parsed) {
        // A held parse reports the write path as its source, which for a snapshot is its one file.
        if (auto value = m_parsed->value(section, key)) return Found{*value, m_writePath};
        return std::nullopt;
    }
    // Each read opens and parses the files in order until one has the key, adding to parseCount
    // each time; an unreadable file is skipped.
    for (const QString& path : m_readPaths) {
        const auto bytes = readFile(path);
        if (!bytes) continue;
        if (auto value = Parsed(*bytes).value(section, key)) return Found{*value, path};
    }
    return std::nullopt;
}

std::optional<QByteArray> IniProfile::readBytes(const QString& section, const QString& key) const
{
    if (auto found = find(section, key)) return found->value;
    return std::nullopt;
}

std::optional<QString> IniProfile::readString(const QString& section, const QString& key) const
{
    if (const auto bytes = readBytes(section, key)) return QString::fromUtf8(*bytes).trimmed();
    return std::nullopt;
}

std::optional<QString> IniProfile::sourceOf(const QString& section, const QString& key) const
{
    const auto found = find(section, key);
    if (!found || found->source.isEmpty()) return std::nullopt;
    return found->source;
}

int IniProfile::readInt(const QString& section, const QString& key, int fallback) const
{
    // Example: "-12ab" gives -12, "+7" gives 7, "x5" gives 0 and a lone "-" gives 0; "99999999999"
    // saturates to 2147483647, or to -2147483647 when negative.
    const auto value = readBytes(section, key);
    if (!value || value->isEmpty()) return fallback;
    qsizetype at = 0;
    bool negative = false;
    if (value->at(0) == '-' || value->at(0) == '+') {
        negative = value->at(0) == '-';
        at = 1;
    }
    long long number = 0;
    for (; at < value->size() && value->at(at) >= '0' && value->at(at) <= '9'; ++at) {
        number = number * 10 + (value->at(at) - '0');
        if (number > 0x7FFFFFFF) number = 0x7FFFFFFF;  // saturate instead of wrapping
    }
    return static_cast<int>(negative ? -number : number);
}

bool IniProfile::writeString(const QString& section, const QString& key, const QString& value, QString* error) const
{
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (m_readOnly || m_writePath.isEmpty()) return fail(QStringLiteral("Read-only profile"));

    QByteArray old;
    // An existing file that cannot be read stops the write, so its content is not replaced by a
    // new file; a missing file starts empty once its folder is made.
    if (QFile::exists(m_writePath)) {
        const auto bytes = readFile(m_writePath);
        if (!bytes) return fail(QStringLiteral("Cannot read %1").arg(m_writePath));
        old = *bytes;
    } else if (const QString folder = QFileInfo(m_writePath).absolutePath(); !QDir().mkpath(folder)) {
        return fail(QStringLiteral("Cannot make folder %1").arg(folder));
    }

    const bool marked = old.startsWith(kByteOrderMark);
    std::vector<Line> lines = splitLines(marked ? old.mid(3) : old);
    // New lines copy the first line's end, so a "\n" file stays "\n"; an empty file, or one with a
    // single unended line, gets "\r\n".
    const QByteArray end = lines.empty() || lines.front().end.isEmpty() ? QByteArray("\r\n") : lines.front().end;
    const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();
    const QString wantedSection = section.toCaseFolded();
    const QString wantedKey = key.toCaseFolded();

    bool inSection = false;
    std::optional<size_t> sectionEnd;  // line after the last non-blank line of the section
    bool written = false;
    // Only the first section with the wanted folded name is searched, because the next header ends
    // the scan. sectionEnd follows its header or its last non-blank line (comments included), so
    // an added key lands before the blank lines that separate sections.
    for (size_t i = 0; i < lines.size() && !written; ++i) {
        if (const auto name = sectionOf(lines[i].text)) {
            if (inSection) break;
            inSection = *name == wantedSection;
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (const auto name = keyOf(lines[i].text); name && *name == wantedKey) {
            // Only this line's text changes, written with the key as the caller spelled it; its
            // end and all other lines stay as read.
            lines[i].text = entry;
            written = true;
        } else if (!lines[i].text.trimmed().isEmpty()) {
            sectionEnd = i + 1;
        }
    }
    if (!written) {
        std::vector<Line> added;
        // With no matching section, the header is added at the end of the file in the caller's
        // spelling.
        if (!sectionEnd) added.push_back({'[' + section.toUtf8() + ']', end});
        added.push_back({entry, end});
        // Example: with lines "[S]", "a=1", "", "[T]" and key b, sectionEnd is 2, so "b=..." goes
        // after "a=1" and before the blank line.
        const size_t at = sectionEnd.value_or(lines.size());
        if (at > 0 && lines[at - 1].end.isEmpty()) lines[at - 1].end = end;  // a last line without its end
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    }

    QByteArray bytes = marked ? QByteArray(kByteOrderMark) : QByteArray();
    for (const Line& line : lines) bytes += line.text + line.end;
    std::string why;
    // The whole file is rewritten in one atomic step, and on failure the reason it reports becomes
    // the error text.
    if (!burnix::writeFileAtomically(
            std::filesystem::path(QFile::encodeName(m_writePath).toStdString()),
            std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())), &why))
        return fail(QString::fromStdString(why));
    return true;
}
