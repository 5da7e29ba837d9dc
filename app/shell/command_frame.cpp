/*
 * Wraps each window command so that it locks the window, opens one log record and closes it with
 * an outcome. A Command marks the frame as running through RunningSink when it is built and
 * releases it when it is destroyed. RunExport runs the export on CommandWorker, optionally behind
 * the progress bar, and keeps the engine's reason and writer. One of the Finish overloads then
 * writes the outcome and ends the record with the tick returned by BeginRecord.
 */
#include "app/shell/command_frame.h"

#include "production/unit_runner.h"

#include "app/support/command_worker.h"

#include <QApplication>
#include <QProgressBar>

#include <string>

using burnix::Text;

CCommandFrame::CCommandFrame(CMessageLog& log, LanguageSource language, QProgressBar* bar, QWidget* barPlace,
                             RunningSink running)
    : m_log(log), m_language(std::move(language)), m_bar(bar), m_barPlace(barPlace), m_runningSink(std::move(running))
{
}

QString CCommandFrame::TextOf(Text text) const { return QString::fromUtf8(burnix::TextOf(text, m_language())); }

CCommandFrame::Command::Command(CCommandFrame& frame, Text name, bool autoStep, Cursor cursor)
    : m_frame(frame), m_busyCursor(cursor == Cursor::Busy)
{
    // The cursor and the running flag are set before the record opens. The sink then locks the
    // window before anything appears in the log.
    if (m_busyCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
    m_frame.m_running = true;
    m_frame.m_runningSink(true);
    m_startTick = m_frame.m_log.BeginRecord(m_frame.TextOf(name), autoStep);
}

// This runs on every exit, including one where no Finish was called, so the window always unlocks.
// The steps happen in the reverse order of the constructor.
CCommandFrame::Command::~Command()
{
    m_frame.m_running = false;
    m_frame.m_runningSink(false);
    if (m_busyCursor) QApplication::restoreOverrideCursor();
}

std::optional<uint16_t> CCommandFrame::Command::RunExport(uint16_t (*exported)(JobRecord*), JobRecord& record,
                                                          bool showProgress, std::span<const BurnixByteRange> named)
{
    QProgressBar* bar = m_frame.m_bar;
    // When progress is not shown, the bar is left alone and toBar stays empty.
    if (showProgress) {
        bar->reset();
        m_frame.m_barPlace->hide();
        bar->show();
    }
    CommandWorker::ProgressSink toBar;
    if (showProgress) toBar = [bar](int percent) { bar->setValue(percent); };
    // The engine keeps its reason per thread: it is taken on the worker, right after the call.
    std::string reason;
    BurnixWriterInfo writer{};
    // This runs on the worker and fills the locals captured by reference. The members are written
    // only after run returns, on the calling thread.
    const auto callAndReason = [exported, named, &reason, &writer](JobRecord* job) {
        const uint16_t code = burnix::callExport(exported, *job, named);
        reason = GetLastCallDetail();
        GetLastCallWriter(&writer);
        return code;
    };
    const auto code = CommandWorker::run(callAndReason, record, toBar);
    // If the worker never started, reason is still empty here, so the previous reason is cleared.
    m_reason = QString::fromStdString(reason);
    m_writer = writer;
    if (showProgress) {
        bar->hide();
        m_frame.m_barPlace->show();
    }
    return code;
}

void CCommandFrame::Command::Finish(std::optional<uint16_t> code)
{
    CMessageLog& log = m_frame.m_log;
    // Example: nullopt logs Fail, BURNIX_PASS logs Pass, and any other code logs the text
    // ReportResult gives it in the current language.
    if (!code)
        log.AppendLog(m_frame.TextOf(Text::Fail));  // the export never ran
    else if (*code == BURNIX_PASS)
        log.AppendLog(m_frame.TextOf(Text::Pass));
    else
        log.ReportResult(*code, m_frame.m_language());
    log.EndRecord(m_startTick);
}

void CCommandFrame::Command::FinishWithReason(std::optional<uint16_t> code)
{
    Finish(code);
    // The reason is appended after EndRecord so it sits on its own line under the record. It is
    // added only when the export ran and did not pass.
    if (code && *code != BURNIX_PASS) m_frame.m_log.AppendReason(m_reason);
}

void CCommandFrame::Command::Finish(Text outcome, const QString& reason)
{
    // The outcome and the end of the record come first, then the reason, which may be the empty
    // default.
    m_frame.m_log.AppendLog(m_frame.TextOf(outcome));
    m_frame.m_log.EndRecord(m_startTick);
    m_frame.m_log.AppendReason(reason);
}
