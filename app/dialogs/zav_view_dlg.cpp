/*
 * Builds the resizable request-form window: a CPreView of the record, with Save PDF and Print
 * buttons laid out below it. Both actions draw through RequestForm, using the record held by
 * reference and the part copied at construction. Each reports its outcome, when a report callback
 * is set, as the action's name, " => " and the result.
 */
#include "app/dialogs/zav_view_dlg.h"

#include "app/dialogs/pre_view.h"
#include "app/dialogs/request_form.h"
#include "app/support/screen_fit.h"
#include "app/support/user_dialogs.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The one filter offered by the save dialog.
const QList<UserDialogs::FileFilter> kPdfFilters = {{QStringLiteral("PDF (*.pdf)"), {QStringLiteral("*.pdf")}}};

}  // namespace

CZAVViewDlg::CZAVViewDlg(const JobRecord& record, const BodyInfo& part, burnix::Language language, QWidget* parent)
    : CTemplateDlg(language, parent), m_record(record), m_part(part)
{
    using burnix::Text;
    setObjectName(QStringLiteral("zavViewDialog"));
    AddCaption(this, Text::ZavRequestForm);
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    // The preview takes what the window's size leaves; the buttons stay below it whatever the size.
    m_preview = new CPreView(this, m_record, m_part);
    m_preview->setObjectName(QStringLiteral("formPreview"));
    // The buttons are first placed in dialog units, then moved into the layout, keeping at least
    // the size that placement gave them.
    auto* savePdf = AddCaption(AddControl<QPushButton>(this, "savePdfButton", {442, 354, 50, 14}), Text::SavePdf);
    connect(savePdf, &QPushButton::clicked, this, &CZAVViewDlg::OnSavePdf);
    auto* print = AddCaption(AddControl<QPushButton>(this, "printButton", {498, 354, 50, 14}), Text::Print);
    connect(print, &QPushButton::clicked, this, &CZAVViewDlg::OnPrint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {savePdf, print}) {
        // Not auto-default, so pressing Enter neither prints nor saves.
        button->setAutoDefault(false);
        button->setMinimumSize(button->size());
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(units().x(7), units().y(7), units().x(7), units().y(7));
    layout->setSpacing(units().y(7));
    // Stretch factor 1 gives the preview all the height the buttons leave.
    layout->addWidget(m_preview, 1);
    layout->addLayout(buttons);
    m_preview->setMinimumSize(units().size(100, 60));
    // The starting size in dialog units, handed to FitToScreen.
    FitToScreen(this, units().size(555, 375));
}

void CZAVViewDlg::OnPrint()
{
    // Does nothing without a report callback; the lambda returns void, so `return report(...)`
    // also ends the method.
    const auto report = [&](burnix::Text outcome) {
        if (m_report) m_report(QStringLiteral("%1 => %2").arg(TextOf(burnix::Text::Print), TextOf(outcome)));
    };
    // Checked before a printer is built, so a system without printers gets the no-printer report.
    if (QPrinterInfo::availablePrinters().isEmpty()) return report(burnix::Text::NoPrinter);
    QPrinter printer(QPrinter::HighResolution);
    if (!printer.isValid()) return report(burnix::Text::NoPrinter);
    QPrintDialog dialog(&printer, this);
    // One page: no range, selection or current page to choose.
    dialog.setOptions(QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, 1);
    // Cancelling the print dialog reports nothing.
    if (dialog.exec() != QDialog::Accepted) return;
    report(PrintTo(printer) ? burnix::Text::Pass : burnix::Text::PrintFailed);
}

bool CZAVViewDlg::PrintTo(QPrinter& printer)
{
    printer.setDocName(QStringLiteral("ZAV"));
    printer.setPrintRange(QPrinter::AllPages);
    // Built on the first print and reused after that.
    if (!m_printFont) m_printFont = RequestForm::FormFont();
    return RequestForm::PaintFormPage(printer, *m_printFont, m_record, m_part);
}

void CZAVViewDlg::OnSavePdf()
{
    // Suggests the project's base name with .pdf, so "job.v2.zav" gives "job.v2.pdf"; a record
    // without a path suggests nothing.
    const QString project = QFileInfo(QString::fromUtf8(m_record.zavPath)).completeBaseName();
    const QString suggested = project.isEmpty() ? QString() : project + QStringLiteral(".pdf");
    QString path = UserDialogs::getSaveFileName(this, TextOf(burnix::Text::SavePdf), kPdfFilters, QStringLiteral("pdf"),
                                                suggested);
    if (path.isEmpty()) return;
    // Whatever dialog answered: a name without an extension is a PDF's.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
    const auto report = [&](burnix::Text outcome) {
        if (m_report) m_report(QStringLiteral("%1 => %2").arg(TextOf(burnix::Text::SavePdf), TextOf(outcome)));
    };
    QString reason;
    // A refusal fills `reason`, which also skips the write; an empty project file never matches.
    if (QFileInfo(path).suffix().compare(QLatin1String("zav"), Qt::CaseInsensitive) == 0)
        reason = QStringLiteral("%1: a .zav file is a project; the form is saved as a PDF").arg(path);
    else if (RequestForm::IsSameFile(path, m_projectFile))
        reason = QStringLiteral("%1: this is the project %2").arg(path, QFileInfo(m_projectFile).fileName());
    if (reason.isEmpty() && RequestForm::WriteFormPdf(path, m_record, m_part, &reason))
        return report(burnix::Text::Pass);
    // A failure gives two report lines, the outcome and then the reason, plus a message box.
    report(burnix::Text::SaveFileError);
    if (m_report) m_report(reason);
    UserDialogs::showMessage(this, QMessageBox::Critical, TextOf(burnix::Text::SavePdf),
                             QStringLiteral("%1\n%2").arg(TextOf(burnix::Text::SaveFileError), reason));
}
