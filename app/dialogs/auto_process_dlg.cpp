/*
 * Lets the operator pick which steps the Auto chain runs and start it. Each row of kStepBoxes
 * becomes a check box that flips its bit of the caller's mask as soon as it is toggled. Run locks
 * every control, calls the caller's chain synchronously, and unlocks afterwards. done refuses any
 * close that arrives while that call is under way.
 */
#include "app/dialogs/auto_process_dlg.h"

#include <burnix/engine.h>

#include <QCheckBox>
#include <QPushButton>

namespace {

using burnix::Text;

// Top to bottom: the check box, its caption and its bit.
const struct {
    const char* objectName;
    Text caption;
    uint8_t bit;
} kStepBoxes[] = {
    {"wholeChipEraseCheck", Text::WholeChipErase, BURNIX_STEP_WHOLE_CHIP_ERASE},
    {"eraseCheck", Text::Erase, BURNIX_STEP_ERASE},
    {"blankCheckCheck", Text::BlankCheck, BURNIX_STEP_BLANK_CHECK},
    {"programCheck", Text::Program, BURNIX_STEP_PROGRAM},
    {"verifyCheck", Text::Verify, BURNIX_STEP_VERIFY},
    {"writeOptionsCheck", Text::WriteOptions, BURNIX_STEP_WRITE_OPTIONS},
};

}  // namespace

CAutoProcessDlg::CAutoProcessDlg(uint8_t& autoStepMask, burnix::Language language, std::function<void()> run,
                                 QWidget* parent)
    : CTemplateDlg(language, parent), m_mask(autoStepMask), m_run(std::move(run))
{
    setObjectName(QStringLiteral("autoProcessDialog"));
    AddCaption(this, Text::Auto);
    setFixedSize(units().size(120, 116));

    // Rows are 14 units apart from y 10, so the six boxes end above the Run button at 96.
    int y = 10;
    for (const auto& step : kStepBoxes) {
        auto* box = AddCaption(AddControl<QCheckBox>(this, step.objectName, {16, y, 96, 10}), step.caption);
        box->setChecked(m_mask & step.bit);
        // Copied out so the lambda captures the bit by value and not the table row.
        const uint8_t bit = step.bit;
        connect(box, &QCheckBox::toggled, this,
                [this, bit](bool checked) { m_mask = static_cast<uint8_t>(checked ? m_mask | bit : m_mask & ~bit); });
        m_steps.append(box);
        y += 14;
    }
    m_runButton = AddCaption(AddControl<QPushButton>(this, "runButton", {35, 96, 50, 14}), Text::Run);
    m_runButton->setAutoDefault(false);
    connect(m_runButton, &QPushButton::clicked, this, &CAutoProcessDlg::onRun);
}

void CAutoProcessDlg::done(int result)
{
    // m_running is set only inside onRun, so a close that reaches here arrives during m_run and is
    // dropped. The optional callback is told about it.
    if (m_running) {  // the chain's records are still being written
        if (m_refusedClose) m_refusedClose();
        return;
    }
    QDialog::done(result);
}

void CAutoProcessDlg::onRun()
{
    // Guards against a second Run reaching this point while the chain is still in m_run, and
    // against a dialog built without a chain.
    if (m_running || !m_run) return;
    m_running = true;
    for (QCheckBox* box : m_steps) box->setEnabled(false);
    m_runButton->setEnabled(false);
    // The controls stay locked until m_run returns, so the mask cannot change while the chain
    // runs.
    m_run();
    for (QCheckBox* box : m_steps) box->setEnabled(true);
    m_runButton->setEnabled(true);
    m_runButton->setFocus();  // it gave the keyboard away while locked: Space runs the next chain
    m_running = false;
}
