// The hex view as a user and its clients see it: fonts, keys, mouse, clipboard, scrolling,
// read-only fields, the change signal and AND-combined marking.
#include "app/hexview/hex_clipboard.h"
#include "app/hexview/hex_edit_base.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Byte i holds i, wrapping at 256 through char, so contents show their own offsets.
QByteArray Counting(int length)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i) bytes.append(char(i));
    return bytes;
}

// The view is shown and exposed before it is returned, so its layout uses the real viewport size.
// multiLine goes to the second constructor argument.
std::unique_ptr<CHexEditBase> MakeView(const QByteArray& bytes, QSize size = {420, 200}, bool multiLine = true)
{
    auto view = std::make_unique<CHexEditBase>(nullptr, multiLine);
    view->resize(size);
    view->SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size()));
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) qWarning("view not exposed");
    return view;
}

// A point on the high digit of a byte, in viewport coordinates.
QPoint BytePoint(CHexEditBase& view, int index)
{
    const HexLayout& layout = view.Layout();
    const qint64 row = index / layout.bytesPerRow();
    // The point is 1 pixel inside the byte's high digit, corrected by the horizontal scroll. It
    // sits half a line down in the byte's row, counted from the current top row.
    const qint64 x =
        layout.textRect().left() + layout.hexDigitX(index % layout.bytesPerRow()) - view.GetHorizontalOffset() + 1;
    return QPoint(int(x), int(layout.rowTop(row, view.GetTopRow()) + layout.lineHeight() / 2));
}

void DragTo(QWidget* viewport, QPoint point)
{
    // The move carries no changing button but left held in the buttons, as during a drag. It is
    // sent synchronously, so the view handles it before the next line runs.
    QMouseEvent move(QEvent::MouseMove, QPointF(point), viewport->mapToGlobal(QPointF(point)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

void Wheel(CHexEditBase& view, int delta)
{
    const QPointF centre = QRectF(view.viewport()->rect()).center();
    // The vertical angle delta is in eighths of a degree; Qt counts 120 as one wheel notch.
    QWheelEvent wheel(centre, view.viewport()->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
}

void PutBinaryData(const QByteArray& payload)
{
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kBinaryDataFormat), payload);
    // The clipboard takes ownership of the QMimeData, which is why it is created with new and not
    // deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}

std::pair<int, int> Selection(const CHexEditBase& view)
{
    // GetSelection fills both values, -1, -1 when nothing is selected.
    int start = 0, end = 0;
    view.GetSelection(start, end);
    return {start, end};
}

}  // namespace

class HexEditBaseTest : public QObject {
    Q_OBJECT

private slots:
    // The layout derives its sizes from the font: the character width is the advance of '0' and
    // the line height is the font's height.
    void layoutFollowsTheFont()
    {
        const auto view = MakeView(QByteArray("\x4A", 1));
        view->ShowAddress(true);
        view->ShowAscii(true);
        const QFontMetrics metrics(view->font());
        const int cw = metrics.horizontalAdvance(QLatin1Char('0'));
        QCOMPARE(view->Layout().charWidth(), cw);
        QCOMPARE(view->Layout().lineHeight(), metrics.height());
        QCOMPARE(view->Layout().rowCount(), 1);
        // Eight address digits are followed by a 5-pixel gap. The ASCII column starts after 16
        // bytes of "XX " minus the last space, 3 * 16 - 1 characters, plus another 5 pixels.
        QCOMPARE(view->Layout().hexX(), 8 * cw + 5);
        QCOMPARE(view->Layout().asciiX(), 8 * cw + 5 + (3 * 16 - 1) * cw + 5);
        view->SetAddressDigits(6);
        QCOMPARE(view->Layout().hexX(), 6 * cw + 5);

        // Automatic bytes per row follows the viewport width.
        view->SetBytesPerRow(16, true);
        // The width asked for fits exactly 11 bytes at four characters each (three hex, one ASCII)
        // with 6 address digits, the fixed pixel gaps and the widget's frame beyond its viewport.
        // Four more characters fit one more byte, giving 12.
        view->resize(2 * 5 + 6 * cw + 5 + 5 + 11 * 4 * cw + view->width() - view->viewport()->width(), 200);
        QCOMPARE(view->Layout().bytesPerRow(), 11);
        view->resize(view->width() + 4 * cw, 200);
        QCOMPARE(view->Layout().bytesPerRow(), 12);
    }

    // A proportional font is refused: the font and the character width stay as they were. A
    // fixed-pitch font at 30 pixels is taken, and the layout follows its metrics.
    void onlyFixedPitchFontsAreTaken()
    {
        const auto view = MakeView(Counting(8));
        const QFont before = view->font();
        const int cw = view->Layout().charWidth();

        view->setFont(QFont(QStringLiteral("DejaVu Sans"), 30));
        QCOMPARE(view->font(), before);
        QCOMPARE(view->Layout().charWidth(), cw);

        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(30);
        view->setFont(mono);
        QCOMPARE(view->font().pixelSize(), 30);
        QCOMPARE(view->Layout().charWidth(), QFontMetrics(mono).horizontalAdvance(QLatin1Char('0')));
        QCOMPARE(view->Layout().lineHeight(), QFontMetrics(mono).height());
    }

    // Each typed digit emits dataEdited once, so "A5" gives two signals and moves the caret to
    // byte 1's high nibble.
    void typingOverwritesNibbles()
    {
        const auto view = MakeView(QByteArray(2, '\0'));
        QSignalSpy edited(view.get(), &CHexEditBase::dataEdited);
        QTest::keyClicks(view.get(), QStringLiteral("A5"));
        QCOMPARE(view->data(), QByteArray::fromHex("A500"));
        QCOMPARE(view->GetCaret(), 1);
        QVERIFY(view->IsCaretOnHighNibble());
        QCOMPARE(edited.count(), 2);

        // Non-hex characters and Backspace leave the bytes unchanged and emit nothing.
        QTest::keyClicks(view.get(), QStringLiteral("g -"));  // not hex digits
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        QCOMPARE(view->data(), QByteArray::fromHex("A500"));
        QCOMPARE(edited.count(), 2);

        // Data set by the program does not emit dataEdited; only user edits do.
        view->SetData(reinterpret_cast<const uint8_t*>("\x11"), 1);  // no notification
        QCOMPARE(edited.count(), 2);
    }

    // End goes to byte 31's low nibble, Right cannot pass it, and Home returns to byte 0's high
    // nibble.
    void keyboardNavigationAndSelection()
    {
        const auto view = MakeView(Counting(32));
        QTest::keyClick(view.get(), Qt::Key_End);
        QCOMPARE(view->GetCaret(), 31);
        QVERIFY(!view->IsCaretOnHighNibble());
        QTest::keyClick(view.get(), Qt::Key_Right);
        QCOMPARE(view->GetCaret(), 31);
        QTest::keyClick(view.get(), Qt::Key_Home);
        QCOMPARE(view->GetCaret(), 0);
        QVERIFY(view->IsCaretOnHighNibble());

        // As in the caret tests, three shifted Rights select 0 to 1. A shifted Down then moves the
        // caret to 17 and widens the selection to 0 to 17.
        for (int i = 0; i < 3; ++i) QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(Selection(*view), std::make_pair(0, 1));
        QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(Selection(*view), std::make_pair(0, 17));
        // An unshifted key drops the selection. Ctrl+A selects every byte, 0 to 31.
        QTest::keyClick(view.get(), Qt::Key_Left);
        QCOMPARE(Selection(*view), std::make_pair(-1, -1));

        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(Selection(*view), std::make_pair(0, 31));
    }

    // A click puts the caret on the byte's high nibble and selects nothing.
    void mouseSelection()
    {
        const auto view = MakeView(Counting(200));
        QWidget* viewport = view->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, BytePoint(*view, 5));
        QCOMPARE(view->GetCaret(), 5);
        QVERIFY(view->IsCaretOnHighNibble());
        QCOMPARE(Selection(*view), std::make_pair(-1, -1));

        // Press, drag and release from byte 5 to byte 20 select 5 to 20 and leave the caret at the
        // drag end.
        QTest::mousePress(viewport, Qt::LeftButton, {}, BytePoint(*view, 5));
        DragTo(viewport, BytePoint(*view, 20));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, BytePoint(*view, 20));
        QCOMPARE(Selection(*view), std::make_pair(5, 20));
        QCOMPARE(view->GetCaret(), 20);

        // A press clears the selection; a move inside the drag distance selects nothing yet.
        QTest::mousePress(viewport, Qt::LeftButton, {}, BytePoint(*view, 40));
        DragTo(viewport, BytePoint(*view, 40) + QPoint(1, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton);
        QCOMPARE(Selection(*view), std::make_pair(-1, -1));

        // A double-click inside the highlight 28 to 33 selects the whole highlight; one outside it
        // selects only the clicked byte.
        view->SetHighlight(28, 33);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, BytePoint(*view, 30));
        QCOMPARE(Selection(*view), std::make_pair(28, 33));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, BytePoint(*view, 50));
        QCOMPARE(Selection(*view), std::make_pair(50, 50));
    }

    // Holding the drag below the viewport keeps scrolling from a timer. QTRY_VERIFY spins the
    // event loop until the top row reaches 3.
    void dragBelowTheTextScrollsByTimer()
    {
        const auto view = MakeView(Counting(2000), {420, 120});
        QWidget* viewport = view->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, BytePoint(*view, 3));
        DragTo(viewport, QPoint(40, viewport->height() + 30));
        QTRY_VERIFY(view->GetTopRow() >= 3);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(40, viewport->height() + 30));
        const qint64 stoppedAt = view->GetTopRow();
        const auto [start, end] = Selection(*view);
        QCOMPARE(start, 3);
        // The selection reaches at least the first byte of the last painted row: (top row +
        // painted rows - 1) * 16.
        QVERIFY(end >= (stoppedAt + view->Layout().rowsPainted() - 1) * 16);
        // Waiting 60 ms shows the top row unchanged, so the release stopped the timer.
        QTest::qWait(60);
        QCOMPARE(view->GetTopRow(), stoppedAt);
    }

    // Copy places both forms on the clipboard: BinaryData with its 4-byte count, and hex text.
    void copyAndPaste()
    {
        QByteArray bytes = Counting(64);
        const auto view = MakeView(bytes);
        QSignalSpy edited(view.get(), &CHexEditBase::dataEdited);
        view->SetSelection(2, 5);
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(copied->data(QLatin1String(kBinaryDataFormat)), QByteArray::fromHex("0400000002030405"));
        QCOMPARE(copied->text(), QStringLiteral("02 03 04 05\n"));

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, BytePoint(*view, 10));
        // Pasting at the caret on byte 10 overwrites bytes 10 to 13. The pasted bytes become the
        // selection, the caret lands on the last one's low nibble, and one dataEdited covers the
        // whole paste.
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
        bytes.replace(10, 4, QByteArray::fromHex("02030405"));
        QCOMPARE(view->data(), bytes);
        QCOMPARE(Selection(*view), std::make_pair(10, 13));
        QCOMPARE(view->GetCaret(), 13);
        QVERIFY(!view->IsCaretOnHighNibble());
        QCOMPARE(edited.count(), 1);

        // More than fits: cut at the end, the length never changes.
        PutBinaryData(encodeBinaryData(reinterpret_cast<const uint8_t*>(QByteArray(10, '\xEE').constData()), 10));
        view->SetSelection(60, 62);
        view->Paste();
        QCOMPARE(view->GetLength(), 64u);
        QCOMPARE(view->data().right(4), QByteArray(4, '\xEE'));
        QCOMPARE(Selection(*view), std::make_pair(60, 63));
        QCOMPARE(edited.count(), 2);

        // A count larger than the bytes that follow it takes only those bytes.
        view->SetSelection(0, 0);
        // The count claims 0x7FFFFFFF, but only AA BB follow, so only those two bytes are pasted
        // at 0 and byte 2 keeps 02.
        PutBinaryData(QByteArray::fromHex("FFFFFF7FAABB"));
        view->Paste();
        QCOMPARE(view->data().left(3), QByteArray::fromHex("AABB02"));
        QCOMPARE(edited.count(), 3);

        // Nothing to paste: no change, no notification.
        const QByteArray before = view->data();
        // A zero-count payload pastes nothing. Plain hex text on the clipboard is not taken
        // either.
        PutBinaryData(QByteArray::fromHex("00000000"));
        view->Paste();
        QGuiApplication::clipboard()->setText(QStringLiteral("11 22 33"));
        view->Paste();
        QCOMPARE(view->data(), before);
        QCOMPARE(edited.count(), 3);
    }

    // With no names given, SetData names every byte, which is what NamedBytes::whole(16) expects.
    void editsNameTheBytesTheyChange()
    {
        const QByteArray bytes = Counting(16);
        const auto view = MakeView(bytes);
        QVERIFY(view->named() == burnix::NamedBytes::whole(16));  // SetData without names: every byte

        burnix::NamedBytes named;
        named.add(0, 4);
        // Ranges are start and one past the end. 12 to 40 is cut at the 16 bytes held.
        named.add(12, 40);  // beyond the bytes held: cut off
        view->SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), 16, named);
        burnix::NamedBytes expected;
        expected.add(0, 4);
        expected.add(12, 16);
        QVERIFY(view->named() == expected);

        // A typed byte in the gap, and a paste that runs into the named bytes after it.
        view->SetCaret(5);
        // Typing "AB" at byte 5 names 5 to 6. The three-byte paste at 10 names 10 to 13,
        // overlapping the existing 12 to 16.
        QTest::keyClicks(view.get(), QStringLiteral("AB"));
        PutBinaryData(QByteArray::fromHex("03000000EEEEEE"));
        view->SetSelection(10, 10);
        view->Paste();
        expected.add(5, 6);
        expected.add(10, 13);
        QVERIFY(view->named() == expected);
        QCOMPARE(view->data().mid(5, 1), QByteArray::fromHex("AB"));

        // Nothing typed on a read-only view: nothing named.
        view->SetReadOnly(true);
        view->SetCaret(8);
        QTest::keyClicks(view.get(), QStringLiteral("1"));
        QVERIFY(view->named() == expected);
    }

    // Byte 0 is named and byte 1 is not. With black text on white, only the unnamed byte should
    // show the red unnamed text colour, in both the hex and ASCII columns.
    void unnamedBytesAreDrawnDimmed()
    {
        const QByteArray bytes("WW");
        const auto view = MakeView(bytes, {420, 60});
        view->ShowAscii(true);
        view->SetHexColors(Qt::white, Qt::black);
        view->SetAsciiColors(Qt::white, Qt::black);
        view->SetUnnamedTextColor(Qt::red);
        burnix::NamedBytes named;
        named.add(0, 1);
        view->SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), 2, named);

        // The pixels of a byte's digits in the hex column (ascii: its character), as drawn.
        const QImage image = view->viewport()->grab().toImage();
        const HexLayout& layout = view->Layout();
        // This collects every non-white pixel in the byte's cell, across two characters for the
        // hex digits or one for the ASCII character.
        auto cell = [&](int index, bool ascii) {
            const qint64 x = layout.textRect().left() +
                             (ascii ? layout.asciiX() + index * layout.charWidth() : layout.hexDigitX(index));
            QList<QColor> inked;
            const int top = int(layout.rowTop(0, 0));
            for (int y = top; y < top + layout.lineHeight(); ++y) {
                for (int dx = 0; dx < (ascii ? 1 : 2) * layout.charWidth(); ++dx) {
                    const QColor colour = image.pixelColor(int(x) + dx, y);
                    if (colour != QColor(Qt::white)) inked.append(colour);
                }
            }
            return inked;
        };
        // The threshold on red over green accepts the antialiased blends of red on white and
        // rejects greys.
        auto reddish = [](const QColor& c) { return c.red() - c.green() > 60; };
        for (bool ascii : {false, true}) {
            const QList<QColor> namedInk = cell(0, ascii);
            const QList<QColor> unnamedInk = cell(1, ascii);
            QVERIFY(!namedInk.isEmpty());
            QVERIFY(std::none_of(namedInk.begin(), namedInk.end(), reddish));
            QVERIFY(std::any_of(unnamedInk.begin(), unnamedInk.end(), reddish));
        }
    }

    // Read-only blocks both typing and Ctrl+V without any signal. Navigation, selection and copy
    // still work.
    void readOnlyBlocksEditingOnly()
    {
        const auto view = MakeView(Counting(32));
        view->SetReadOnly(true);
        QSignalSpy edited(view.get(), &CHexEditBase::dataEdited);
        QTest::keyClicks(view.get(), QStringLiteral("FF"));
        PutBinaryData(QByteArray::fromHex("01000000EE"));
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(view->data(), Counting(32));
        QCOMPARE(edited.count(), 0);

        QTest::keyClick(view.get(), Qt::Key_End);
        // From byte 31's low nibble, the first shifted Left reaches 31 high and the second reaches
        // 30 low, so 30 to 31 is selected.
        QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(Selection(*view), std::make_pair(30, 31));
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1E 1F\n"));
    }

    // One notch down (-120) scrolls one row. Half notches add up: +60 does nothing, and a second
    // +60 scrolls back to row 0.
    void wheelScrollsWholeNotches()
    {
        const auto view = MakeView(Counting(1000));
        Wheel(*view, -120);
        QCOMPARE(view->GetTopRow(), 1);
        Wheel(*view, 60);
        QCOMPARE(view->GetTopRow(), 1);
        Wheel(*view, 60);  // half notches add up
        QCOMPARE(view->GetTopRow(), 0);
        // Scrolling is clamped at row 0 at the top and at maxTopRow at the bottom.
        Wheel(*view, 240);
        QCOMPARE(view->GetTopRow(), 0);
        Wheel(*view, -120 * 1000);
        QCOMPARE(view->GetTopRow(), view->Layout().maxTopRow());

        const auto line = MakeView(Counting(100), {200, 24}, false);
        // A single-line view does not scroll by rows under the wheel.
        Wheel(*line, -120);
        QCOMPARE(line->GetTopRow(), 0);
    }

    // The vertical bar's maximum is the last top row, rowCount minus fullRows, and a page step is
    // fullRows.
    void scrollBars()
    {
        const auto view = MakeView(Counting(1000));
        view->SetBytesPerRow(16, false);
        QScrollBar* vertical = view->verticalScrollBar();
        QVERIFY(vertical->isVisible());
        QCOMPARE(qint64(vertical->maximum()), view->Layout().maxTopRow());
        QCOMPARE(qint64(vertical->maximum()), view->Layout().rowCount() - view->Layout().fullRows());
        QCOMPARE(vertical->pageStep(), view->Layout().fullRows());
        vertical->setValue(10);
        QCOMPARE(view->GetTopRow(), 10);
        // End brings the last row into view, which pushes the bar to its maximum.
        QTest::keyClick(view.get(), Qt::Key_End);
        QCOMPARE(vertical->value(), vertical->maximum());
        QVERIFY(!view->horizontalScrollBar()->isVisible());

        // With 64 bytes per row the text is wider than the viewport, so a horizontal bar appears.
        // Its range is the text width minus the visible width.
        view->SetBytesPerRow(64, false);
        QScrollBar* horizontal = view->horizontalScrollBar();
        QTRY_VERIFY(horizontal->isVisible());  // scroll areas show and hide bars from the event loop
        const HexLayout& layout = view->Layout();
        QCOMPARE(qint64(horizontal->maximum()), layout.totalWidth() - layout.textRect().width());
        QCOMPARE(horizontal->pageStep(), layout.textRect().width());
        horizontal->setValue(100);
        QCOMPARE(view->GetHorizontalOffset(), 100);

        // Three bytes fit on one row, so the vertical range drops to 0 and the bar is hidden.
        view->SetData(reinterpret_cast<const uint8_t*>("abc"), 3);
        QCOMPARE(vertical->maximum(), 0);
        QTRY_VERIFY(!vertical->isVisible());

        const auto line = MakeView(Counting(300), {200, 24}, false);
        QVERIFY(!line->verticalScrollBar()->isVisible());
        QVERIFY(!line->horizontalScrollBar()->isVisible());
        QTest::keyClick(line.get(), Qt::Key_End);  // the one row scrolls sideways to the caret
        // The single-line view shows no bars, yet End scrolls it sideways. The end of byte 299's
        // digits ends up inside the text area and within three characters of its right edge.
        const qint64 lastDigitsEnd = line->Layout().hexDigitX(299, 2) - line->GetHorizontalOffset();
        QVERIFY(line->GetHorizontalOffset() > 0);
        QVERIFY(lastDigitsEnd <= line->Layout().textRect().width());
        QVERIFY(lastDigitsEnd > line->Layout().textRect().width() - 3 * line->Layout().charWidth());
    }

    // The view keeps Return, Escape and Ctrl+C for itself, so the dialog is neither accepted nor
    // rejected and its Copy shortcut does not fire. Tab and Backtab still move the focus.
    void takesAllKeysButLetsTabMoveOn()
    {
        QDialog dialog;
        auto* view = new CHexEditBase(&dialog);
        auto* next = new QLineEdit(&dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(view);
        layout->addWidget(next);
        layout->addWidget(ok);
        auto* copyAction = new QAction(&dialog);
        copyAction->setShortcut(QKeySequence::Copy);
        dialog.addAction(copyAction);
        QSignalSpy shortcutFired(copyAction, &QAction::triggered);
        const QByteArray bytes = Counting(16);
        view->SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), 16);

        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        view->setFocus();
        QVERIFY(view->hasFocus());

        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        // A result of 0 means the dialog has not been accepted.
        QCOMPARE(dialog.result(), 0);

        view->SetSelection(0, 1);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(shortcutFired.count(), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("00 01\n"));

        QTest::keyClick(view, Qt::Key_Tab);
        QVERIFY(next->hasFocus());
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(view->hasFocus());
    }

    // With no bytes, keys, clicks, the wheel, a paste and the setters all leave the length 0, the
    // caret at 0, no selection and no signal. Painting still yields an image.
    void emptyViewIgnoresEverything()
    {
        const auto view = MakeView({});
        QSignalSpy edited(view.get(), &CHexEditBase::dataEdited);
        PutBinaryData(QByteArray::fromHex("01000000AA"));
        for (int key : {Qt::Key_End, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Right, Qt::Key_A})
            QTest::keyClick(view.get(), Qt::Key(key));
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        Wheel(*view, -120);
        view->SetCaret(5);
        view->SetSelection(0, 3);
        view->MakeVisible(0, 10);
        QCOMPARE(view->GetLength(), 0u);
        QCOMPARE(view->GetCaret(), 0);
        QCOMPARE(Selection(*view), std::make_pair(-1, -1));
        QCOMPARE(edited.count(), 0);
        // Asking an empty view for its data returns 0 bytes, even with a null buffer.
        QCOMPARE(view->GetData(nullptr, 100), 0u);
        QVERIFY(!view->viewport()->grab().isNull());
    }

    // With AND-combining on, each painted highlight is kept. Once the mode is off and the
    // highlight cleared, bytes 1 and 3 still show marks and look alike.
    void andCombinedMarksAllStayVisible()
    {
        const QByteArray bytes = QByteArray::fromHex("12345678");
        const auto view = MakeView(bytes, {240, 40});
        const QColor grey(200, 200, 200);
        view->SetBytesPerRow(4, false);
        view->SetHexColors(grey, Qt::black);
        view->SetBackgroundColor(grey);
        view->SetHighlightColors(QColor(255, 190, 190), Qt::black, QColor(255, 0, 0));

        // The blank pixel just left of each byte's first digit: inside the outline of a marked byte.
        auto pixelOf = [&](int index) {
            const QImage image = view->viewport()->grab().toImage();
            const HexLayout& layout = view->Layout();
            // The pixel just left of the byte's first digit, one pixel below the text top, is
            // background grey unless a mark covers the byte.
            const int x = int(layout.textRect().left() + layout.hexDigitX(index)) - 1;
            return image.pixelColor(x, layout.textRect().top() + 1);
        };
        auto markedBytes = [&] {
            QList<int> marked;
            for (int i = 0; i < 4; ++i) {
                if (pixelOf(i) != grey) marked.append(i);
            }
            return marked;
        };

        // The first repaint makes sure the view has been painted once before the AND mode starts.
        view->repaint();
        view->SetAndPaint(true);
        view->SetHighlight(1, 1);
        view->repaint();
        view->SetHighlight(3, 3);
        view->repaint();
        view->SetAndPaint(false);
        view->ClearHighlight();
        QCOMPARE(markedBytes(), QList<int>({1, 3}));
        QCOMPARE(pixelOf(1), pixelOf(3));

        // Later repaints of the view or of its window keep the marks.
        static_cast<QWidget*>(view.get())->update();
        view->resize(260, 40);
        QCoreApplication::processEvents();
        QCOMPARE(markedBytes(), QList<int>({1, 3}));

        // Without AND-combining, a new highlight replaces the old one.
        view->SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), 4);
        view->SetHighlight(1, 1);
        view->repaint();
        view->SetHighlight(3, 3);
        view->repaint();
        QCOMPARE(markedBytes(), QList<int>({3}));
    }
};

QTEST_MAIN(HexEditBaseTest)
#include "hex_edit_base_test.moc"
