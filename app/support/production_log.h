#pragma once
// The window's production record: when Setting.ini names a file ([Setting] ProductionLog=PATH),
// every device command appends one JSON line to it, the same record the burnix program keeps. A file
// that cannot be written stops the device commands until it can, so no unit is programmed without
// its record.
#include "common/production_record.h"

#include <burnix/engine.h>

#include <chrono>
#include <memory>
#include <span>

#include <QString>

class IniProfile;

class CProductionLog {
public:
    // What Setting.ini asks for; nothing when it names no file.
    static std::unique_ptr<CProductionLog> fromSettings(const IniProfile& settings);

    const QString& path() const { return m_path; }
    // True when records can be written; a file that could not be opened is tried again.
    bool ready();
    // Why no record can be written ("" when records can be written).
    const QString& problem() const { return m_problem; }

    struct Unit {
        const char* command = "";  // program, verify, auto, ...
        std::span<const uint8_t> image;
        QString imageFile;
        uint16_t result = 0;
        QString detail;
        std::chrono::steady_clock::duration elapsed{};
        BurnixWriterInfo writer{};
    };
    // Appends the unit's record; "" when it was written, else why not (the file is then tried again
    // at the next command).
    QString append(const BodyInfo& part, const JobRecord& record, const Unit& unit);

private:
    explicit CProductionLog(QString path);
    void open();

    QString m_path;
    QString m_problem;
    std::unique_ptr<burnix::RecordSink> m_sink;
};
