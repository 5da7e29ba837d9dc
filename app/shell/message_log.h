#pragma once
// The message log of the main window: a read-only pane in which every command leaves one record,
// "<number> - <name> =>" then the outcome then "   [<seconds>"]" and a line break. The pane only
// ever grows at its end, whatever the operator has selected (a selection never takes in new text),
// and always shows its last line.
#include "common/texts.h"

#include <QString>

#include <cstdint>
#include <functional>

class QPlainTextEdit;

class CMessageLog {
public:
    // Milliseconds from an arbitrary start, wrapping at 2^32 like a tick counter.
    using TickSource = std::function<uint32_t()>;

    explicit CMessageLog(QPlainTextEdit* pane);

    // Appends the text at the end of the pane; it adds no line break of its own.
    void AppendLog(const QString& text);
    // Empties the pane and starts the numbering again at 000.
    void Clear();
    // Appends the failure text of a result code in the language.
    void ReportResult(uint16_t code, burnix::Language language);

    // The head of a record; returns the tick count at its start. An Auto step while Auto runs
    // writes seven blanks instead of a number and leaves the counter alone.
    uint32_t BeginRecord(const QString& name, bool autoStep = false);
    // The time suffix, closing the record begun at `startTick`.
    void EndRecord(uint32_t startTick);
    // Why a command did not pass, on an indented line of its own under its record.
    void AppendReason(const QString& reason);
    // A note for the operator while a command runs: shown at once on an indented line of its own at
    // the end of the pane, with the records written meanwhile above it; it enters the log's text at
    // ReleaseNotes, after the command's records, so that no record is ever split.
    void HoldNote(const QString& note);
    void ReleaseNotes();
    // The lines around an Auto chain: a numbered "Start" line (it advances the counter) and an
    // unnumbered "End" line, each ending in a line feed alone.
    void AutoStart(const QString& name);
    void AutoEnd(const QString& name);

    int counter() const { return m_counter; }
    bool autoRunning() const { return m_autoRunning; }
    void setAutoRunning(bool running) { m_autoRunning = running; }
    // The whole log as written, line breaks included ("\r\n" after every record).
    const QString& text() const { return m_text; }
    void setTickSource(TickSource source) { m_ticks = std::move(source); }
    uint32_t tick() const { return m_ticks(); }

    static QString head(int number, const QString& name);
    static QString autoStepHead(const QString& name);
    // Elapsed time between two tick counts, right across a wrap of the counter.
    static QString timeSuffix(uint32_t startTick, uint32_t endTick);

private:
    void insertAtEnd(const QString& text);
    void hideHeldNotes();
    void showHeldNotes();

    QPlainTextEdit* m_pane;
    QString m_text;
    QString m_heldNotes;  // as they will enter the text
    int m_heldShown = 0;  // characters at the pane's end that show them
    int m_counter = 0;
    bool m_autoRunning = false;
    TickSource m_ticks;
};
