#pragma once
// The window's production record: in the file Setting.ini names ([Setting] ProductionLog=PATH, a
// relative one from the folder of the settings file that names it; without one, ProductionLog.jsonl
// in the program's state folder, settings_places.h), or in
// a production store ([Setting] ProductionRecord=jsonl:PATH, sqlite:PATH or postgresql://...): every
// device command leaves one record there, made and settled by the same unit core the burnix program
// runs, with the lot [Setting] ProductionLot names. A record that cannot be written waits in the
// spool and the command is no pass; a store that cannot be opened stops the device commands until it
// can, so no unit is programmed without its record.
#include "production/record_spool.h"
#include "production/unit_runner.h"
#include "store/production_record.h"

#include <burnix/engine.h>

#include <memory>

#include <QString>

class IniProfile;

class CProductionLog {
public:
    // What Setting.ini asks for: its store, its file, or the file in the state folder.
    static std::unique_ptr<CProductionLog> fromSettings(const IniProfile& settings);

    // The store or file as messages may show it (no password).
    QString name() const;
    // True when records can be written; a store that could not be opened is tried again.
    bool ready();
    // Why no record can be written ("" when records can be written).
    const QString& problem() const { return m_problem; }

    // What a unit of the window needs to keep its record: sink, spool, lot, program version.
    void fillPlan(burnix::UnitPlan& plan) const;
    // After a unit whose record failed: the sink is opened afresh (and checked) before the next one.
    void noteFailure(const QString& problem);

private:
    CProductionLog(QString path, bool store, QString lot);
    void open();

    QString m_path;
    bool m_store = false;  // m_path is a store's URL
    QString m_lot;
    QString m_problem;
    std::unique_ptr<burnix::RecordSink> m_sink;
    std::unique_ptr<burnix::RecordSpool> m_spool;
};
