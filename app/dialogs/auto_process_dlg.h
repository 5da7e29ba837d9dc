#pragma once
// CAutoProcessDlg: which steps the Auto sequence runs, and Run. Each check box is one bit of the
// record's autoStepMask and changes it at once (there is no OK or Cancel); Run starts the chain
// and the dialog stays open for the next one.
#include "app/support/template_dlg.h"

#include <QList>

#include <cstdint>
#include <functional>

class QCheckBox;
class QPushButton;

class CAutoProcessDlg : public CTemplateDlg {
    Q_OBJECT

public:
    // `autoStepMask` must outlive the dialog; `run` runs the chain for the mask as it stands.
    CAutoProcessDlg(uint8_t& autoStepMask, burnix::Language language, std::function<void()> run,
                    QWidget* parent = nullptr);

    // While a chain runs the dialog cannot be closed and its controls are locked; a close asked for
    // then is told to `refused` (the window says in its log why it stays open).
    void done(int result) override;
    bool running() const { return m_running; }
    void setRefusedClose(std::function<void()> refused) { m_refusedClose = std::move(refused); }

private:
    void onRun();

    uint8_t& m_mask;
    std::function<void()> m_run;
    std::function<void()> m_refusedClose;
    QList<QCheckBox*> m_steps;
    QPushButton* m_runButton;
    bool m_running = false;
};
