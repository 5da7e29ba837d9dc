/*
 * Gives the job record a private copy of a byte buffer, padded with 0xFF up to the capacity, for
 * as long as the object lives.
 */
#include "app/shell/code_copy.h"

#include <algorithm>

CCodeCopy::CCodeCopy(JobRecord& record, const QByteArray& buffer, size_t capacity)
    : m_record(record), m_bytes(std::max(capacity, static_cast<size_t>(buffer.size())), 0xFF)
{
    std::copy(buffer.begin(), buffer.end(), m_bytes.begin());
    m_record.codeData = m_bytes.data();
    m_record.codeLength = static_cast<uint32_t>(buffer.size());
    m_record.imageAddress = 0;
}

CCodeCopy::~CCodeCopy() { m_record.codeData = nullptr; }

QByteArray CCodeCopy::image() const
{
    // The export may have changed codeLength, so the result is clamped to the copy: a codeLength
    // of 5000 over a 4096-byte copy yields 4096 bytes.
    const size_t length = std::min<size_t>(m_record.codeLength, m_bytes.size());
    return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), static_cast<qsizetype>(length));
}
