#pragma once
// CRegisterSheetDlg: one page of the engineer window. It shows the items of its SheetLayout (named
// registers at fixed offsets in a data block), each with a value to write (its Set field) and, on
// most kinds, the value last read (its Now field), and offers Read, Write and, where present, Sync.
// Read and Write leave a record in the main window's message log. The page is laid out from its
// template in dialog units, taller than the window on the bit-field kind, and scrolls vertically.
//
// What differs between the kinds (bit boxes, the DUT ID field, the block field, byte order) lives in
// the subclasses; this class holds the page, the buttons, the scrolling and the Read/Write course.
#include "app/engineer/engineer_layout.h"
#include "app/engineer/page_scroll.h"
#include "app/support/dialog_units.h"
#include "common/texts.h"

#include <QByteArray>
#include <QWidget>

#include <functional>
#include <vector>

class CHexEditBase;
class CMessageLog;
class IniProfile;
class QLabel;
class QPainter;
class QPushButton;
class QScrollBar;

namespace Engineer {

// What a page uses of the main window: its message log and its current language.
struct SheetHost {
    CMessageLog* log = nullptr;
    std::function<burnix::Language()> language;
};

// Where a device-backed version would reach the writer. Today Read produces 0xFF bytes and Write
// keeps its block to itself.
QByteArray ReadRegisterBlock(const SheetLayout& layout);
QByteArray ReadDutId();
void WriteRegisterBlock(const SheetLayout& layout, const QByteArray& block);

}  // namespace Engineer

class CRegisterSheetDlg : public QWidget {
    Q_OBJECT

public:
    ~CRegisterSheetDlg() override;

    int sheet() const { return m_sheet; }
    const Engineer::SheetLayout& layout() const { return m_layout; }
    bool hasRead() const { return m_hasRead; }

    // The buttons' commands.
    void OnRead();
    void OnWrite();
    void OnSync();
    // The block Write sends: WriteOfBytes bytes of 0xFF with each item's Set value in its place.
    QByteArray composeBlock() const;

    // One vertical-scroll request, as the page's own bar or the window's wheel sends it.
    void OnVScroll(Engineer::ScrollRequest request, int track = 0);
    const Engineer::PageScroll& scrollState() const { return m_scroll; }

    CHexEditBase* setField(int row) const { return m_rows[row].set; }
    CHexEditBase* nowField(int row) const { return m_rows[row].now; }

protected:
    // A page of sheet `sheet` whose template is `templateHeight` dialog units tall.
    CRegisterSheetDlg(int sheet, int templateHeight, const IniProfile& ini, Engineer::SheetHost host, QWidget* parent,
                      std::vector<Engineer::LayoutNote>* notes);

    struct Row {
        QLabel* label = nullptr;
        CHexEditBase* set = nullptr;
        CHexEditBase* now = nullptr;  // none on the block sheet
    };

    const DialogUnits& units() const { return m_units; }
    QWidget* content() const { return m_content; }
    // Creates a control on the page's content at its template rectangle.
    template <typename T, typename... Args>
    T* AddControl(const QString& objectName, const DialogRect& place, Args&&... args)
    {
        return placeControl<T>(m_content, m_units, objectName, place, std::forward<Args>(args)...);
    }
    // Creates the label, Set field and Now field of item row `row` at their template places, and
    // configures them for the layout's item of that row; a row without an item shows nothing (its
    // Set field is disabled). True when the row has an item.
    bool AddItemRow(int row, const DialogRect& label, const DialogRect& set, const DialogRect& now);
    // Creates the Write, Read and (withSync) Sync buttons.
    void AddButtons(bool withSync);
    QPushButton* syncButton() const { return m_sync; }
    QPushButton* writeButton() const { return m_write; }

    std::vector<Row> m_rows;

    // Field set-up shared by the kinds: a Set field (white, editable, `bytes` per row, holding
    // `bytes` of 0xFF) and a read-only grey field that marks differences in pink (Now, DUT ID).
    static void ConfigureSetField(CHexEditBase& field, int bytesPerRow);
    static void ConfigureReadField(CHexEditBase& field, int bytesPerRow);
    // Replaces a field's content.
    static void SetBytes(CHexEditBase& field, const QByteArray& bytes);
    // Shows "<name> : " on an item label.
    static void ShowItemName(QLabel& label, const QString& name);

    // Marks, in each item's Now field, the bytes that differ from its Set field.
    void MarkDifferences();

    // What the kinds add to Read and Write.
    virtual void ReadExtra() {}
    virtual void ShowReadBlock(const QByteArray& block) = 0;
    // Puts an item's Set value into the block Write composes; by default in block order.
    virtual void PlaceItem(QByteArray& block, const Engineer::RegisterItem& item, const QByteArray& value) const;
    // A Set field's content changed (typed, pasted, or replaced by Read or Sync).
    virtual void OnSetChanged() = 0;
    // Drawing of the page's own over its controls (leader lines), in content coordinates.
    virtual void PaintContent(QPainter&) {}

    void resizeEvent(QResizeEvent* event) override;

private:
    class Canvas;
    QString logText(burnix::Text text) const;
    void writeDumpFile(const QByteArray& block);
    void applyScroll();

    int m_sheet;
    Engineer::SheetHost m_host;
    DialogUnits m_units;
    Engineer::SheetLayout m_layout;
    QString m_dumpFolder;  // the layout file's folder: where Read leaves its dump file
    bool m_hasRead = false;
    QWidget* m_content = nullptr;  // a Canvas
    QScrollBar* m_bar = nullptr;
    Engineer::PageScroll m_scroll;
    QPushButton* m_write = nullptr;
    QPushButton* m_read = nullptr;
    QPushButton* m_sync = nullptr;
};
