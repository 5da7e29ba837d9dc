// The main window's device commands: Check ID, Erase, Blank Check, Program, Verify, Write Options,
// Read Options, WholeChip Erase, Dump Target and the Auto chain. Each runs in the command frame: its
// export on a worker thread while the window keeps repainting, one record in the log.
#include "app/dialogs/auto_process_dlg.h"
#include "app/engineer/engineer_dlg.h"
#include "app/hexview/hex_edit_base.h"
#include "app/shell/burnix_ap_dlg.h"
#include "app/shell/code_copy.h"
#include "app/shell/command_frame.h"
#include "app/support/production_log.h"

#include <QAction>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>

#include <algorithm>
#include <vector>

using burnix::Text;
using Command = CCommandFrame::Command;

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
    if (commandRunning() || !selectedPart()) return kNotRun;
    if (!productionLogReady(command.name)) return kNotRun;
    Command scope(*m_commandFrame, command.name, command.autoBit != 0);
    std::optional<CCodeCopy> codeCopy;
    const QByteArray buffer = command.sendsCode ? m_hexView->data() : QByteArray();
    if (command.sendsCode) codeCopy.emplace(m_record, buffer);
    const auto start = std::chrono::steady_clock::now();
    const std::optional<uint16_t> code = scope.RunExport(command.exported, m_record, command.showsProgress);
    codeCopy.reset();  // the copy dies with this command
    scope.Finish(code);
    const std::span<const uint8_t> sent(reinterpret_cast<const uint8_t*>(buffer.constData()),
                                        static_cast<size_t>(buffer.size()));
    if (m_autoUnit) {
        // The chain keeps one record: the step that ended it decides.
        m_autoUnit->result = code.value_or(BURNIX_FAIL);
        m_autoUnit->detail = scope.reason();
        if (scope.writer().serial[0]) m_autoUnit->writer = scope.writer();
    } else {
        keepProductionRecord(burnix::TextOf(command.name, burnix::Language::English), m_record, sent,
                             code.value_or(BURNIX_FAIL), scope.reason(), std::chrono::steady_clock::now() - start,
                             scope.writer());
    }
    return code.value_or(kNotRun);
}

bool CBurnix_APDlg::productionLogReady(Text command)
{
    if (!m_productionLog || m_productionLog->ready()) return true;
    Command scope(*m_commandFrame, command, m_autoUnit.has_value());
    scope.Finish(Text::Fail, m_productionLog->problem());
    return false;
}

void CBurnix_APDlg::keepProductionRecord(const char* command, const JobRecord& record, std::span<const uint8_t> image,
                                         uint16_t result, const QString& detail,
                                         std::chrono::steady_clock::duration elapsed, const BurnixWriterInfo& writer)
{
    const BodyInfo* part = selectedPart();
    if (!m_productionLog || !part) return;
    CProductionLog::Unit unit;
    unit.command = command;
    unit.image = image;
    unit.imageFile = QString::fromUtf8(record.codeFileName);
    unit.result = result;
    unit.detail = detail;
    unit.elapsed = elapsed;
    unit.writer = writer;
    if (const QString problem = m_productionLog->append(*part, record, unit); !problem.isEmpty())
        m_log->AppendReason(problem);
}

// A record of its own for a command that reads the target: what it reads never reaches the
// window's record.
JobRecord CBurnix_APDlg::partRecord(int16_t& statusWord) const
{
    JobRecord local{};
    local.bodyIndex = m_record.bodyIndex;
    local.statusWord = &statusWord;
    return local;
}

void CBurnix_APDlg::OnReadOptions()
{
    if (commandRunning() || !selectedPart()) return;
    Command scope(*m_commandFrame, Text::ReadOptions);
    // What is read goes to the "Now" column only, never into the "Set" values.
    int16_t status = 0;
    JobRecord local = partRecord(status);
    const std::optional<uint16_t> code = scope.RunExport(&ReadOptions, local, false);
    if (code == BURNIX_PASS) m_options->ShowRecordOptions(local, COptionsPanel::Column::Now);
    scope.Finish(code);
}

void CBurnix_APDlg::OnDumpTarget()
{
    const BodyInfo* part = selectedPart();
    if (commandRunning() || !part) return;
    Command scope(*m_commandFrame, Text::DumpTarget);
    int16_t status = 0;
    JobRecord local = partRecord(status);
    std::vector<uint8_t> flash(part->flashSize, 0xFF);
    local.codeData = flash.data();
    local.codeLength = static_cast<uint32_t>(flash.size());
    const std::optional<uint16_t> code = scope.RunExport(&DumpTarget, local, true);
    if (code == BURNIX_PASS) {
        flash.resize(std::min<size_t>(local.codeLength, flash.size()));
        m_hexView->SetData(flash.data(), static_cast<uint32_t>(flash.size()));
        m_options->ShowRecordOptions(local, COptionsPanel::Column::Now);
        // A fixed name, the same in both languages.
        showBuffer(QStringLiteral("Dump Target"));
    }
    scope.Finish(code);  // a failure leaves the buffer as it was
}

void CBurnix_APDlg::OnAuto()
{
    if (commandRunning() || !selectedPart()) return;
    CAutoProcessDlg dialog(
        m_record.autoStepMask, language(), [this] { RunAuto(); }, this);
    dialog.setRefusedClose([this] { noteCloseRefused(); });
    dialog.exec();
}

void CBurnix_APDlg::RunAuto()
{
    if (commandRunning() || !selectedPart()) return;
    if (!productionLogReady(Text::Auto)) return;
    m_log->setAutoRunning(true);
    m_log->AutoStart(TextOf(Text::Auto));
    m_autoUnit.emplace();
    const auto start = std::chrono::steady_clock::now();
    for (const DeviceCommand* step : kAutoOrder) {
        if (!(m_record.autoStepMask & step->autoBit)) continue;
        runDeviceCommand(*step);
        // The step's status word decides: a step that did not pass ends the chain.
        if (*m_record.statusWord != BURNIX_PASS) {
            if (m_autoUnit->result == BURNIX_PASS || m_autoUnit->result == 0) m_autoUnit->result = BURNIX_FAIL;
            m_autoUnit->detail = QString::fromUtf8(burnix::TextOf(step->name, burnix::Language::English)) +
                                 (m_autoUnit->detail.isEmpty() ? QString() : QStringLiteral(": ") + m_autoUnit->detail);
            break;
        }
    }
    const AutoUnit unit = *m_autoUnit;
    m_autoUnit.reset();
    m_log->AutoEnd(TextOf(Text::Auto));
    m_log->setAutoRunning(false);
    if (unit.result != 0) {
        const QByteArray buffer = m_hexView->data();
        keepProductionRecord("Auto", m_record,
                             {reinterpret_cast<const uint8_t*>(buffer.constData()), static_cast<size_t>(buffer.size())},
                             unit.result, unit.detail, std::chrono::steady_clock::now() - start, unit.writer);
    }
}

bool CBurnix_APDlg::commandRunning() const { return m_commandFrame && m_commandFrame->running(); }

void CBurnix_APDlg::onCommandRunning(bool running)
{
    if (running) m_focusBeforeCommand = focusWidget();
    refreshCommandButtons();
    m_seriesList->setEnabled(!running);
    m_partList->setEnabled(!running);
    m_options->SetLocked(running);
    // Nothing else starts meanwhile: not from the menus (a language change would write the rest of
    // the record in the other language), not from an engineer window, whose records would split
    // this one.
    m_menuBar->setEnabled(!running);
    for (QAction* action : {m_english, m_chinese, m_update}) action->setEnabled(!running);
    m_engineerButton->setEnabled(!running);
    for (CEngineerDlg* window : findChildren<CEngineerDlg*>(Qt::FindDirectChildrenOnly)) window->setEnabled(!running);
    if (running) return;

    m_log->ReleaseNotes();
    m_closeNoted = false;
    // The button that started the command had to give the keyboard away while it was disabled.
    QWidget* before = m_focusBeforeCommand;
    if (before && before->isEnabled() && before->isVisibleTo(this)) before->setFocus(Qt::OtherFocusReason);
}
