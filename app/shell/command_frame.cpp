#include "app/shell/command_frame.h"

#include "app/support/command_worker.h"

#include <QApplication>
#include <QProgressBar>

using burnix::Text;

CCommandFrame::CCommandFrame(CMessageLog& log, LanguageSource language, QProgressBar* bar, QWidget* barPlace,
                             RunningSink running)
    : m_log(log), m_language(std::move(language)), m_bar(bar), m_barPlace(barPlace), m_runningSink(std::move(running))
{
}

QString CCommandFrame::textOf(Text text) const { return QString::fromUtf8(burnix::textOf(text, m_language())); }

CCommandFrame::Command::Command(CCommandFrame& frame, Text name, bool autoStep) : m_frame(frame)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_frame.m_running = true;
    m_frame.m_runningSink(true);
    m_startTick = m_frame.m_log.BeginRecord(m_frame.textOf(name), autoStep);
}

CCommandFrame::Command::~Command()
{
    m_frame.m_running = false;
    m_frame.m_runningSink(false);
    QApplication::restoreOverrideCursor();
}

std::optional<uint16_t> CCommandFrame::Command::RunExport(uint16_t (*exported)(JobRecord*), JobRecord& record,
                                                          bool showProgress)
{
    QProgressBar* bar = m_frame.m_bar;
    if (showProgress) {
        bar->reset();
        m_frame.m_barPlace->hide();
        bar->show();
    }
    CommandWorker::ProgressSink toBar;
    if (showProgress) toBar = [bar](int percent) { bar->setValue(percent); };
    const auto code = CommandWorker::run(exported, record, toBar);
    if (showProgress) {
        bar->hide();
        m_frame.m_barPlace->show();
    }
    return code;
}

void CCommandFrame::Command::Finish(std::optional<uint16_t> code)
{
    CMessageLog& log = m_frame.m_log;
    if (!code) log.AppendLog(m_frame.textOf(Text::Fail));  // the export never ran
    else if (*code == BURNIX_PASS) log.AppendLog(m_frame.textOf(Text::Pass));
    else log.ReportResult(*code, m_frame.m_language());
    log.EndRecord(m_startTick);
}
