/*
 * Chooses where production records go from the settings and keeps that sink open for the window's
 * units. fromSettings prefers a ProductionRecord store URL, then a ProductionLog path, then a file
 * in the state folder. The constructor builds a spool for the same target and opens the sink at
 * once. ready reopens a missing sink, and noteFailure drops it, so the next ready opens it and
 * flushes the spool again.
 */
#include "app/support/production_log.h"

#include "app/support/ini_profile.h"
#include "app/support/settings_places.h"
#include "app/support/versions.h"
#include "store/production_store.h"
#include "store/record_file.h"

#include <QDir>

std::unique_ptr<CProductionLog> CProductionLog::fromSettings(const IniProfile& settings)
{
    // A missing key reads as empty, so an absent ProductionRecord falls through to the file
    // choices.
    const auto setting = [&settings](const char* key) {
        return settings.readString(kSettingSection, QString::fromLatin1(key)).value_or(QString()).trimmed();
    };
    const QString lot = setting("ProductionLot");
    if (const QString url = setting("ProductionRecord"); !url.isEmpty())
        return std::unique_ptr<CProductionLog>(new CProductionLog(url, true, lot));
    QString path = SettingsPlaces::resolvedPath(settings, kSettingSection, QStringLiteral("ProductionLog"));
    if (path.isEmpty()) {
        // The program's own place, made here; a path the settings name is used as it is.
        QDir().mkpath(SettingsPlaces::stateFolder());
        path = SettingsPlaces::stateFolder() + QStringLiteral("/ProductionLog.jsonl");
    }
    return std::unique_ptr<CProductionLog>(new CProductionLog(path, false, lot));
}

CProductionLog::CProductionLog(QString path, bool store, QString lot)
    : m_path(std::move(path)), m_store(store), m_lot(std::move(lot))
{
    const std::string target = m_path.toStdString();
    m_spool = std::make_unique<burnix::RecordSpool>(m_store ? burnix::RecordSpool::forStore(target)
                                                            : burnix::RecordSpool::forFile(target));
    open();
}

QString CProductionLog::name() const
{
    return m_store ? QString::fromStdString(burnix::withoutPassword(m_path.toStdString())) : m_path;
}

void CProductionLog::open()
{
    const std::string path = m_path.toStdString();
    try {
        if (m_store)
            m_sink = burnix::openProductionStore(path);
        else
            m_sink = std::make_unique<burnix::RecordFile>(path);
        m_problem.clear();
    } catch (const std::exception& e) {  // StoreError, or a URL of no known kind
        m_sink.reset();
        m_problem = QString::fromStdString(burnix::withoutPasswordIn(e.what(), path));
        return;
    }
    try {
        m_spool->flush(*m_sink);  // records that waited go in before any new one
    } catch (const burnix::StoreError&) {
        // They keep waiting; the next opening tries again.
    }
}

bool CProductionLog::ready()
{
    if (!m_sink) open();
    return m_sink != nullptr;
}

void CProductionLog::fillPlan(burnix::UnitPlan& plan) const
{
    plan.programVersion = "Burnix_AP " + programVersion().toStdString();
    plan.lot = m_lot.toStdString();
    // The plan gets plain pointers; the sink and the spool stay owned by this log.
    plan.sink = m_sink.get();
    plan.spool = m_spool.get();
}

void CProductionLog::noteFailure(const QString& problem)
{
    // Without a sink, the next ready() calls open(), which also flushes the waiting records.
    m_sink.reset();
    m_problem = problem;
}
