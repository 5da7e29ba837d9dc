#pragma once
// CHexEditBase: the program's hex and character view and nibble editor. It shows a byte array as
// rows of an optional address column, a hex column and an optional character column, with a caret,
// a selection, one outlined highlight range, scrolling, keyboard and mouse editing in overwrite mode,
// and clipboard copy and paste. It never changes the number of bytes it holds.
//
// This is the public interface other parts of the program use; the implementation may add members.
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>

#include <cstdint>

class CHexEditBase : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit CHexEditBase(QWidget* parent = nullptr, bool multiLine = true);
    ~CHexEditBase() override;

    // Content. SetData takes a copy (nothing / 0 bytes: holds nothing), clears highlight and
    // selection, puts the caret on byte 0 and sends no change notification.
    void SetData(const uint8_t* bytes, uint32_t length);
    uint32_t GetData(uint8_t* buffer, uint32_t capacity) const;
    uint32_t GetLength() const;
    QByteArray data() const;

    virtual void SetReadOnly(bool readOnly, bool repaint = true);
    bool IsReadOnly() const;

    // Layout settings.
    void ShowAddress(bool on);
    void SetAddressDigits(unsigned digits);
    void ShowAscii(bool on);
    void SetBytesPerRow(unsigned bytes, bool automatic);

    // Colours.
    void SetAddressColors(QColor background, QColor text);
    void SetHexColors(QColor background, QColor text);
    void SetAsciiColors(QColor background, QColor text);
    void SetBackgroundColor(QColor colour);
    void SetHighlightColors(QColor fill, QColor text, QColor border);

    // Positions (byte indices, -1 = none).
    void SetHighlight(int start, int end);
    void ClearHighlight();
    void SetSelection(int start, int end);
    void SetCaret(int index, bool highNibble = true);
    void MakeVisible(int start, int end, bool repaint = true);
    void SetAndPaint(bool on);
    void RecalcLayout();

signals:
    // After a typed hex digit, and after a paste that copied at least one byte.
    void dataEdited();
};
