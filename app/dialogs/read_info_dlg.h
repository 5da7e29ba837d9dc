#pragma once
// CReadInfoDlg: what the writer's off-line store holds, as Read Info read it: the part, the stored
// image, the serial-number scheme with the number the writer uses next, the counters, and the
// option values and flags by the part's own names. Everything is read-only. A record that names no
// part of the catalogue shows "Unknown part" and no option rows.
#include "app/support/template_dlg.h"

#include <burnix/engine.h>

class CReadInfoDlg : public CTemplateDlg {
    Q_OBJECT

public:
    CReadInfoDlg(const JobRecord& info, const BodyInfo* parts, int partCount, burnix::Language language,
                 QWidget* parent = nullptr);
};
