#include "app/support/production_log.h"

#include "app/support/ini_profile.h"
#include "app/support/versions.h"
#include "catalogue/option_words.h"
#include "store/record_file.h"
#include "production/unit_record.h"
#include "store/production_store.h"

std::unique_ptr<CProductionLog> CProductionLog::fromSettings(const IniProfile& settings)
{
    const auto setting = [&settings](const char* key) {
        return settings.readString(kSettingSection, QString::fromLatin1(key)).value_or(QString()).trimmed();
    };
    const QString lot = setting("ProductionLot");
    if (const QString url = setting("ProductionRecord"); !url.isEmpty())
        return std::unique_ptr<CProductionLog>(new CProductionLog(url, true, lot));
    if (const QString path = setting("ProductionLog"); !path.isEmpty())
        return std::unique_ptr<CProductionLog>(new CProductionLog(path, false, lot));
    return nullptr;
}

CProductionLog::CProductionLog(QString path, bool store, QString lot)
    : m_path(std::move(path)), m_store(store), m_lot(std::move(lot))
{
    open();
}

void CProductionLog::open()
{
    try {
        if (m_store)
            m_sink = burnix::openProductionStore(m_path.toStdString());
        else
            m_sink = std::make_unique<burnix::RecordFile>(m_path.toStdString());
        m_problem.clear();
    } catch (const std::exception& e) {  // StoreError, or a URL of no known kind
        m_sink.reset();
        m_problem = QString::fromStdString(e.what());
    }
}

bool CProductionLog::ready()
{
    if (!m_sink) open();
    return m_sink != nullptr;
}

QString CProductionLog::append(const BodyInfo& part, const JobRecord& record, const Unit& unit)
{
    if (!ready()) return m_problem;
    burnix::UnitReport report;
    report.programVersion = "Burnix_AP " + programVersion().toStdString();
    report.command = unit.command;
    report.lot = m_lot.toStdString();
    report.image = unit.image;
    report.imageFile = unit.imageFile.toStdString();
    report.optionWords = burnix::optionWordsFor(record.bodyIndex, record.optionFlags);
    report.result = unit.result;
    report.detail = unit.detail.toStdString();
    report.elapsed = unit.elapsed;
    report.writer = unit.writer;
    try {
        m_sink->append(burnix::productionRecord(part, report));
        return {};
    } catch (const burnix::StoreError& e) {
        m_sink.reset();  // opened afresh (and checked) before the next record
        m_problem = QString::fromStdString(e.what());
        return m_problem;
    }
}
