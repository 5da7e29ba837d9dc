// The project request form: the page as a PDF read back with pdftotext (every text at its cell, every
// value format, nothing else on the page), its lines on the grid in a rendered image, the question
// dialog's Part No rule, the preview's scrolling and painting, and a print through a PDF printer.
#include "app/dialogs/generate_form_dlg.h"
#include "app/dialogs/pre_view.h"
#include "app/dialogs/request_form.h"
#include "app/dialogs/zav_view_dlg.h"
#include "app/support/user_dialogs.h"

#include <QLabel>
#include <QMap>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// An expected text with its column and row on the form's grid, in cells. compareWithPage matches
// it against Words after dividing their positions by the cell size.
struct Item {
    qreal x;  // cells
    qreal y;
    QString text;
};

// A word as pdftotext reports it: the top-left of its box, already converted from PDF points to
// form units.
struct Word {
    qreal x;  // form units (1/96 inch)
    qreal y;
    QString text;
};

// U+2014, the em dash the form is expected to print in place of a name or value for an empty slot.
const QString kDash = QString(QChar(0x2014));

// Copies at most N-1 bytes and never writes the last one. A field stays terminated only because
// the records here are value-initialised, and longer texts are cut short without notice.
template <size_t N>
void put(char (&field)[N], const char* text)
{
    std::strncpy(field, text, N - 1);
}

// Each field shows one format on the form, per expectedItems. Checksum 0x00AF prints as "0x00AF",
// randomKey 0x0A1B2C3D as "0A-1B-2C-3D", atpgKey 0x05EF as "05-EF" and customerId 0x0E as "0E".
JobRecord sampleRecord()
{
    JobRecord r{};
    r.bodyIndex = 0;
    put(r.formTo, "Alice 张三");
    put(r.formFrom, "vantrox FAE");
    put(r.formPartNo, "PN-0042");
    put(r.zavPath, "line3.zav");
    put(r.codeFileName, "firmware.hex");
    put(r.ispCodePath, "Default ISP");
    r.codeLength = 4096;
    r.codeChecksum = 0x00AF;
    const uint8_t saved[6] = {24, 1, 5, 8, 3, 9};
    std::memcpy(r.saveTime, saved, sizeof saved);
    r.randomKey = 0x0A1B2C3D;
    r.customerId = 0x0E;
    r.atpgKey = 0x05EF;
    // The 0xFF-filled string starts with "LOT-7". The form is expected to show just "LOT-7", so
    // the 0xFF bytes after it print nothing.
    std::memset(r.customerString, 0xFF, sizeof r.customerString);
    std::memcpy(r.customerString, "LOT-7", 5);
    return r;
}

const BodyInfo& catalogueEntry(int index)
{
    // GetBodyInfo hands back a pointer to the catalogue array. The index is not checked, so
    // callers pass only entries that exist (0 and 4 here).
    BodyInfo* parts = nullptr;
    GetBodyInfo(&parts);
    return parts[index];
}

// A TK10 part with a customer string and four named value rows of every kind.
BodyInfo valuePart()
{
    BodyInfo part = catalogueEntry(0);
    part.customerStringFlag = 1;
    part.valueItems[0] = {"ISP-memory", "ISP-IAP-SET01", 0};
    part.valueItems[1] = {"IAP-memory", "ISP-IAP-SET02", 0};
    part.valueItems[2] = {"Clock", "HSI,HSE,PLL", 0};
    part.valueItems[3] = {"Brown-out", "Off,2.7V", 0};
    return part;
}

// What the page must hold, from the form's layout, for the record and part.
QList<Item> expectedItems(const JobRecord& r, const BodyInfo& part, const QStringList& values, const QStringList& flags)
{
    // Positions are in cells. The liability lines keep their leading blanks, which compareWithPage
    // turns into a later start column.
    QList<Item> items = {
        {40, 4, "vantrox ZAV3.0 Request Form v1.2"},
        {10, 7, "To      :"},
        {21, 7, QString::fromUtf8(r.formTo)},
        {10, 9, "From    :"},
        {21, 9, QString::fromUtf8(r.formFrom)},
        {10, 11, "Part No :"},
        {21, 11, QString::fromUtf8(r.formPartNo)},
        {15, 14, "MCU Body"},
        {34, 14, QString::fromUtf8(part.partName)},
        {15, 16, "ZAV File Name"},
        {34, 16, "line3.zav"},
        {15, 18, "Code File Name"},
        {34, 18, "firmware.hex"},
        {15, 20, "ISP Code Name"},
        {34, 20, "Default ISP"},
        {15, 22, "Code Size"},
        {34, 22, "4096"},
        {56, 22, "Code Checksum"},
        {75, 22, "0x00AF"},
        {15, 24, "ZAV Save Time"},
        {34, 24, "2024/01/05 08:03:09"},
        {56, 24, "Random Key"},
        {75, 24, "0A-1B-2C-3D"},
        {15, 26, "Customer ID"},
        {34, 26, "0E"},
        {56, 26, "ATPG Key"},
        {75, 26, "05-EF"},
        {15, 30, "Option"},
        {10, 48, "Liability :"},
        {10, 50, "1.  Please help confirm if the above code information is the same as the one"},
        {10, 51, "    you offered before."},
        {10, 52, "2.  vantrox only provides the MCU (HW) and device programming service. vantrox"},
        {10, 53, "    won't bear any responsibility if the content of code infringes upon any"},
        {10, 54, "    Intellectual Property."},
        {10, 55, "3.  vantrox shall have, at its sole discretion, the right to settle or defend"},
        {10, 56, "    any suit. Purchaser shall provide vantrox with adequate information,"},
        {10, 57, "    assistance and collaboration as may be necessary in the settlement or"},
        {10, 58, "    defense of a suit."},
        {10, 61, "Customer's approved    :"},
        {57, 61, "Date :"},
        {10, 63, "vantrox representative :"},
        {57, 63, "Date :"},
    };
    // The customer string row exists only when the part's flag is 1. The data row named "no
    // customer string" therefore expects nothing on row 28.
    if (part.customerStringFlag == 1) items += {{15, 28, "Customer String"}, {34, 28, "LOT-7"}};
    // values: label and value of each slot; flags: label and value ("" none) of each slot.
    const qreal valueAt[4][2] = {{17, 32}, {17, 33}, {17, 34}, {58, 32}};
    for (int k = 0; k < 4; ++k) {
        items += {valueAt[k][0], valueAt[k][1], values[2 * k]};
        items += {valueAt[k][0] + 18, valueAt[k][1], values[2 * k + 1]};
    }
    // Flag slots 0-6 run down column 27 from row 36 to 42, and slot 7 sits at column 68 on row 36.
    // A value goes 11 cells right (column 38 or 79), and an empty one adds no item, since nothing
    // is drawn there.
    for (int j = 0; j < 8; ++j) {
        const qreal x = j < 7 ? 27 : 68;
        const qreal y = j < 7 ? 36 + j : 36;
        items += {x, y, flags[2 * j]};
        if (!flags[2 * j + 1].isEmpty()) items += {x + 11, y, flags[2 * j + 1]};
    }
    return items;
}

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits up to 20 s. If the program never runs, times out or exits nonzero, the result is
    // empty, so wordsOf yields no words and pageCount yields 0, and both fail the checks that use
    // them.
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        qWarning("%s failed to run (install poppler-utils: scripts/deps)", qPrintable(program));
        return {};
    }
    return process.readAllStandardOutput();
}

// The words of the PDF's first page as pdftotext places them, in form units.
QList<Word> wordsOf(const QString& pdf)
{
    // -bbox makes pdftotext write XHTML with one word element per blank-separated word and its box
    // in PDF points. "-" sends it to standard output.
    const QString html = QString::fromUtf8(run(QStringLiteral("pdftotext"), {"-bbox", pdf, "-"}));
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re"));
    QList<Word> words;
    for (const QRegularExpressionMatch& m : word.globalMatch(html)) {
        QString text = m.captured(3);
        // Only the entities the form's texts need are decoded: the apostrophes in "Customer's" and
        // "won't", and any ampersand.
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        // Points are 1/72 inch and form units 1/96 inch, so each coordinate is scaled by 96/72. A
        // word at 72 pt lands at 96 units.
        words += {m.captured(1).toDouble() * 96 / 72, m.captured(2).toDouble() * 96 / 72, text};
    }
    return words;
}

int pageCount(const QString& pdf)
{
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    // Empty pdfinfo output has no "Pages:" line, so the capture is empty and toInt gives 0.
    return pages.match(QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf}))).captured(1).toInt();
}

// Every expected text on the row of its cell, starting at its cell (to within half a cell), and
// nothing else on the page. pdftotext splits words at blanks only, so a text that touches the
// next one (a long flag name before its "V") shares a word with it.
void compareWithPage(const QList<Item>& expected, const QList<Word>& words, QSizeF cell)
{
    QVERIFY(!words.isEmpty());
    // Words are grouped by the nearest row to the top of their box, e.g. a top at 2.4 cells goes
    // to row 2.
    const auto rowOf = [&](qreal y) { return qRound(y / cell.height()); };
    QMap<int, QList<Word>> rows;
    for (const Word& w : words) rows[rowOf(w.y)] += w;
    QMap<int, QList<Item>> itemRows;
    for (const Item& item : expected) itemRows[qRound(item.y)] += item;

    const auto byX = [](const auto& l, const auto& r) { return l.x < r.x; };
    // For each expected row, the texts joined left to right with blanks removed must equal the
    // joined words of that page row. Words hold no blanks, so this catches extra, absent or
    // reordered characters.
    for (auto it = itemRows.begin(); it != itemRows.end(); ++it) {
        QList<Item>& items = it.value();
        // operator[] adds an empty list for a row where the page has no words, so that row fails
        // the comparison. The entry is removed again below.
        QList<Word>& found = rows[it.key()];
        std::sort(items.begin(), items.end(), byX);
        std::sort(found.begin(), found.end(), byX);
        QString expectedText, foundText;
        for (const Item& item : items) expectedText += item.text;
        for (const Word& w : found) foundText += w.text;
        expectedText.remove(QLatin1Char(' '));
        QCOMPARE(foundText, expectedText);

        for (const Item& item : items) {
            const QString text = item.text.trimmed();
            // The column shifts right by the blanks trimmed from the text, so "     ISP-memory :"
            // expected at column 17 is looked for at 22.
            const qreal column = item.x + static_cast<qreal>(item.text.size() - item.text.trimmed().size());
            const auto at = std::find_if(found.begin(), found.end(), [&](const Word& w) {
                // The first blank-separated piece is searched inside each word, and its offset
                // counts as cells because the font is fixed-pitch. "nRST_STOP :" at column 27 ends
                // at 38, where "V" starts, so pdftotext reports ":V" at column 37, and V is found
                // at offset 1, giving 38.
                const qsizetype offset = w.text.indexOf(text.section(QLatin1Char(' '), 0, 0));
                return offset >= 0 && qAbs(w.x / cell.width() + static_cast<qreal>(offset) - column) < 0.5;
            });
            QVERIFY2(at != found.end() && qAbs(at->y / cell.height() - item.y) < 0.5,
                     qPrintable(QStringLiteral("\"%1\" is not at (%2, %3)").arg(item.text).arg(item.x).arg(item.y)));
        }
        // Each checked row is taken out, so whatever remains afterwards is text the form was not
        // expected to print.
        rows.remove(it.key());
    }
    if (!rows.isEmpty()) QFAIL(qPrintable(QStringLiteral("unexpected \"%1\"").arg(rows.first().first().text)));
}

// A pixel counts as ink when its gray level is below the midpoint of 0-255.
bool dark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

}  // namespace

// A page that keeps the texts drawn on it, each with its start on the baseline and its width.
class TextPage : public QPaintDevice {
public:
    // One drawn text run: at is where QPainter placed it on the baseline, and width is the run's
    // advance.
    struct Text {
        QPointF at;
        qreal width;
        QString text;
    };
    QList<Text> texts;

    // QPainter reaches the recording engine through this const call, hence the mutable member.
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    // A 1000 by 1500 unit page at 96 dpi with pixel ratio 1, so positions the engine receives are
    // directly in form units.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 1000;
        case PdmHeight: return 1500;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        // Claiming every feature keeps QPainter from emulating any of them itself, so text arrives
        // in drawTextItem as positioned items.
        explicit Engine(QList<Text>* texts) : QPaintEngine(AllFeatures), m_texts(texts) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        // Everything except text is dropped. Only what is written, and where, is recorded.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            // Appends to the owning page's texts through the pointer given at construction.
            m_texts->append({at, item.width(), item.text()});
        }
        Type type() const override { return User; }

    private:
        QList<Text>* m_texts;
    };
    // Declared after texts, so texts already exists when the engine stores its address.
    mutable Engine m_engine{&texts};
};

class RequestFormTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so each starts with UserDialogs silenced and its presets
    // cleared.
    void init();
    void pdfHoldsEveryTextAtItsCell_data();
    void pdfHoldsEveryTextAtItsCell();
    void pdfReplacesAFileOnlyWhenWritten();
    void linesLieOnTheGrid();
    void formFontIsFixedPitch();
    void questionDialog_data();
    void questionDialog();
    void previewScrollsByCells();
    void printsOnePageThroughAPrinter();
    void longTextsEndWithinTheirCells_data();
    void longTextsEndWithinTheirCells();
    void printWithoutPrinterSaysSo();
};

void RequestFormTest::init()
{
    UserDialogs::setMessagesSilent(true);
    UserDialogs::forgetPresets();
}

void RequestFormTest::pdfHoldsEveryTextAtItsCell_data()
{
    QTest::addColumn<BodyInfo>("part");
    // In the first data row, valueOptions {4, 3, 2, 5} are expected as "4 k", "1.5 k", "PLL"
    // (index 2 of "HSI,HSE,PLL") and "5" (beyond "Off,2.7V"). A flag of 1 shows "V", and 0 shows
    // nothing.
    QTest::addColumn<QList<uint32_t>>("valueOptions");
    QTest::addColumn<QList<uint32_t>>("optionFlags");
    QTest::addColumn<QStringList>("values");  // label and value of the four value slots
    QTest::addColumn<QStringList>("flags");   // label and value of the eight flag slots

    // A value beyond its row's list shows as its number.
    QTest::newRow("named values, customer string, seven flags")
        << valuePart() << QList<uint32_t>{4, 3, 2, 5} << QList<uint32_t>{1, 0, 1, 0, 0, 1, 0, 1}
        << QStringList{"     ISP-memory :", "4 k", "     IAP-memory :", "1.5 k",
                       "          Clock :", "PLL", "      Brown-out :", "5"}
        << QStringList{"    LOCK :", "V",          "SRAM_DIS :", "",           "SMEM_DIS :",
                       "V",          " WR_PROT :", "",           " IWDG_EN :", "",
                       "RST_STOP :", "V",          "RST_STBY :", "",           "       " + kDash + " :",
                       kDash};
    // Value labels are right-aligned in 17 characters ("     ISP-memory :" is 5 blanks plus 12). A
    // slot with no name shows 14 blanks, a dash and " :", with a dash as its value.
    const QString noValue = QString(14, QLatin1Char(' ')) + kDash + " :";
    // Flag labels are right-aligned in 10 characters. Longer names such as "nRST_STDBY :" (12) run
    // past that width instead of being cut.
    const QString noFlag = "       " + kDash + " :";
    // Catalogue entry 4 has five named flags and no value rows, so flags 5-7 and all four value
    // slots show dashes whatever the record stores.
    QTest::newRow("five flags, no values, no customer string")
        << catalogueEntry(4) << QList<uint32_t>{1, 2, 3, 4} << QList<uint32_t>{0, 1, 0, 1, 1, 1, 1, 1}
        << QStringList{noValue, kDash, noValue, kDash, noValue, kDash, noValue, kDash}
        << QStringList{"     RDP :",   "",  " WR_PROT :", "V",   "  WDG_SW :", "",    "nRST_STOP :", "V",
                       "nRST_STDBY :", "V", noFlag,       kDash, noFlag,       kDash, noFlag,        kDash};
}

void RequestFormTest::pdfHoldsEveryTextAtItsCell()
{
    QFETCH(BodyInfo, part);
    QFETCH(QList<uint32_t>, valueOptions);
    QFETCH(QList<uint32_t>, optionFlags);
    QFETCH(QStringList, values);
    QFETCH(QStringList, flags);
    JobRecord record = sampleRecord();
    // The data rows hold four and eight entries, matching the slots expectedItems reads.
    std::copy(valueOptions.begin(), valueOptions.end(), record.valueOptions);
    std::copy(optionFlags.begin(), optionFlags.end(), record.optionFlags);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("form.pdf"));
    QString error;
    QVERIFY2(RequestForm::WriteFormPdf(pdf, record, part, &error), qPrintable(error));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read through a separate handle first, so a file that is not a PDF fails here before pdfinfo
    // and pdftotext run on it.
    QVERIFY(file.read(5) == "%PDF-");
    QCOMPARE(pageCount(pdf), 1);
    // Word positions are divided by the form font's cell to compare them with the expected columns
    // and rows.
    compareWithPage(expectedItems(record, part, values, flags), wordsOf(pdf),
                    RequestForm::CellOf(RequestForm::FormFont()));
}

void RequestFormTest::pdfReplacesAFileOnlyWhenWritten()
{
    QTemporaryDir dir;
    const JobRecord record = sampleRecord();
    const QString pdf = dir.filePath(QStringLiteral("form.pdf"));
    QFile old(pdf);
    // A non-PDF file already sits at the path. After the write, the same path must start with the
    // PDF header, and the folder must hold no other file.
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("older form") > 0);
    old.close();
    QVERIFY(RequestForm::WriteFormPdf(pdf, record, catalogueEntry(0)));
    QVERIFY(old.open(QIODevice::ReadOnly) && old.read(5) == "%PDF-");
    old.close();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"form.pdf"});

    // A folder that does not exist: refused with a reason, nothing written.
    QString error;
    // The parent folder does not exist. The write must fail, fill error and create nothing, not
    // even the folder.
    QVERIFY(!RequestForm::WriteFormPdf(dir.filePath(QStringLiteral("missing/form.pdf")), record, catalogueEntry(0),
                                       &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"form.pdf"});
}

void RequestFormTest::linesLieOnTheGrid()
{
    // Cells of 7 by 15 units: half-cell rows fall between units and are cut to whole ones.
    const int a = 7;
    const qreal b = 15;
    // A 100 by 75 cell image, 700 by 1125 pixels, drawn with the form's font and a one-pixel pen.
    QImage image(100 * a, 75 * 15, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(RequestForm::FormFont());
    painter.setPen(QPen(Qt::black, 1));
    const JobRecord record = sampleRecord();
    RequestForm::DrawRequestForm(painter, record, catalogueEntry(0), a, b);
    painter.end();

    struct Line {
        qreal x1, y1, x2, y2;
    };
    // Endpoints are in cells. The frame runs from column 13 to 95, pixels 91 to 665, and from row
    // 13.5 to 45.5.
    QList<Line> lines = {
        {20, 8, 50, 8},       {20, 10, 50, 10},     {20, 12, 50, 12},                            // underlines
        {13, 13.5, 95, 13.5}, {95, 13.5, 95, 45.5}, {13, 45.5, 95, 45.5}, {13, 13.5, 13, 45.5},  // frame
        {33, 13.5, 33, 29.5}, {54, 35.5, 54, 43.5},                                              // dividers
        {35, 62, 55, 62},     {64, 62, 84, 62},     {35, 64, 55, 64},     {64, 64, 84, 64},      // signatures
    };
    // Eight row separators every two rows from 15.5 to 29.5, plus short dividers at columns 54 and
    // 74 across the cells from 21.5 to 27.5.
    for (qreal y = 15.5; y <= 29.5; y += 2) lines += {13, y, 95, y};
    for (qreal top : {21.5, 23.5, 25.5})
        for (qreal x : {54, 74}) lines += {x, top, x, top + 2};

    for (const Line& l : lines) {
        const QString where = QStringLiteral("(%1, %2)-(%3, %4)").arg(l.x1).arg(l.y1).arg(l.x2).arg(l.y2);
        const int x1 = int(l.x1 * a), y1 = int(l.y1 * b), x2 = int(l.x2 * a), y2 = int(l.y2 * b);
        // Both ends and the middle are drawn.
        for (const QPoint p : {QPoint(x1, y1), QPoint(x2, y2), QPoint((x1 + x2) / 2, (y1 + y2) / 2)})
            QVERIFY2(dark(image, p.x(), p.y()), qPrintable(where));
        // Half a cell along the line, beside it, lies the gap before the next text.
        const QPoint beside = y1 == y2 ? QPoint(int((l.x1 + 0.5) * a), y1 + 2) : QPoint(x1 + 2, int((l.y1 + 0.5) * b));
        QVERIFY2(!dark(image, beside.x(), beside.y()), qPrintable(where + " is wider than a line"));
    }
    // The lines end where they should: nothing right of the frame, nothing above the title's row.
    for (int y = 0; y < image.height(); ++y) QVERIFY(!dark(image, 95 * a + 1, y));
    // The first four rows, 60 pixels at 15 per row, lie above the title's row 4 and must be blank.
    for (int y = 0; y < 4 * b; ++y)
        for (int x = 0; x < image.width(); ++x) QVERIFY(!dark(image, x, y));
}

void RequestFormTest::formFontIsFixedPitch()
{
    const QFont font = RequestForm::FormFont();
    // compareWithPage counts character offsets as cells, which holds only for a fixed-pitch font.
    // The chosen family is printed on failure.
    QVERIFY2(QFontInfo(font).fixedPitch(), qPrintable(QFontInfo(font).family()));
    QCOMPARE(font.pixelSize(), 12);
    const QFontMetricsF metrics(font);
    // A wide, a narrow, a punctuation and a digit glyph together must take exactly four digit
    // widths, so every character advances by the same amount.
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("Wi:0")), 4 * metrics.horizontalAdvance(QLatin1Char('0')));
}

void RequestFormTest::questionDialog_data()
{
    // The int is cast to burnix::Language; the rows name 0 English and 1 Chinese.
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("typed");  // To, From, Part No
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");  // the message shown, "" none

    const QStringList all{"Alice", "Bob", "PN-1"};
    QTest::newRow("filled in") << 0 << all << "okButton" << true << "";
    QTest::newRow("only the part number") << 0 << QStringList{"", "", "PN-1"} << "okButton" << true << "";
    // Only an empty Part No blocks OK. To and From may be empty, as the row before shows.
    QTest::newRow("no part number") << 0 << QStringList{"Alice", "Bob", ""} << "okButton" << false
                                    << "\"Part No\" is empty !";
    QTest::newRow("no part number, Chinese")
        << 1 << QStringList{"Alice", "Bob", ""} << "okButton" << false << "\"下单料号\"是空的 !";
    QTest::newRow("cancelled") << 0 << all << "cancelButton" << false << "";
}

void RequestFormTest::questionDialog()
{
    QFETCH(int, language);
    QFETCH(QStringList, typed);
    QFETCH(QString, button);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    const auto lang = static_cast<burnix::Language>(language);

    JobRecord record = sampleRecord();
    // Kept to show that a refused or cancelled dialog leaves the three form fields as they were.
    const JobRecord before = record;
    CGenerateFormDlg dialog(record, lang, nullptr);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString());
    QCOMPARE(dialog.findChild<QLabel*>("formQuestionText")->text(),
             lang == burnix::Language::English
                 ? QStringLiteral("If you need \"ZAV Request Form\",\nplease fill in the following information.\n"
                                  "If you don't need it, please press \"Cancel\".")
                 : QStringLiteral("如需要\"ZAV Request Form\"，\n请输入以下资讯。\n如不需要请按\"取消\"。"));
    const char* edits[] = {"toEdit", "fromEdit", "partNoEdit"};
    for (int i = 0; i < 3; ++i) {
        auto* edit = dialog.findChild<QLineEdit*>(edits[i]);
        QVERIFY2(edit->text().isEmpty(), edits[i]);  // never the record's former texts
        QTest::keyClicks(edit, typed[i]);
    }
    // Read before the click, so a dialog that shows no message must leave the last message exactly
    // as it was.
    const QString lastBefore = UserDialogs::lastMessage();
    dialog.findChild<QPushButton*>(button)->click();

    // result() is Accepted only for OK with a Part No.
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    // An empty part number keeps the dialog open with its message.
    QCOMPARE(dialog.isVisible(), !message.isEmpty());
    QCOMPARE(UserDialogs::lastMessage(), message.isEmpty() ? lastBefore : message);
    // The record takes the typed texts only on acceptance. Otherwise its earlier texts stay.
    QCOMPARE(QString::fromUtf8(record.formTo), accepted ? typed[0] : QString::fromUtf8(before.formTo));
    QCOMPARE(QString::fromUtf8(record.formFrom), accepted ? typed[1] : QString::fromUtf8(before.formFrom));
    QCOMPARE(QString::fromUtf8(record.formPartNo), accepted ? typed[2] : QString::fromUtf8(before.formPartNo));
}

void RequestFormTest::previewScrollsByCells()
{
    const JobRecord record = sampleRecord();
    CZAVViewDlg dialog(record, catalogueEntry(0), burnix::Language::English);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ZAV Request Form"));
    CPreView* preview = dialog.preview();
    QVERIFY(preview);
    QCOMPARE(preview->objectName(), QStringLiteral("formPreview"));
    // One scroll line is the cell height rounded to whole pixels.
    const int line = qRound(preview->cell().height());
    // The drawing surface is one pixel narrower than the viewport and exactly kRows cells tall.
    // Its logical size is compared, whatever the screen's pixel ratio.
    QCOMPARE(preview->surface().deviceIndependentSize().toSize(),
             QSize(preview->viewport()->width() - 1, int(RequestForm::kRows * preview->cell().height())));

    QScrollBar* bar = preview->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(preview, Qt::Key_Down);
    QCOMPARE(bar->value(), line);
    QTest::keyClick(preview, Qt::Key_PageDown);
    // Page Down moves 30 lines, so one line plus one page is 31 lines.
    QCOMPARE(bar->value(), line + 30 * line);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(bar->value(), 30 * line);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(bar->value(), 0);
    // Jump-to-end actions are not taken: SliderToMaximum here and SliderToMinimum below both leave
    // the value where it was.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(bar->value(), 0);
    // Dragging the thumb moves with it; a jump to the top is not taken.
    bar->setSliderDown(true);
    bar->setSliderPosition(123);
    bar->setSliderDown(false);
    // A drag can land on any pixel, here 123, not only on whole lines.
    QCOMPARE(bar->value(), 123);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(bar->value(), 123);
    // The page can be scrolled to its last row, and no further.
    bar->setValue(bar->maximum());
    // The largest position plus the visible height is exactly the page height, so the last row
    // ends at the bottom of the window.
    QCOMPARE(bar->maximum() + preview->viewport()->height(), int(RequestForm::kRows * preview->cell().height()));

    // The window shows the surface from the scroll position.
    bar->setValue(123);
    const QImage shown = preview->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage& surface = preview->surface();
    // The surface is stored in device pixels. The logical scroll position 123 is scaled by its
    // pixel ratio to find the same row in it.
    const qreal ratio = surface.devicePixelRatio();
    const QRect part(0, qRound(123 * ratio), surface.width(), shown.height());
    // Only the surface's width is compared, since it is one pixel narrower than the viewport.
    QCOMPARE(shown.copy(0, 0, surface.width(), shown.height()),
             surface.copy(part).convertToFormat(QImage::Format_RGB32));
}

void RequestFormTest::printsOnePageThroughAPrinter()
{
    QTemporaryDir dir;
    const JobRecord record = sampleRecord();
    CZAVViewDlg dialog(record, catalogueEntry(0), burnix::Language::English);
    // Printing twice from one dialog must give the same one-page result both times.
    for (const char* name : {"first.pdf", "second.pdf"}) {
        // PDF output lets the print run without a real printer.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QLatin1String(name)));
        QVERIFY(dialog.PrintTo(printer));
        QCOMPARE(printer.docName(), QStringLiteral("ZAV"));
        QCOMPARE(pageCount(printer.outputFileName()), 1);
        // -layout keeps the page's text on lines in reading order, so the title and the save-time
        // stamp can be found as whole strings.
        const QString text =
            QString::fromUtf8(run(QStringLiteral("pdftotext"), {"-layout", printer.outputFileName(), "-"}));
        QVERIFY2(text.contains(QStringLiteral("vantrox ZAV3.0 Request Form v1.2")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("2024/01/05 08:03:09")));
    }
}

void RequestFormTest::longTextsEndWithinTheirCells_data()
{
    QTest::addColumn<int>("row");
    // start and end are the value's column and the right edge it must not pass, in cells.
    QTest::addColumn<qreal>("start");  // cells
    QTest::addColumn<qreal>("end");
    QTest::addColumn<QString>("value");
    const QString longText = QStringLiteral("Purchasing Department, Building 7, 1200 Harbour Road Ext. 42");
    // Row 7's value has 29 cells, from column 21 to 50. This text is wider, so it must come back
    // elided.
    QTest::newRow("To") << 7 << 21.0 << 50.0 << longText;
    QTest::newRow("From") << 9 << 21.0 << 50.0 << longText;
    QTest::newRow("Part No") << 11 << 21.0 << 50.0 << QStringLiteral("TK60-PN-000000000000000000000000000042");
    QTest::newRow("Code File Name") << 18 << 34.0 << 94.5 << QStringLiteral("C:/builds/") + longText + longText;
    // A text that fits must be drawn unchanged, without an ellipsis.
    QTest::newRow("short Part No as it is") << 11 << 21.0 << 50.0 << QStringLiteral("PN-0042");
}

void RequestFormTest::longTextsEndWithinTheirCells()
{
    QFETCH(int, row);
    QFETCH(qreal, start);
    QFETCH(qreal, end);
    QFETCH(QString, value);
    JobRecord record = sampleRecord();
    const QByteArray bytes = value.toUtf8();
    // The value plus its terminator must fit the field for the strcpy below.
    QCOMPARE_LT(bytes.size(), qsizetype(sizeof record.formTo));
    QCOMPARE_LT(bytes.size(), qsizetype(sizeof record.codeFileName));
    // Maps each form row to the record field printed on it, so only the field of the row under
    // test is overwritten.
    const std::pair<int, char*> fields[] = {
        {7, record.formTo}, {9, record.formFrom}, {11, record.formPartNo}, {18, record.codeFileName}};
    for (const auto& [fieldRow, field] : fields)
        if (fieldRow == row) std::strcpy(field, bytes.constData());

    const QFont font = RequestForm::FormFont();
    const QSizeF cell = RequestForm::CellOf(font);
    TextPage page;
    {
        QPainter painter(&page);
        painter.setFont(font);
        // Drawn on TextPage so each run comes back with its baseline position and width instead of
        // pixels.
        RequestForm::DrawRequestForm(painter, record, catalogueEntry(0), cell.width(), cell.height());
    }
    // What is drawn on the row from the value's column, in the order it is drawn.
    QString drawn;
    qreal right = 0;
    const QFontMetricsF metrics(font);
    for (const TextPage::Text& text : page.texts) {
        // Keeps runs whose baseline is the row's top, truncated to whole units, plus the font
        // ascent. With 15-unit cells, row 7 gives 105 plus the ascent.
        if (qAbs(text.at.y() - (int(row * cell.height()) + metrics.ascent())) > 0.5) continue;
        // Runs left of the value's column (the label) are skipped. The column is truncated to
        // whole units like the row.
        if (text.at.x() < int(start * cell.width())) continue;
        drawn += text.text;
        right = std::max(right, text.at.x() + text.width);
    }
    // The value elided on the right to the width between start and end. For Code File Name that is
    // 60.5 cells.
    const QString expected = metrics.elidedText(value, Qt::ElideRight, (end - start) * cell.width());
    QCOMPARE(drawn, expected);
    // Either the text fit whole, or it ends in an ellipsis (U+2026).
    QVERIFY(expected == value || expected.endsWith(QChar(0x2026)));
    // The right end of the last run must not pass the cell edge at end.
    QCOMPARE_LE(right, end * cell.width());
}

void RequestFormTest::printWithoutPrinterSaysSo()
{
    // The expected report holds only where no printer is installed, so the test is skipped
    // elsewhere.
    if (!QPrinterInfo::availablePrinters().isEmpty()) QSKIP("a printer is set up here");
    const JobRecord record = sampleRecord();
    for (const auto language : {burnix::Language::English, burnix::Language::Chinese}) {
        CZAVViewDlg dialog(record, catalogueEntry(0), language);
        QStringList lines;
        // setReport collects every report line, so the print attempt can be checked without a
        // message box.
        dialog.setReport([&](const QString& line) { lines << line; });
        dialog.OnPrint();
        // Exactly one line, the Print and NoPrinter texts of the dialog's language joined by " =>
        // ".
        QCOMPARE(lines, QStringList{QStringLiteral("%1 => %2")
                                        .arg(QString::fromUtf8(burnix::TextOf(burnix::Text::Print, language)),
                                             QString::fromUtf8(burnix::TextOf(burnix::Text::NoPrinter, language)))});
    }
    QCOMPARE(QString::fromUtf8(burnix::TextOf(burnix::Text::NoPrinter, burnix::Language::English)),
             QStringLiteral("No printer is set up"));
}

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(RequestFormTest)
#include "request_form_test.moc"
