/*
 * Gives every register page its shared parts: the sheet's layout, the Write, Read and optional
 * Sync buttons, and rows of an editable Set field over a read-only Now field, all on a canvas of
 * template size that scrolls inside the page. Read runs under a busy cursor and a log record. It
 * lets the subclass add reads through ReadExtra, dumps the block beside the layout file and passes
 * it to ShowReadBlock. Write builds the block through the virtual PlaceItem, and Sync copies Now
 * into Set before calling OnSetChanged.
 */
#include "app/engineer/register_sheet_dlg.h"

#include "app/hexview/hex_edit_base.h"
#include "app/shell/message_log.h"
#include "app/support/ini_profile.h"
#include "common/atomic_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <filesystem>

using namespace Engineer;

namespace Engineer {

QByteArray ReadRegisterBlock(const SheetLayout& layout) { return QByteArray(layout.readOfBytes, char(0xFF)); }

QByteArray ReadDutId() { return QByteArray(5, char(0xFF)); }

void WriteRegisterBlock(const SheetLayout&, const QByteArray&) {}

}  // namespace Engineer

namespace {

// Every page's canvas is this wide in dialog units; each subclass supplies its own height.
constexpr int kTemplateWidth = 707;

// The busy cursor for the length of a command.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

// The page's content at its full template size; it moves up and down inside the page as the page
// scrolls, and draws what the page draws over its controls.
class CRegisterSheetDlg::Canvas : public QWidget {
public:
    // Painting is delegated to the page's PaintContent, so whatever a subclass draws moves with
    // the canvas.
    Canvas(CRegisterSheetDlg* sheet) : QWidget(sheet), m_sheet(sheet) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_sheet->PaintContent(painter);
    }

private:
    CRegisterSheetDlg* m_sheet;
};

// The sheet's layout is read here, and its notes are appended to the caller's list. The dump
// folder is the layout file's folder, or the current folder when the profile has no path.
CRegisterSheetDlg::CRegisterSheetDlg(int sheet, int templateHeight, const IniProfile& ini, SheetHost host,
                                     QWidget* parent, std::vector<LayoutNote>* notes)
    : QWidget(parent),
      m_sheet(sheet),
      m_host(std::move(host)),
      m_units(font()),
      m_layout(readSheetLayout(ini, sheet, notes)),
      m_dumpFolder(ini.path().isEmpty() ? QDir::currentPath() : QFileInfo(ini.path()).absolutePath())
{
    setObjectName(QStringLiteral("sheet%1").arg(sheet));
    m_content = new Canvas(this);
    m_content->setObjectName(QStringLiteral("sheetContent"));
    m_content->resize(m_units.size(kTemplateWidth, templateHeight));
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setObjectName(QStringLiteral("sheetScrollBar"));
    // Every bar action goes through OnVScroll, so the bar follows the same line and page rules as
    // the wheel.
    connect(m_bar, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: OnVScroll(ScrollRequest::LineUp); break;
        case QAbstractSlider::SliderSingleStepAdd: OnVScroll(ScrollRequest::LineDown); break;
        case QAbstractSlider::SliderPageStepSub: OnVScroll(ScrollRequest::PageUp); break;
        case QAbstractSlider::SliderPageStepAdd: OnVScroll(ScrollRequest::PageDown); break;
        case QAbstractSlider::SliderMove: OnVScroll(ScrollRequest::Track, m_bar->sliderPosition()); break;
        default: OnVScroll(ScrollRequest::Other); break;
        }
        // The bar moves to where the page's rules put it, not where its own would.
        m_bar->setSliderPosition(m_scroll.position);
    });
}

CRegisterSheetDlg::~CRegisterSheetDlg() = default;

// OnRead and OnSync test m_sync to tell a page with Sync from the block page.
void CRegisterSheetDlg::AddButtons(bool withSync)
{
    const auto button = [this](const char* name, const char* caption, int x) {
        auto* control = AddControl<QPushButton>(QString::fromLatin1(name), {x, 7, 50, 14});
        control->setText(QString::fromLatin1(caption));
        control->setAutoDefault(false);
        return control;
    };
    m_write = button("writeButton", "Write", 68);
    m_read = button("readButton", "Read", 131);
    connect(m_write, &QPushButton::clicked, this, &CRegisterSheetDlg::OnWrite);
    connect(m_read, &QPushButton::clicked, this, &CRegisterSheetDlg::OnRead);
    if (withSync) {
        m_sync = button("syncButton", "Sync", 194);
        connect(m_sync, &QPushButton::clicked, this, &CRegisterSheetDlg::OnSync);
    }
}

// Rows must be added in order from 0, because each one is appended to m_rows and matched to layout
// item r by its index.
bool CRegisterSheetDlg::AddItemRow(int r, const DialogRect& label, const DialogRect& set, const DialogRect& now)
{
    Row row;
    row.label = AddControl<QLabel>(QStringLiteral("itemLabel%1").arg(r), label);
    row.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.set = AddControl<CHexEditBase>(QStringLiteral("setField%1").arg(r), set, true);
    row.now = AddControl<CHexEditBase>(QStringLiteral("nowField%1").arg(r), now, true);
    row.now->setEnabled(false);
    // Any edit to a Set field runs the subclass's OnSetChanged.
    connect(row.set, &CHexEditBase::dataEdited, this, [this] { OnSetChanged(); });
    m_rows.push_back(row);

    const bool configured = uint32_t(r) < m_layout.itemCount();
    row.set->setEnabled(configured);
    // Rows past the layout's items keep their controls, so the row count stays fixed, but their
    // fields are hidden and their label stays empty.
    if (!configured) {
        row.set->hide();
        row.now->hide();
        return false;
    }
    const RegisterItem& item = m_layout.items[r];
    ConfigureSetField(*row.set, item.size);
    ConfigureReadField(*row.now, item.size);
    ShowItemName(*row.label, item.name);
    return true;
}

// Editable and filled with bytesPerRow bytes of 0xFF; composeBlock also uses 0xFF for uncovered
// bytes.
void CRegisterSheetDlg::ConfigureSetField(CHexEditBase& field, int bytesPerRow)
{
    field.ShowAddress(false);
    field.ShowAscii(false);
    field.SetBytesPerRow(unsigned(bytesPerRow), false);
    field.SetAddressColors(Qt::white, Qt::black);
    field.SetHexColors(Qt::white, Qt::black);
    field.SetAsciiColors(Qt::white, Qt::black);
    field.SetBackgroundColor(Qt::white);
    field.SetReadOnly(false);
    SetBytes(field, QByteArray(bytesPerRow, char(0xFF)));
}

// The field is grey, read-only and empty until a Read. MarkDifferences uses the highlight colors
// set here for differing bytes.
void CRegisterSheetDlg::ConfigureReadField(CHexEditBase& field, int bytesPerRow)
{
    const QColor grey(200, 200, 200);
    field.ShowAddress(false);
    field.ShowAscii(false);
    field.SetBytesPerRow(unsigned(bytesPerRow), false);
    field.SetAddressColors(grey, Qt::black);
    field.SetHexColors(grey, Qt::black);
    field.SetAsciiColors(grey, Qt::black);
    field.SetBackgroundColor(grey);
    field.SetHighlightColors(QColor(255, 190, 190), Qt::black, QColor(255, 0, 0));
    field.SetReadOnly(true);
    field.SetData(nullptr, 0);
}

void CRegisterSheetDlg::SetBytes(CHexEditBase& field, const QByteArray& bytes)
{
    field.SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size()));
}

// This default placement, used by the byte-string and block pages, writes the value in order at
// addrOffset. composeBlock cuts the value to the item's size, and the layout keeps it within
// WriteOfBytes, so the block's length never changes.
void CRegisterSheetDlg::PlaceItem(QByteArray& block, const RegisterItem& item, const QByteArray& value) const
{
    block.replace(item.addrOffset, value.size(), value);
}

void CRegisterSheetDlg::ShowItemName(QLabel& label, const QString& name)
{
    label.setText(name + QStringLiteral(" : "));
}

// For each item, compares Set and Now over their common length and highlights each differing byte
// in the Now field in turn, then clears the highlight. Before the first Read every Now field is
// empty, so the pass stops at the first item.
void CRegisterSheetDlg::MarkDifferences()
{
    for (uint32_t i = 0; i < m_layout.itemCount(); ++i) {
        CHexEditBase* set = m_rows[i].set;
        CHexEditBase* now = m_rows[i].now;
        const QByteArray wanted = set->data();
        const QByteArray read = now->data();
        if (wanted.isEmpty() || read.isEmpty()) return;
        now->repaint();
        now->SetAndPaint(true);
        for (qsizetype j = 0; j < std::min(wanted.size(), read.size()); ++j) {
            if (wanted[j] == read[j]) continue;
            int start = -1;
            int end = -1;
            now->GetHighlight(start, end);
            if (start == j && end == j) continue;
            now->SetHighlight(int(j), int(j));
            now->MakeVisible(int(j), int(j), false);
            now->repaint();
        }
        now->SetAndPaint(false);
        now->ClearHighlight();
    }
}

QString CRegisterSheetDlg::logText(burnix::Text text) const
{
    // Texts use the host's language when it provides one, and English otherwise.
    return QString::fromUtf8(burnix::TextOf(text, m_host.language ? m_host.language() : burnix::Language::English));
}

// Requires the host's log; everything up to EndRecord runs under the busy cursor.
void CRegisterSheetDlg::OnRead()
{
    QByteArray block;
    {
        BusyCursor busy;
        const uint32_t start = m_host.log->BeginRecord(logText(burnix::Text::ReadEngineerOr));
        // Subclass reads share the block read's log record.
        ReadExtra();
        block = ReadRegisterBlock(m_layout);
        m_host.log->AppendLog(logText(burnix::Text::Pass));
        m_host.log->EndRecord(start);
    }
    // This is set before ShowReadBlock so the bit-field leader lines can turn red during that
    // call.
    m_hasRead = true;
    if (m_sync)
        m_sync->setEnabled(true);
    else
        m_write->setEnabled(true);
    // The dump is written before the block is shown; a failed write only adds a reason to the log.
    writeDumpFile(block);
    ShowReadBlock(block);
}

void CRegisterSheetDlg::writeDumpFile(const QByteArray& block)
{
    // The sheet's name as the layout file gave it, in that file's folder and nowhere else.
    const QString name = m_layout.name + QStringLiteral(".bin");
    std::string error;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        error = "Name must be a file name, not a path";
    } else if (!QDir().mkpath(m_dumpFolder)) {
        error = "Cannot make folder " + m_dumpFolder.toStdString();
    } else if (burnix::writeFileAtomically(
                   std::filesystem::path(QFile::encodeName(QDir(m_dumpFolder).filePath(name)).toStdString()),
                   std::span(reinterpret_cast<const uint8_t*>(block.constData()), size_t(block.size())), &error)) {
        return;
    }
    // Every failure reaches this point, with the file name and the error text filling the
    // message's two places.
    m_host.log->AppendReason(logText(burnix::Text::DumpFileNotWritten).arg(name, QString::fromStdString(error)));
}

QByteArray CRegisterSheetDlg::composeBlock() const
{
    // Bytes not covered by any item stay 0xFF. Each item's Set bytes, cut to its size, are laid in
    // by the page's PlaceItem.
    QByteArray block(m_layout.writeOfBytes, char(0xFF));
    for (uint32_t i = 0; i < m_layout.itemCount(); ++i) {
        const RegisterItem& item = m_layout.items[i];
        PlaceItem(block, item, m_rows[i].set->data().left(item.size));
    }
    return block;
}

void CRegisterSheetDlg::OnWrite()
{
    // The cursor stays busy until the record is closed.
    BusyCursor busy;
    const uint32_t start = m_host.log->BeginRecord(logText(burnix::Text::WriteEngineerOr));
    WriteRegisterBlock(m_layout, composeBlock());
    m_host.log->AppendLog(logText(burnix::Text::Pass));
    m_host.log->EndRecord(start);
}

void CRegisterSheetDlg::OnSync()
{
    if (!m_sync) return;  // the block page reads into the field it writes from
    for (uint32_t i = 0; i < m_layout.itemCount(); ++i) {
        const int size = m_layout.items[i].size;
        // Starting from 0xFF pads a short Now field: Now 12 34 on a 4-byte item gives Set 12 34 FF
        // FF.
        QByteArray value(size, char(0xFF));
        const QByteArray read = m_rows[i].now->data().left(size);
        value.replace(0, read.size(), read);
        SetBytes(*m_rows[i].set, value);
    }
    OnSetChanged();
}

void CRegisterSheetDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int barWidth = m_bar->sizeHint().width();
    m_bar->setGeometry(width() - barWidth, 0, barWidth, height());
    // fit resets the position to 0, so every resize returns the content to the top.
    m_scroll = PageScroll::fit(m_content->height(), height());
    // Shown disabled, not hidden, when the page fits.
    m_bar->setRange(0, m_scroll.lastPosition());
    // When the page fits, every value is 0, so the bar gets range 0..0 with steps of 1.
    m_bar->setPageStep(std::max(m_scroll.page, 1));
    m_bar->setSingleStep(std::max(m_scroll.lineStep(), 1));
    m_bar->setEnabled(m_scroll.lastPosition() > 0);
    applyScroll();
}

// Called by the bar and by the engineer window for each wheel notch. A refused request moves and
// repaints nothing.
void CRegisterSheetDlg::OnVScroll(ScrollRequest request, int track)
{
    if (m_scroll.apply(request, track)) applyScroll();
}

void CRegisterSheetDlg::applyScroll()
{
    m_bar->setValue(m_scroll.position);
    // The canvas moves up by the offset: with factor 3, position 10 lifts it 30 pixels.
    m_content->move(0, -m_scroll.contentOffset());
    repaint();
}
