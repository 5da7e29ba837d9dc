#pragma once
// CCommandFrame: what every command of the window does around its engine call. While a command
// runs the cursor is busy and the window takes no other command; the command leaves one record in
// the log: its head (numbered, or blank for an Auto step), its outcome ("Pass", the result code's
// text, "Fail" when the export never ran, or a text of the command's own) and the time suffix,
// with the engine's reason for a failure on a line of its own where the command shows it. The export runs on a worker
// thread; one that streams data swaps the progress bar in for the box it stands over.
#include "app/shell/message_log.h"
#include "common/texts.h"

#include <burnix/engine.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include <QString>

class QProgressBar;
class QWidget;

class CCommandFrame {
public:
    using LanguageSource = std::function<burnix::Language()>;
    // Told when a command starts (true) and ends (false), so the window can lock its controls.
    using RunningSink = std::function<void(bool running)>;

    // `bar` takes the place of `barPlace` while an export reports progress.
    CCommandFrame(CMessageLog& log, LanguageSource language, QProgressBar* bar, QWidget* barPlace, RunningSink running);

    bool running() const { return m_running; }

    class Command;

private:
    QString TextOf(burnix::Text text) const;

    CMessageLog& m_log;
    LanguageSource m_language;
    QProgressBar* m_bar;
    QWidget* m_barPlace;
    RunningSink m_runningSink;
    bool m_running = false;
};

// One command from its head to its end. Built only when no other command runs.
class CCommandFrame::Command {
public:
    // A command that waits for the operator (a dialog of its own, the engine's save dialog) keeps
    // the normal cursor.
    enum class Cursor { Busy, Normal };

    Command(CCommandFrame& frame, burnix::Text name, bool autoStep = false, Cursor cursor = Cursor::Busy);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Runs the export on the worker; nothing when it could not be started.
    std::optional<uint16_t> RunExport(uint16_t (*exported)(JobRecord*), JobRecord& record, bool showProgress,
                                      std::span<const BurnixByteRange> named = {});
    // The outcome and the time suffix: the record is complete.
    void Finish(std::optional<uint16_t> code);
    // The same, followed by the engine's reason for a failure when it gave one.
    void FinishWithReason(std::optional<uint16_t> code);
    // A text of the command's own as the outcome (a refusal before the export, a cancelled
    // dialog), and the reason under the record when there is one.
    void Finish(burnix::Text outcome, const QString& reason = {});

    // What the engine said about the export's call: its reason for a failure, and the writer it used.
    const QString& reason() const { return m_reason; }
    const BurnixWriterInfo& writer() const { return m_writer; }

private:
    CCommandFrame& m_frame;
    uint32_t m_startTick;
    bool m_busyCursor;
    QString m_reason;  // what the engine said about its last call
    BurnixWriterInfo m_writer{};
};
