#pragma once
// The copy of the code buffer that an export works on: the buffer on screen is never handed to the
// engine. While it lives the record's codeData points at it, codeLength is the buffer's length and
// imageAddress 0; once it is gone the record points at nothing.
#include <burnix/engine.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

class CCodeCopy {
public:
    // `capacity`: room for an export that grows the image in place; the bytes behind the buffer
    // are 0xFF, as erased flash.
    CCodeCopy(JobRecord& record, const QByteArray& buffer, size_t capacity = 0);
    ~CCodeCopy();
    CCodeCopy(const CCodeCopy&) = delete;
    CCodeCopy& operator=(const CCodeCopy&) = delete;

    // The image as the export left it: the record's codeLength bytes, never more than the copy holds.
    QByteArray image() const;

private:
    JobRecord& m_record;
    std::vector<uint8_t> m_bytes;
};
