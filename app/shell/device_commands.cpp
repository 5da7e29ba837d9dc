// The main window's device commands: Check ID, Erase, Blank Check, Program, Verify, Write Options,
// Read Options, WholeChip Erase, Dump Target and the Auto chain. Every export runs on a worker
// thread (CommandWorker) while the window keeps repainting; the long ones swap the File Path box
// for the progress bar. A command leaves one record in the log: head, outcome, time suffix.
#include "app/dialogs/auto_process_dlg.h"
#include "app/hexview/hex_edit_base.h"
#include "app/shell/burnix_ap_dlg.h"
#include "app/shell/command_worker.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>
#include <vector>

using burnix::Text;

namespace {

// What a command reports when its export never ran (no worker thread could be started).
constexpr uint16_t kNotRun = 0;

}  // namespace

// A command that works on the main window's record.
struct CBurnix_APDlg::DeviceCommand {
    Text name;
    uint16_t (*exported)(JobRecord*);
    uint8_t autoBit;     // 0: never an Auto step (its head is always numbered)
    bool showsProgress;  // the export streams data and reports per cent
    bool sendsCode;      // the export gets a copy of the code buffer
};

// From a command's start to its end: the busy cursor, and the window takes no other command.
class CBurnix_APDlg::CommandScope {
public:
    explicit CommandScope(CBurnix_APDlg& window) : m_window(window)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_window.setCommandRunning(true);
    }
    ~CommandScope()
    {
        m_window.setCommandRunning(false);
        QApplication::restoreOverrideCursor();
    }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    CBurnix_APDlg& m_window;
};

namespace {

const CBurnix_APDlg::DeviceCommand kCheckId{Text::CheckId, &CheckID, 0, false, false};
const CBurnix_APDlg::DeviceCommand kWholeChipErase{Text::WholeChipErase, &WholeChipErase, BURNIX_STEP_WHOLE_CHIP_ERASE,
                                                   false, false};
const CBurnix_APDlg::DeviceCommand kErase{Text::Erase, &Erase, BURNIX_STEP_ERASE, false, false};
const CBurnix_APDlg::DeviceCommand kBlankCheck{Text::BlankCheck, &BlankCheck, BURNIX_STEP_BLANK_CHECK, true, false};
const CBurnix_APDlg::DeviceCommand kProgram{Text::Program, &Program, BURNIX_STEP_PROGRAM, true, true};
const CBurnix_APDlg::DeviceCommand kVerify{Text::Verify, &Verify, BURNIX_STEP_VERIFY, true, true};
const CBurnix_APDlg::DeviceCommand kWriteOptions{Text::WriteOptions, &WriteOptions, BURNIX_STEP_WRITE_OPTIONS, false,
                                                 false};

// The order in which Auto runs its steps.
const CBurnix_APDlg::DeviceCommand* const kAutoOrder[] = {&kWholeChipErase, &kErase,  &kBlankCheck,
                                                          &kProgram,        &kVerify, &kWriteOptions};

}  // namespace

void CBurnix_APDlg::OnCheckId() { runDeviceCommand(kCheckId); }
void CBurnix_APDlg::OnErase() { runDeviceCommand(kErase); }
void CBurnix_APDlg::OnBlankCheck() { runDeviceCommand(kBlankCheck); }
void CBurnix_APDlg::OnProgram() { runDeviceCommand(kProgram); }
void CBurnix_APDlg::OnVerify() { runDeviceCommand(kVerify); }
void CBurnix_APDlg::OnWriteOptions() { runDeviceCommand(kWriteOptions); }
void CBurnix_APDlg::OnWholeChipErase() { runDeviceCommand(kWholeChipErase); }

uint16_t CBurnix_APDlg::runDeviceCommand(const DeviceCommand& command)
{
    if (m_commandRunning || !selectedPart()) return kNotRun;
    CommandScope scope(*this);
    const uint32_t start = m_log->BeginRecord(TextOf(command.name), command.autoBit != 0);
    // The engine gets a copy: the buffer on screen is never handed over.
    std::vector<uint8_t> codeCopy;
    if (command.sendsCode) {
        const QByteArray bytes = m_hexView->data();
        codeCopy.assign(bytes.begin(), bytes.end());
        m_record.codeData = codeCopy.data();
        m_record.codeLength = static_cast<uint32_t>(codeCopy.size());
        m_record.imageAddress = 0;
    }
    const std::optional<uint16_t> code = callExport(command.exported, m_record, command.showsProgress);
    if (command.sendsCode) m_record.codeData = nullptr;  // the copy dies with this command
    reportOutcome(code, start);
    return code.value_or(kNotRun);
}

std::optional<uint16_t> CBurnix_APDlg::callExport(uint16_t (*exported)(JobRecord*), JobRecord& record,
                                                  bool showProgress)
{
    if (showProgress) {
        m_progress->reset();
        m_filePath->hide();
        m_progress->show();
    }
    CommandWorker::ProgressSink toBar;
    if (showProgress) toBar = [this](int percent) { m_progress->setValue(percent); };
    const auto code = CommandWorker::Run(exported, record, toBar);
    if (showProgress) {
        m_progress->hide();
        m_filePath->show();
    }
    return code;
}

void CBurnix_APDlg::reportOutcome(std::optional<uint16_t> code, uint32_t startTick)
{
    if (!code) m_log->AppendLog(TextOf(Text::Fail));  // the export never ran
    else if (*code == BURNIX_PASS) m_log->AppendLog(TextOf(Text::Pass));
    else m_log->ReportResult(*code, m_language);
    m_log->EndRecord(startTick);
}

void CBurnix_APDlg::OnReadOptions()
{
    if (m_commandRunning || !selectedPart()) return;
    CommandScope scope(*this);
    const uint32_t start = m_log->BeginRecord(TextOf(Text::ReadOptions));
    // A record of its own: what is read goes to the "Now" column only, never into the "Set" values.
    int16_t status = 0;
    JobRecord local{};
    local.bodyIndex = m_record.bodyIndex;
    local.statusWord = &status;
    const std::optional<uint16_t> code = callExport(&ReadOptions, local, false);
    if (code == BURNIX_PASS) m_options->ShowRecordOptions(local, COptionsPanel::Column::Now);
    reportOutcome(code, start);
}

void CBurnix_APDlg::OnDumpTarget()
{
    const BodyInfo* part = selectedPart();
    if (m_commandRunning || !part) return;
    CommandScope scope(*this);
    const uint32_t start = m_log->BeginRecord(TextOf(Text::DumpTarget));
    int16_t status = 0;
    JobRecord local{};
    local.bodyIndex = m_record.bodyIndex;
    local.statusWord = &status;
    std::vector<uint8_t> flash(part->flashSize, 0xFF);
    local.codeData = flash.data();
    local.codeLength = static_cast<uint32_t>(flash.size());
    const std::optional<uint16_t> code = callExport(&DumpTarget, local, true);
    if (code != BURNIX_PASS) {
        reportOutcome(code, start);  // the buffer stays as it was
        return;
    }
    flash.resize(std::min<size_t>(local.codeLength, flash.size()));
    m_hexView->SetData(flash.data(), static_cast<uint32_t>(flash.size()));
    m_options->ShowRecordOptions(local, COptionsPanel::Column::Now);
    // A fixed name, the same in both languages.
    showNewBuffer(QStringLiteral("Dump Target"), start);
}

void CBurnix_APDlg::OnAuto()
{
    if (m_commandRunning || !selectedPart()) return;
    CAutoProcessDlg dialog(m_record.autoStepMask, m_language, [this] { RunAuto(); }, this);
    dialog.exec();
}

void CBurnix_APDlg::RunAuto()
{
    if (m_commandRunning || !selectedPart()) return;
    m_log->setAutoRunning(true);
    m_log->AutoStart(TextOf(Text::Auto));
    for (const DeviceCommand* step : kAutoOrder) {
        if (!(m_record.autoStepMask & step->autoBit)) continue;
        runDeviceCommand(*step);
        // The step's status word decides: a step that did not pass ends the chain.
        if (*m_record.statusWord != BURNIX_PASS) break;
    }
    m_log->AutoEnd(TextOf(Text::Auto));
    m_log->setAutoRunning(false);
}

void CBurnix_APDlg::setCommandRunning(bool running)
{
    m_commandRunning = running;
    refreshCommandButtons();
    m_seriesList->setEnabled(!running);
    m_partList->setEnabled(!running);
    m_options->SetLocked(running);
}

void CBurnix_APDlg::done(int result)
{
    if (m_commandRunning) return;
    QDialog::done(result);
}
