#pragma once
// CSelectAreaDlg: where a code file goes into the code buffer. "AP (Code)" loads it at offset 0,
// "IAP (Data)" at the hexadecimal address typed (proposed: the last 0x1400 bytes of flash);
// "Clear Buffer" starts from an empty buffer instead of adding to the one there.
#include "app/support/template_dlg.h"

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CSelectAreaDlg : public CTemplateDlg {
    Q_OBJECT

public:
    CSelectAreaDlg(uint32_t flashSize, burnix::Language language, QWidget* parent = nullptr);

    // Valid once the dialog has ended with OK.
    uint32_t loadOffset() const { return m_loadOffset; }
    bool clearBuffer() const { return m_clearBuffer; }

    void accept() override;

private:
    QRadioButton* m_ap;
    QRadioButton* m_iap;
    QLineEdit* m_address;
    QCheckBox* m_clear;
    uint32_t m_loadOffset = 0;
    bool m_clearBuffer = true;
};
