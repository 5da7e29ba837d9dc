/*
 * Keeps the log in two forms: m_text holds every character as written, line breaks included, while
 * the pane shows the same text with each "\r" dropped. Held notes sit at the pane's end, and
 * m_heldShown counts the characters that show them. Each append removes the held notes from the
 * pane, inserts the new text and then shows the notes again, so they stay below every record.
 * ReleaseNotes then moves the notes into m_text. Record heads and time suffixes come from
 * burnix::logrecord, and times come from a tick source that can be replaced.
 */
#include "app/shell/message_log.h"

#include "common/log_record.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <chrono>
#include <utility>

namespace {

// Steady-clock milliseconds cut to 32 bits, so the value wraps after about 49.7 days; timeSuffix's
// unsigned subtraction bridges the wrap.
uint32_t steadyTicks()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

CMessageLog::CMessageLog(QPlainTextEdit* pane) : m_pane(pane), m_ticks(steadyTicks) {}

void CMessageLog::AppendLog(const QString& text)
{
    // m_text keeps the "\r"s; only the pane's copy loses them.
    m_text += text;
    // The new text must go in while the notes are out of the pane, or it would land below them.
    hideHeldNotes();
    insertAtEnd(text);
    showHeldNotes();
}

// The pane breaks lines at "\n" alone; a "\r" would start an extra empty paragraph.
void CMessageLog::insertAtEnd(const QString& text)
{
    QString shown = text;
    shown.remove(QLatin1Char('\r'));
    QTextCursor cursor(m_pane->document());
    cursor.movePosition(QTextCursor::End);
    // A selection of the operator's that reaches the end (Ctrl+A, a drag to the last line) would
    // take in the new text as it is inserted there: it keeps what it held.
    const QTextCursor selected = m_pane->textCursor();
    // Only a selection ending exactly at the document's end is restored; any other selection is
    // left to Qt's own cursor handling.
    const bool keepSelection = selected.hasSelection() && selected.selectionEnd() == cursor.position();
    const int anchor = selected.anchor();  // the cursor itself moves with the insertion
    const int position = selected.position();
    cursor.insertText(shown);
    if (keepSelection) {
        QTextCursor kept(m_pane->document());
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        m_pane->setTextCursor(kept);
    }
    // Scrolls to the bottom so the last line stays in view.
    m_pane->verticalScrollBar()->setValue(m_pane->verticalScrollBar()->maximum());
}

void CMessageLog::hideHeldNotes()
{
    if (m_heldShown == 0) return;
    QTextCursor cursor(m_pane->document());
    cursor.movePosition(QTextCursor::End);
    // m_heldShown counts pane characters, with no "\r", so moving left that far from the end
    // selects exactly the shown notes.
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, m_heldShown);
    cursor.removeSelectedText();
    m_heldShown = 0;
}

// Below the last line, which may be a record still open.
void CMessageLog::showHeldNotes()
{
    if (m_heldNotes.isEmpty()) return;
    QString shown = m_heldNotes;
    // After an open last line, a "\n" starts the notes on a line of their own; it counts toward
    // m_heldShown, so hiding the notes removes it too.
    if (!m_text.isEmpty() && !m_text.endsWith(QLatin1Char('\n'))) shown.prepend(QLatin1Char('\n'));
    insertAtEnd(shown);
    // Example: shown "\nX\r\n" has size 4 and one "\r", so the pane holds 3 characters.
    m_heldShown = static_cast<int>(shown.size() - shown.count(QLatin1Char('\r')));
}

void CMessageLog::HoldNote(const QString& note)
{
    hideHeldNotes();
    // Notes pile up, each on its own "\r\n"-terminated line.
    m_heldNotes += QString::fromStdString(burnix::logrecord::reasonLine(note.toStdString())) + QStringLiteral("\r\n");
    showHeldNotes();
}

void CMessageLog::ReleaseNotes()
{
    if (m_heldNotes.isEmpty()) return;
    hideHeldNotes();
    // m_heldNotes is emptied before AppendLog, so that call's showHeldNotes finds nothing to show.
    QString notes = std::exchange(m_heldNotes, QString());
    // Unlike the pane-only "\n" in showHeldNotes, this break goes into m_text, so it uses the
    // log's "\r\n".
    if (!m_text.isEmpty() && !m_text.endsWith(QLatin1Char('\n'))) notes.prepend(QStringLiteral("\r\n"));
    AppendLog(notes);
}

void CMessageLog::Clear()
{
    m_text.clear();
    m_heldNotes.clear();
    m_heldShown = 0;
    m_pane->clear();
    m_counter = 0;
}

void CMessageLog::ReportResult(uint16_t code, burnix::Language language)
{
    AppendLog(QString::fromUtf8(burnix::resultText(code, language)));
}

uint32_t CMessageLog::BeginRecord(const QString& name, bool autoStep)
{
    // The start tick is read before the head is written.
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
    // Unsigned subtraction modulo 2^32: start 4294967000 and end 704 give 1000 ms, that is 1.0 s.
    const double seconds = static_cast<double>(static_cast<uint32_t>(endTick - startTick)) / 1000.0;
    return QString::fromStdString(burnix::logrecord::timeSuffix(seconds)) + QStringLiteral("\r\n");
}
