#pragma once
// The window's production record: when Setting.ini names a file ([Setting] ProductionLog=PATH) or
// a production store ([Setting] ProductionRecord=jsonl:PATH, sqlite:PATH or postgresql://...), every
// device command leaves one record there, the same record the burnix program keeps, with the lot
// [Setting] ProductionLot names. A record that cannot be written stops the device commands until it
// can, so no unit is programmed without its record.
#include "store/production_record.h"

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
    CProductionLog(QString path, bool store, QString lot);
    void open();

    QString m_path;
    bool m_store = false;  // m_path is a store's URL
    QString m_lot;
    QString m_problem;
    std::unique_ptr<burnix::RecordSink> m_sink;
};
