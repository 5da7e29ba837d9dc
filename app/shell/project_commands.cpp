// The main window's project and production commands: Save ZAV with its request form, Insert
// ISP-code and Off-Line Mode with Read Info. Each runs in the command frame and leaves one record in
// the log, with the engine's reason under a failure where it gives one; the main record and the
// code buffer change only when the export passed.
#include "app/dialogs/customer_setting_dlg.h"
#include "app/dialogs/generate_form_dlg.h"
#include "app/dialogs/insert_isp_dlg.h"
#include "app/dialogs/off_line_mode_dlg.h"
#include "app/dialogs/zav_view_dlg.h"
#include "app/hexview/hex_edit_base.h"
#include "app/shell/burnix_ap_dlg.h"
#include "app/shell/code_copy.h"
#include "app/shell/command_frame.h"
#include "app/support/engine_host_hooks.h"
#include "app/support/record_fields.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

using burnix::Text;
using Command = CCommandFrame::Command;

void CBurnix_APDlg::OnSaveZav()
{
    const BodyInfo* part = selectedPart();
    if (commandRunning() || !part) return;
    // The operator answers the dialogs of this command: no busy cursor.
    Command scope(*m_commandFrame, Text::SaveZav, false, Command::Cursor::Normal);
    const QByteArray buffer = m_hexView->data();
    if (buffer.isEmpty()) return scope.Finish(Text::BufferIsEmpty);
    if (part->customerStringFlag == 1) {
        CCustomerSettingDlg dialog(m_record.customerString, language(), this);
        if (dialog.exec() != QDialog::Accepted) return scope.Finish(Text::Cancel);
    }
    // The engine asks for the file name itself (113 when the operator cancels).
    std::optional<uint16_t> code;
    {
        CCodeCopy copy(m_record, buffer);
        code = scope.RunExport(&SaveZAV, m_record, false);
    }
    // A saved project can be handed on with its request form.
    if (code == BURNIX_PASS) {
        CGenerateFormDlg question(m_record, language(), this);
        if (question.exec() == QDialog::Accepted) {
            CZAVViewDlg view(m_record, *part, language(), this);
            view.setProjectFile(m_hostHooks->lastSavePath());
            // Below this command's record once it ends.
            view.setReport([this](const QString& line) { m_log->HoldNote(line); });
            view.exec();
        }
    }
    scope.FinishWithReason(code);
}

void CBurnix_APDlg::OnInsertIspCode()
{
    const BodyInfo* part = selectedPart();
    if (commandRunning() || !part) return;
    Command scope(*m_commandFrame, Text::InsertIspCode, false, Command::Cursor::Normal);
    // The dialog writes the choice into the record; a failed insertion puts the former one back, so
    // that a project saved later never names a loader its image does not hold.
    const uint8_t formerChoice = m_record.ispCodeChoice;
    char formerPath[sizeof m_record.ispCodePath];
    std::memcpy(formerPath, m_record.ispCodePath, sizeof formerPath);
    const auto keepFormerChoice = [&] {
        m_record.ispCodeChoice = formerChoice;
        std::memcpy(m_record.ispCodePath, formerPath, sizeof formerPath);
    };

    CInsertISPDlg dialog(m_record, language(), this);
    if (dialog.exec() != QDialog::Accepted) return scope.Finish(Text::Cancel);
    const QByteArray buffer = m_hexView->data();
    const bool wasEmpty = buffer.isEmpty();
    // The engine works in a copy of the part's flash size: a longer buffer (a project can carry
    // one) would not fit into it.
    if (static_cast<uint32_t>(buffer.size()) > part->flashSize) {
        keepFormerChoice();
        return scope.Finish(Text::FileIsTooLarge,
                            QStringLiteral("the code buffer holds %1 bytes; the %2 has %3 bytes of flash")
                                .arg(buffer.size())
                                .arg(QString::fromUtf8(part->partName))
                                .arg(part->flashSize));
    }

    CCodeCopy copy(m_record, buffer, part->flashSize);
    const std::optional<uint16_t> code = scope.RunExport(&InsertISPcode, m_record, false);
    if (code != BURNIX_PASS) {
        keepFormerChoice();
        return scope.FinishWithReason(code);
    }
    const QByteArray image = copy.image();
    m_hexView->SetData(reinterpret_cast<const uint8_t*>(image.constData()), static_cast<uint32_t>(image.size()));
    m_options->ShowRecordOptions(m_record, COptionsPanel::Column::Set);
    // The project keeps the loader's file name only.
    QString name = QString::fromUtf8(m_record.ispCodePath);
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    setRecordText(m_record.ispCodePath, name);
    showBuffer(sourceName(wasEmpty, name));
    scope.Finish(code);
}

void CBurnix_APDlg::OnOffLineMode()
{
    if (commandRunning() || !selectedPart()) return;
    const bool bufferEmpty = m_hexView->GetLength() == 0;
    COffLineModeDlg dialog(
        m_record, m_bodyInfo, m_bodyCount, bufferEmpty, language(),
        [this](JobRecord& info) { return readOffLineInfo(info); }, this);
    if (dialog.exec() != QDialog::Accepted) return;  // nothing is logged

    Command scope(*m_commandFrame, Text::OffLineMode);
    if (bufferEmpty) return scope.Finish(Text::BufferIsEmpty);
    // The writer stores the bytes Program would send: fill no file named stays erased on every unit.
    const QByteArray buffer = m_hexView->data();
    const burnix::NamedBytes& named = m_hexView->named();
    const bool gaps = !named.empty() && !named.covers(static_cast<uint64_t>(buffer.size()));
    const std::vector<BurnixByteRange> ranges = gaps ? named.forEngine() : std::vector<BurnixByteRange>();
    std::optional<uint16_t> code;
    {
        CCodeCopy copy(m_record, buffer);
        code = scope.RunExport(&OffLineMode, m_record, true, ranges);
    }
    scope.FinishWithReason(code);
}

uint16_t CBurnix_APDlg::readOffLineInfo(JobRecord& info)
{
    if (commandRunning()) return 0;
    Command scope(*m_commandFrame, Text::ReadInfo);
    const std::optional<uint16_t> code = scope.RunExport(&ReadOffLineModeInfo, info, false);
    scope.FinishWithReason(code);
    return code.value_or(0);
}
