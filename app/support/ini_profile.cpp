#include "app/support/ini_profile.h"

#include "common/atomic_file.h"

#include <QFile>
#include <QStringList>

#include <filesystem>

namespace {

QStringList splitLines(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);  // a UTF-8 byte-order mark, as editors write one
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The section name of a "[name]" line, nothing for any other line.
std::optional<QString> sectionOf(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('['))) return std::nullopt;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0) return std::nullopt;
    return trimmed.mid(1, close - 1).trimmed();
}

// The key of a "key=value" line, nothing for comments and other lines.
std::optional<QString> keyOf(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
        return std::nullopt;
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals <= 0) return std::nullopt;
    return trimmed.left(equals).trimmed();
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

IniProfile::IniProfile(QString path) : m_path(std::move(path)) {}

IniProfile IniProfile::fromText(const QByteArray& text)
{
    IniProfile profile{QString()};
    profile.m_text = text;
    return profile;
}

QStringList IniProfile::lines() const
{
    if (m_text) return splitLines(*m_text);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return splitLines(file.readAll());
}

std::optional<QString> IniProfile::readString(const QString& section, const QString& key) const
{
    bool inSection = false;
    for (const QString& line : lines()) {
        if (const auto name = sectionOf(line)) {
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection) continue;
        if (const auto name = keyOf(line); name && sameName(*name, key))
            return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    }
    return std::nullopt;
}

int IniProfile::readInt(const QString& section, const QString& key, int fallback) const
{
    const auto value = readString(section, key);
    if (!value || value->isEmpty()) return fallback;
    qsizetype at = 0;
    bool negative = false;
    if (value->at(0) == QLatin1Char('-') || value->at(0) == QLatin1Char('+')) {
        negative = value->at(0) == QLatin1Char('-');
        at = 1;
    }
    long long number = 0;
    for (; at < value->size() && value->at(at).isDigit() && value->at(at).unicode() < 128; ++at) {
        number = number * 10 + (value->at(at).unicode() - '0');
        if (number > 0x7FFFFFFF) number = 0x7FFFFFFF;  // saturate instead of wrapping
    }
    return static_cast<int>(negative ? -number : number);
}

bool IniProfile::writeString(const QString& section, const QString& key, const QString& value) const
{
    if (m_text) return false;
    QStringList rows = lines();
    const QString entry = key + QLatin1Char('=') + value;
    bool inSection = false;
    qsizetype sectionEnd = -1;  // line after the last non-blank line of the section
    bool written = false;
    for (qsizetype i = 0; i < rows.size() && !written; ++i) {
        if (const auto name = sectionOf(rows[i])) {
            if (inSection) break;
            inSection = sameName(*name, section);
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (const auto name = keyOf(rows[i]); name && sameName(*name, key)) {
            rows[i] = entry;
            written = true;
        } else if (!rows[i].trimmed().isEmpty()) {
            sectionEnd = i + 1;
        }
    }
    if (!written) {
        if (sectionEnd >= 0) {
            rows.insert(sectionEnd, entry);
        } else {
            rows << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        }
    }
    const QByteArray bytes = (rows.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
    return burnix::writeFileAtomically(
        std::filesystem::path(QFile::encodeName(m_path).toStdString()),
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
}
