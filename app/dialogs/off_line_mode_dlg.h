#pragma once
// COffLineModeDlg: the production limit and the serial-number scheme that the next off-line
// download carries. Every edit goes straight into the main window's record as the operator types,
// corrected in place (with the error beep) where it leaves the limits: a counter above 65535, a
// serial number that would not lie within flash or, once all eight digits are typed, not on a
// 4-byte boundary. Cancel only skips the download; the edits stay.
//
// Read Info reads the writer's stored project into a record of the dialog's own, so the main
// record is never disturbed, and shows it in CReadInfoDlg.
#include "app/support/template_dlg.h"

#include <burnix/engine.h>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

class COffLineModeDlg : public CTemplateDlg {
    Q_OBJECT

public:
    // Reads the writer's off-line project into `record` and leaves the command's record in the
    // log; returns the result code.
    using ReadInfo = std::function<uint16_t(JobRecord& record)>;

    // `record` (whose part must be one of the `partCount` parts) and `parts` must outlive the
    // dialog. With an empty code buffer there is nothing to download: OK stays disabled.
    COffLineModeDlg(JobRecord& record, const BodyInfo* parts, int partCount, bool bufferEmpty,
                    burnix::Language language, ReadInfo readInfo, QWidget* parent = nullptr);

    void accept() override;
    // While Read Info runs the dialog cannot be closed.
    void done(int result) override;

private:
    void onEnableSerialClicked();
    void onMaxCounterChanged(const QString& text);
    void onSerialStringChanged(const QString& text);
    void onStartAddressChanged(const QString& text);
    void onReadInfo();

    JobRecord& m_record;
    const BodyInfo* m_parts;
    int m_partCount;
    uint32_t m_flashSize;
    bool m_bufferEmpty;
    ReadInfo m_readInfo;
    bool m_reading = false;

    // What Read Info fills: no part until the writer names one.
    JobRecord m_info{};
    int16_t m_infoStatus = 0;

    QLineEdit* m_maxCounter;
    QCheckBox* m_enableSerial;
    QCheckBox* m_autoIncrement;
    QLineEdit* m_serialString;
    QLineEdit* m_serialNumber;
    QLineEdit* m_startAddress;
    QLineEdit* m_endAddress;
    QPushButton* m_ok;
};
