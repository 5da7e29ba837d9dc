#pragma once
// The JobRecord's text fields as the windows fill and show them: UTF-8 texts ended by a NUL, and
// byte strings (customer string, serial string) padded with 0xFF after their last byte.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies the text into the field; false (field untouched) when it does not fit.
template <size_t N>
bool setRecordText(char (&field)[N], const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (static_cast<size_t>(bytes.size()) >= N) return false;
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
    field[bytes.size()] = '\0';
    return true;
}

// The bytes of a padded field up to its first 0xFF.
template <size_t N>
QByteArray paddedBytes(const uint8_t (&field)[N])
{
    const uint8_t* end = std::find(field, field + N, uint8_t{0xFF});
    return QByteArray(reinterpret_cast<const char*>(field), static_cast<qsizetype>(end - field));
}

// Fills the field with 0xFF, then copies at most N of the bytes to its start.
template <size_t N>
void setPaddedBytes(uint8_t (&field)[N], const QByteArray& bytes)
{
    std::fill(field, field + N, uint8_t{0xFF});
    std::copy_n(bytes.constData(), std::min<size_t>(N, static_cast<size_t>(bytes.size())), field);
}
