// The main window's device commands: Check ID, Erase, Blank Check, Program, Verify, Write Options,
// Read Options, WholeChip Erase, Dump Target and the Auto chain. Each runs in the command frame: its
// export on a worker thread while the window keeps repainting, one record in the log.
#include "app/dialogs/auto_process_dlg.h"
#include "app/engineer/engineer_dlg.h"
#include "app/hexview/hex_edit_base.h"
#include "app/shell/burnix_ap_dlg.h"
#include "app/shell/command_frame.h"
#include "app/support/command_worker.h"
#include "app/support/production_log.h"
#include "catalogue/option_words.h"
#include "production/unit_runner.h"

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

namespace {

// The window's view of a unit: each call on the command frame's worker with its progress bar, each
// Auto step as a record of its own in the log; the unit's store work off the window's thread, so that
// a store slow to answer never freezes it.
class WindowObserver : public burnix::UnitObserver {
public:
    // `single`: the command's own record, open for the whole unit; null for the steps of a chain.
    WindowObserver(CCommandFrame& frame, Command* single) : m_frame(frame), m_single(single) {}

    void stepStarting(const burnix::UnitStep& step) override
    {
        if (!m_single) m_step.emplace(m_frame, step.label, true);
    }
    burnix::StepCall call(const burnix::UnitStep& step, JobRecord& record,
                          std::span<const BurnixByteRange> named) override
    {
        Command& scope = m_single ? *m_single : *m_step;
        burnix::StepCall call;
        call.result = scope.RunExport(step.exported, record, step.streams, named);
        call.detail = scope.reason().toStdString();
        call.writer = scope.writer();
        return call;
    }
    void stepEnded(const burnix::UnitStep&, const burnix::StepCall& call, std::chrono::steady_clock::duration) override
    {
        if (!m_step) return;
        m_step->Finish(call.result);
        m_step.reset();
    }
    void storeWork(const std::function<void()>& work) override { CommandWorker::runWork(work); }

private:
    CCommandFrame& m_frame;
    Command* m_single;
    std::optional<Command> m_step;
};

}  // namespace

void CBurnix_APDlg::OnCheckId() { runDeviceCommand(burnix::unitStep(burnix::StepId::CheckId)); }
void CBurnix_APDlg::OnErase() { runDeviceCommand(burnix::unitStep(burnix::StepId::Erase)); }
void CBurnix_APDlg::OnBlankCheck() { runDeviceCommand(burnix::unitStep(burnix::StepId::BlankCheck)); }
void CBurnix_APDlg::OnProgram() { runDeviceCommand(burnix::unitStep(burnix::StepId::Program)); }
void CBurnix_APDlg::OnVerify() { runDeviceCommand(burnix::unitStep(burnix::StepId::Verify)); }
void CBurnix_APDlg::OnWriteOptions() { runDeviceCommand(burnix::unitStep(burnix::StepId::WriteOptions)); }
void CBurnix_APDlg::OnWholeChipErase() { runDeviceCommand(burnix::unitStep(burnix::StepId::WholeChipErase)); }

burnix::UnitPlan CBurnix_APDlg::unitPlan(const std::string& command) const
{
    burnix::UnitPlan plan;
    plan.part = selectedPart();
    plan.command = command;
    plan.imageFile = m_record.codeFileName;
    if (m_record.zavPath[0]) plan.projectChecksum = m_record.codeChecksum;
    plan.optionWords = burnix::optionWordsFor(m_record.bodyIndex, m_record.optionFlags);
    if (m_productionLog) m_productionLog->fillPlan(plan);
    return plan;
}

void CBurnix_APDlg::noteUnitRecord(const burnix::UnitOutcome& unit)
{
    if (!m_productionLog || unit.recordProblem.empty()) return;
    const QString problem = QString::fromStdString(unit.recordProblem);
    m_log->AppendReason(problem);
    if (unit.result == burnix::kResultRecordFailed) m_productionLog->noteFailure(problem);
}

uint16_t CBurnix_APDlg::runDeviceCommand(const burnix::UnitStep& step)
{
    if (commandRunning() || !selectedPart()) return kNotRun;
    if (!productionLogReady(step.label)) return kNotRun;
    Command scope(*m_commandFrame, step.label);
    const QByteArray buffer = step.sendsImage ? m_hexView->data() : QByteArray();
    const std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(buffer.constData()),
                                         static_cast<size_t>(buffer.size()));
    WindowObserver observer(*m_commandFrame, &scope);
    const burnix::UnitStep* chain[] = {&step};
    burnix::UnitPlan plan = unitPlan(step.command);
    if (step.sendsImage) plan.named = m_hexView->named();
    const burnix::UnitOutcome unit = burnix::runUnit(plan, chain, m_record, image, observer);
    *m_record.statusWord = static_cast<int16_t>(unit.result);
    if (unit.result == burnix::kResultRecordFailed)
        scope.Finish(Text::RecordFailed);
    else
        scope.Finish(unit.failedStep || unit.passed() ? std::optional<uint16_t>(unit.result) : std::nullopt);
    noteUnitRecord(unit);
    return unit.result;
}

bool CBurnix_APDlg::productionLogReady(Text command)
{
    if (!m_productionLog || m_productionLog->ready()) return true;
    Command scope(*m_commandFrame, command);
    scope.Finish(Text::Fail, m_productionLog->problem());
    return false;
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
    dialog.setRefusedClose([this] { noteCloseRefused(Text::DialogCloseAfterChain); });
    dialog.exec();
}

void CBurnix_APDlg::RunAuto()
{
    if (commandRunning() || !selectedPart()) return;
    if (!productionLogReady(Text::Auto)) return;
    m_log->setAutoRunning(true);
    m_log->AutoStart(TextOf(Text::Auto));
    const QByteArray buffer = m_hexView->data();
    const std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(buffer.constData()),
                                         static_cast<size_t>(buffer.size()));
    WindowObserver observer(*m_commandFrame, nullptr);
    burnix::UnitPlan plan = unitPlan("auto");
    plan.named = m_hexView->named();
    const burnix::UnitOutcome unit =
        burnix::runUnit(plan, burnix::autoChain(m_record.autoStepMask), m_record, image, observer);
    *m_record.statusWord = static_cast<int16_t>(unit.result);
    // An outcome no step showed: the chain's record could not be settled.
    if (unit.result == burnix::kResultRecordFailed) {
        Command scope(*m_commandFrame, Text::Auto, true);
        scope.Finish(Text::RecordFailed);
    }
    noteUnitRecord(unit);
    m_log->AutoEnd(TextOf(Text::Auto));
    m_log->setAutoRunning(false);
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
    m_closeNotes.clear();
    // The button that started the command had to give the keyboard away while it was disabled.
    QWidget* before = m_focusBeforeCommand;
    if (before && before->isEnabled() && before->isVisibleTo(this)) before->setFocus(Qt::OtherFocusReason);
}
