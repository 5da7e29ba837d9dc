#include "app/shell/message_log.h"

#include "common/log_record.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <chrono>

namespace {

uint32_t steadyTicks()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

CMessageLog::CMessageLog(QPlainTextEdit* pane) : m_pane(pane), m_ticks(steadyTicks) {}

void CMessageLog::AppendLog(const QString& text)
{
    m_text += text;
    // The pane breaks lines at "\n" alone; a "\r" would start an extra empty paragraph.
    QString shown = text;
    shown.remove(QLatin1Char('\r'));
    QTextCursor cursor(m_pane->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
    m_pane->verticalScrollBar()->setValue(m_pane->verticalScrollBar()->maximum());
}

void CMessageLog::Clear()
{
    m_text.clear();
    m_pane->clear();
    m_counter = 0;
}

void CMessageLog::ReportResult(uint16_t code, burnix::Language language)
{
    AppendLog(QString::fromUtf8(burnix::resultText(code, language)));
}

uint32_t CMessageLog::BeginRecord(const QString& name, bool autoStep)
{
    const uint32_t start = tick();
    if (autoStep && m_autoRunning) {
        AppendLog(autoStepHead(name));
    } else {
        AppendLog(head(m_counter, name));
        ++m_counter;
    }
    return start;
}

void CMessageLog::EndRecord(uint32_t startTick) { AppendLog(timeSuffix(startTick, tick())); }

void CMessageLog::AutoStart(const QString& name)
{
    AppendLog(QString::fromStdString(burnix::logrecord::autoStart(m_counter, name.toStdString())) + QLatin1Char('\n'));
    ++m_counter;
}

void CMessageLog::AutoEnd(const QString& name)
{
    AppendLog(QString::fromStdString(burnix::logrecord::autoEnd(name.toStdString())) + QLatin1Char('\n'));
}

void CMessageLog::AppendReason(const QString& reason)
{
    if (reason.isEmpty()) return;
    AppendLog(QString::fromStdString(burnix::logrecord::reasonLine(reason.toStdString())) + QStringLiteral("\r\n"));
}

QString CMessageLog::head(int number, const QString& name)
{
    return QString::fromStdString(burnix::logrecord::head(number, name.toStdString()));
}

QString CMessageLog::autoStepHead(const QString& name)
{
    return QString::fromStdString(burnix::logrecord::autoStepHead(name.toStdString()));
}

QString CMessageLog::timeSuffix(uint32_t startTick, uint32_t endTick)
{
    const double seconds = static_cast<double>(static_cast<uint32_t>(endTick - startTick)) / 1000.0;
    return QString::fromStdString(burnix::logrecord::timeSuffix(seconds)) + QStringLiteral("\r\n");
}
