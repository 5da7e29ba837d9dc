#pragma once
// CCustomerSettingDlg: the customer string a project carries, up to 16 characters from "!" to "~"
// (a blank or any other character typed is dropped). Every change of the box rewrites the string
// at once: its 16 bytes 0xFF, then the text's bytes, so closing without OK keeps what was typed.
#include "app/support/template_dlg.h"

#include <cstdint>

class CCustomerSettingDlg : public CTemplateDlg {
    Q_OBJECT

public:
    // `customerString` must outlive the dialog.
    CCustomerSettingDlg(uint8_t (&customerString)[16], burnix::Language language, QWidget* parent = nullptr);

private:
    uint8_t (&m_string)[16];
};
