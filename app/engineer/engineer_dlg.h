#pragma once
// CEngineerDlg: the engineer window. A tab control over four register pages (two bit-field pages,
// the byte-string page and the block page), laid out by Engineer.ini (settings_places.h), read and
// parsed once for every window. Modeless and owned by the main window; each opening makes one more
// independent window, which deletes itself when closed. Anything of the file it leaves out is
// listed once in the main window's log when it opens. A window of its own, resizable and sized to
// its screen: the laid-out area scrolls in it when the screen is smaller.
#include "app/engineer/register_sheet_dlg.h"
#include "app/support/template_dlg.h"

#include <array>

class QTabBar;

class CEngineerDlg : public CTemplateDlg {
    Q_OBJECT

public:
    CEngineerDlg(Engineer::SheetHost host, QWidget* parent);

    int sheetCount() const { return m_sheetCount; }
    int currentPage() const { return m_current; }
    CRegisterSheetDlg* page(int index) const { return m_pages[index]; }
    QTabBar* tabBar() const { return m_tabs; }

    // The tab control's selection changed: the page of the selected tab is shown.
    void OnSelchangeTab(int index);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QTabBar* m_tabs = nullptr;
    std::array<CRegisterSheetDlg*, Engineer::kPageCount> m_pages{};
    int m_current = 0;
    int m_sheetCount = 0;
};
