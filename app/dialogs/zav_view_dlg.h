#pragma once
// CZAVViewDlg: the request form of the project just saved, in a preview, with Print and Save PDF.
// It has no OK or Cancel: the close box or Escape ends it. Resizable and sized to fit its screen; the
// buttons stay below the preview at any size.
#include "app/support/template_dlg.h"

#include <burnix/engine.h>

#include <QFont>

#include <functional>
#include <optional>
#include <utility>

class CPreView;
class QPrinter;

class CZAVViewDlg : public CTemplateDlg {
    Q_OBJECT

public:
    // `record` must outlive the dialog; `part` is its part's catalogue entry.
    CZAVViewDlg(const JobRecord& record, const BodyInfo& part, burnix::Language language, QWidget* parent = nullptr);

    CPreView* preview() const { return m_preview; }

    // The project file the form describes: Save PDF never writes over it.
    void setProjectFile(const QString& path) { m_projectFile = path; }
    // Where Save PDF and Print say how they went: "Save PDF => Pass", or a failure (with the reason
    // on a second line for Save PDF).
    void setReport(std::function<void(const QString& line)> report) { m_report = std::move(report); }

    // Print: the platform's print dialog (copies and collation are the printer's; the form is one
    // page, so no range), then the job; the report says how it went, and that no printer is set up
    // when there is none.
    void OnPrint();
    // The print job "ZAV" of one page on a printer already set up; false when it could not start or
    // finish. The form font is made for the first print and kept for the next ones.
    bool PrintTo(QPrinter& printer);
    // Save PDF: asks for the file and writes the page; a failure is shown with its reason. A project's
    // name (".zav") or the project file itself under any name is refused and left as it was.
    void OnSavePdf();

private:
    const JobRecord& m_record;
    const BodyInfo m_part;
    CPreView* m_preview;
    std::optional<QFont> m_printFont;
    QString m_projectFile;
    std::function<void(const QString&)> m_report;
};
