#include "app/engineer/engineer_dlg.h"

#include "app/engineer/bit_field_sheet_dlg.h"
#include "app/engineer/block_sheet_dlg.h"
#include "app/engineer/byte_string_sheet_dlg.h"
#include "app/shell/message_log.h"
#include "app/support/ini_profile.h"
#include "app/support/screen_fit.h"
#include "app/support/settings_places.h"

#include <QFrame>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Engineer;

namespace {

// The window's scroll area leaves the wheel to the window, which scrolls the page under it.
class PageScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

}  // namespace

CEngineerDlg::CEngineerDlg(SheetHost host, QWidget* parent)
    : CTemplateDlg(host.language ? host.language() : burnix::Language::English, parent)
{
    setObjectName(QStringLiteral("engineerDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Engineer"));
    // A window of its own beside the main window, resizable; the laid-out area scrolls in it when
    // the screen is smaller.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    const QSize designed = units().size(740, 511);
    auto* scroll = new PageScrollArea(this);
    scroll->setObjectName(QStringLiteral("engineerScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setFixedSize(designed);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    auto* tabControl = AddControl<QFrame>(content, "tabControl", {7, 27, 726, 477});
    tabControl->setFrameShape(QFrame::StyledPanel);
    m_tabs = new QTabBar(tabControl);
    m_tabs->setObjectName(QStringLiteral("tabBar"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);

    // The page rectangle: the control's client area less the tab strip and a margin.
    const QRect pageRect = tabControl->contentsRect().adjusted(10, 30, -10, -10);

    // Read and parsed once for the whole window, however many keys its pages look up.
    const IniProfile ini = IniProfile::snapshot(SettingsPlaces::engineerFile());
    std::vector<LayoutNote> notes;
    m_sheetCount = readSheetCount(ini, &notes);
    for (int i = 0; i < m_sheetCount; ++i) m_tabs->insertTab(i, readSheetLayout(ini, i).name);
    m_tabs->move(10, 6);
    m_tabs->adjustSize();

    m_pages = {new CSheet0Dlg(ini, host, tabControl, &notes), new CSheet1Dlg(ini, host, tabControl, &notes),
               new CSheet2Dlg(ini, host, tabControl, &notes), new CSheet3Dlg(ini, host, tabControl, &notes)};
    for (CRegisterSheetDlg* page : m_pages) {
        page->setGeometry(pageRect);
        page->hide();
    }
    m_current = 0;
    m_pages[0]->show();
    connect(m_tabs, &QTabBar::currentChanged, this, &CEngineerDlg::OnSelchangeTab);

    if (host.log) {
        const burnix::Language language = host.language ? host.language() : burnix::Language::English;
        for (const LayoutNote& note : notes) host.log->AppendLog(note.format(language) + QStringLiteral("\r\n"));
    }
    FitToScreen(this, designed);
}

void CEngineerDlg::OnSelchangeTab(int index)
{
    if (index < 0 || index >= kPageCount) return;
    m_pages[m_current]->hide();
    m_current = index;
    m_pages[m_current]->show();
}

void CEngineerDlg::wheelEvent(QWheelEvent* event)
{
    if (const auto request = wheelRequest(event->angleDelta().y())) m_pages[m_current]->OnVScroll(*request);
    CTemplateDlg::wheelEvent(event);
}
