// The engineer window: its tabs and pages from Engineer.ini, tab switching, the wheel, a file beyond
// every limit, several windows at once, and the way in from the main window.
#include "app/engineer/bit_field_sheet_dlg.h"
#include "app/engineer/engineer_dlg.h"
#include "app/shell/message_log.h"
#include "app/shell/shell_test_support.h"
#include "app/support/ini_profile.h"
#include "app/support/settings_places.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>

using namespace Engineer;

namespace {

// SheetCount is 2 while four named sections follow, so only Option and Trim become tabs. Other
// tests change the count to 4 to bring in all four names.
const QByteArray kTwoTabs =
    "[Main]\nSheetCount=2\n[Sheet0]\nName=Option\n[Sheet1]\nName=Trim\n"
    "[Sheet2]\nName=OTP\n[Sheet3]\nName=RAM\n";

// Host gives each window a SheetHost that writes into the same log and always answers English. It
// must outlive every window built from it. m_pane is declared before m_log, so the pane exists
// when the log is given its address.
class Host {
public:
    SheetHost host()
    {
        return {&m_log, [] { return burnix::Language::English; }};
    }
    // An empty result means no note and no Read or Write result line has been written.
    QString log() const { return m_log.text(); }

private:
    QPlainTextEdit m_pane;
    CMessageLog m_log{&m_pane};
};

QStringList tabTexts(const CEngineerDlg& window)
{
    QStringList texts;
    for (int i = 0; i < window.tabBar()->count(); ++i) texts << window.tabBar()->tabText(i);
    return texts;
}

// Sends a purely vertical wheel turn with no pixel delta, synchronously. Its effect can be checked
// as soon as the call returns.
void wheel(QWidget& target, int delta)
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &event);
}

}  // namespace

class EngineerDlgTest : public QObject {
    Q_OBJECT

private slots:
    void tabsFromTheFile_data();
    void tabsFromTheFile();
    void tabSwitchingKeepsEachPage();
    void layoutReadOnceFromItsPlace();
    void wheelScrollsOneLinePerNotch();
    void fileBeyondEveryLimitOpensAndSaysWhatItLeftOut();
    void severalWindows();
    void mainWindowOffersTheWindowToEngineersOnly();
};

// The rows cover three cases. SheetCount limits the tabs even when more sections exist. A missing
// file gives no tabs. A counted sheet with no Name still gets a tab with an empty caption.
void EngineerDlgTest::tabsFromTheFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("tabs");
    QTest::newRow("two of four sections") << kTwoTabs << QStringList{"Option", "Trim"};
    QTest::newRow("no tabs") << QByteArray("[Main]\nSheetCount=0\n[Sheet0]\nName=Option\n") << QStringList{};
    QTest::newRow("no file") << QByteArray() << QStringList{};
    QTest::newRow("a section without a name") << QByteArray("[Main]\nSheetCount=1\n") << QStringList{""};
}

void EngineerDlgTest::tabsFromTheFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, tabs);
    ScratchDirectory dir;
    // An empty row stands for no layout file, so nothing is written.
    if (!ini.isEmpty()) QVERIFY(writeBytes(dir.file(kLayoutFile), ini));
    Host host;
    CEngineerDlg window(host.host(), nullptr);
    window.show();
    QCOMPARE(tabTexts(window), tabs);
    QCOMPARE(window.sheetCount(), int(tabs.size()));
    // Page 0 is shown even without a tab; all four pages exist.
    QVERIFY(window.page(0)->isVisible());
    // Every page below kPageCount exists whether or not it has a tab, and only page 0 is shown.
    for (int i = 1; i < kPageCount; ++i) QVERIFY(window.page(i) && !window.page(i)->isVisible());
    // None of these inputs is out of range, so no note is expected.
    QVERIFY(host.log().isEmpty());
}

// Wherever the layout file lives, one opening parses it once, however many keys the pages read, and
// a Read leaves its dump file beside it.
void EngineerDlgTest::layoutReadOnceFromItsPlace()
{
    // Each of the four sheets gets 64-byte blocks and eight 4-byte items named R00..R07 at offsets
    // 0, 4, …, 28. That gives many keys to read, which makes the single parse count meaningful.
    QByteArray layout = QByteArray(kTwoTabs).replace("SheetCount=2", "SheetCount=4");
    for (int sheet = 0; sheet < 4; ++sheet) {
        layout += QStringLiteral("[Sheet%1]\nReadOfBytes=64\nWriteOfBytes=64\nItemCount=8\n").arg(sheet).toLatin1();
        for (int item = 0; item < 8; ++item)
            layout += QStringLiteral("Item%1_Name=R%1\nItem%1_AddrOffset=%2\nItem%1_Size=4\n")
                          .arg(item, 2, 10, QLatin1Char('0'))
                          .arg(item * 4)
                          .toLatin1();
    }
    // The layout goes in three places: the scratch root, a config/burnix folder below it, or a
    // folder handed over as chosen. Only the chosen one is passed to useFolder.
    const struct {
        const char* folder;  // in the scratch directory
        bool chosen;         // given with --config
    } places[] = {{".", false}, {"config/burnix", false}, {"chosen", true}};
    for (const auto& place : places) {
        ScratchDirectory dir;
        const QString folder = dir.file(QString::fromLatin1(place.folder));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeBytes(folder + QStringLiteral("/Engineer.ini"), layout));
        // An empty string clears any chosen folder. The same call at the end of each pass keeps a
        // chosen folder from leaking into later passes or tests.
        SettingsPlaces::useFolder(place.chosen ? folder : QString());
        Host host;
        // The difference in the global parse counter must be 1, however many pages and items read
        // keys.
        const long before = IniProfile::parseCount();
        CEngineerDlg window(host.host(), nullptr);
        QCOMPARE(IniProfile::parseCount() - before, 1L);
        QCOMPARE(tabTexts(window), (QStringList{"Option", "Trim", "OTP", "RAM"}));
        window.page(0)->OnRead();
        QVERIFY2(QFile::exists(folder + QStringLiteral("/Option.bin")), place.folder);
        // Option.bin appears in the scratch root only when the layout itself lives there.
        QCOMPARE(QFile::exists(dir.file(QStringLiteral("Option.bin"))), QByteArray(place.folder) == ".");
        SettingsPlaces::useFolder(QString());
    }
}

void EngineerDlgTest::tabSwitchingKeepsEachPage()
{
    ScratchDirectory dir;
    // A second [Sheet0] section gives page 0 4-byte blocks, so its Read has something to do.
    QVERIFY(writeBytes(dir.file(kLayoutFile), QByteArray(kTwoTabs).replace("SheetCount=2", "SheetCount=4") +
                                                  "[Sheet0]\nReadOfBytes=4\nWriteOfBytes=4\n"));
    Host host;
    CEngineerDlg window(host.host(), nullptr);
    window.show();
    // The window is exposed before visibility is checked, so isVisible reflects a real showing.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Page 0 is read before switching away. hasRead afterwards shows that switching tabs does not
    // rebuild or reset a page.
    window.page(0)->OnRead();
    window.tabBar()->setCurrentIndex(3);
    QCOMPARE(window.currentPage(), 3);
    QVERIFY(window.page(3)->isVisible());
    QVERIFY(!window.page(0)->isVisible());
    window.tabBar()->setCurrentIndex(0);
    QVERIFY(window.page(0)->isVisible() && !window.page(3)->isVisible());
    QVERIFY(window.page(0)->hasRead());
}

void EngineerDlgTest::wheelScrollsOneLinePerNotch()
{
    ScratchDirectory dir;
    Host host;
    CEngineerDlg window(host.host(), nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CRegisterSheetDlg& page = *window.page(0);
    // A zero step would mean the page fits and nothing could scroll, which would make the turns
    // below meaningless.
    const int step = page.scrollState().lineStep();
    QVERIFY2(step > 0, "the bit-field page is taller than the window");
    QWidget& content = *page.findChild<QWidget*>(QStringLiteral("sheetContent"));

    // Only a turn of exactly ±120 moves the page, one step each, and positive moves up. Tracing:
    // +120 at the top stays at 0. -120 goes to step. -240 and -60 are ignored. -120 goes to
    // 2·step. +240 is ignored. +120 returns to step.
    const struct {
        int delta;
        int position;
    } turns[] = {{120, 0}, {-120, step}, {-240, step}, {-60, step}, {-120, 2 * step}, {240, 2 * step}, {120, step}};
    for (const auto& turn : turns) {
        // The event goes to the window, not the page, yet the current page scrolls.
        wheel(window, turn.delta);
        QCOMPARE(page.scrollState().position, turn.position);
        // The content widget is moved up by the offset, so its y is the negated offset.
        QCOMPARE(content.y(), -page.scrollState().contentOffset());
    }
    // The page's own bar follows.
    QCOMPARE(page.findChild<QScrollBar*>(QStringLiteral("sheetScrollBar"))->value(), step);
}

void EngineerDlgTest::fileBeyondEveryLimitOpensAndSaysWhatItLeftOut()
{
    ScratchDirectory dir;
    // SheetCount 12 exceeds the four pages. Each sheet has 20 items with offset equal to the index
    // and size 4 when the index is a multiple of 3, else 40. ReadOfBytes is 8 and WriteOfBytes is
    // 4.
    QByteArray ini = "[Main]\nSheetCount=12\n";
    for (int sheet = 0; sheet < kPageCount; ++sheet) {
        ini += QStringLiteral("[Sheet%1]\nName=S%1\nReadOfBytes=8\nWriteOfBytes=4\nItemCount=20\n").arg(sheet).toUtf8();
        for (int item = 0; item < 20; ++item)
            ini += QStringLiteral("Item%1_Size=%2\nItem%1_AddrOffset=%3\n")
                       .arg(item, 2, 10, QLatin1Char('0'))
                       .arg(item % 3 == 0 ? 4 : 40)
                       .arg(item)
                       .toUtf8();
    }
    QVERIFY(writeBytes(dir.file(kLayoutFile), ini));
    Host host;
    CEngineerDlg window(host.host(), nullptr);
    window.show();
    QCOMPARE(tabTexts(window), (QStringList{"S0", "S1", "S2", "S3"}));
    for (int i = 0; i < kPageCount; ++i) {
        // Only item 0 fits the 4-byte write block; the others are too large or lie beyond it.
        QCOMPARE(window.page(i)->layout().itemCount(), 1u);
        // Each page is made current before its Read and Write, so actions on every page run as
        // they would for a user.
        window.tabBar()->setCurrentIndex(i);
        window.page(i)->OnRead();
        window.page(i)->OnWrite();
    }
    // Log lines end with CR LF.
    const QStringList lines = host.log().split(QStringLiteral("\r\n"));
    // The SheetCount note comes first because the count is read before any sheet.
    QCOMPARE(lines.first(), QStringLiteral("Engineer.ini [Main] SheetCount: 12 is out of range 0..4; 4 is used"));
    QVERIFY(lines.contains(QStringLiteral("Engineer.ini [Sheet0] ItemCount: 20 is out of range 0..8; 8 is used")));
    // Sheet3 holds a single row, so its 20 items are cut to 1. Sheets 0 to 2 are cut to 8.
    QVERIFY(lines.contains(QStringLiteral("Engineer.ini [Sheet3] ItemCount: 20 is out of range 0..1; 1 is used")));
    // Item03 has size 4 at offset 3, so its bytes 3..6 pass the 4-byte write block.
    QVERIFY(lines.contains(QStringLiteral(
        "Engineer.ini [Sheet1] Item03: bytes 3..6 lie outside ReadOfBytes 8 or WriteOfBytes 4; the item is left out")));
    // Sheet2 accepts sizes 1..16, unlike Sheet0, which accepts only 4.
    QVERIFY(lines.contains(QStringLiteral(
        "Engineer.ini [Sheet2] Item07: Size 40 is not one this sheet takes (1..16); the item is left out")));
    // Each note once, each page's eight (or one) rows considered once.
    QCOMPARE(lines.count(QStringLiteral(
                 "Engineer.ini [Sheet0] Item01: Size 40 is not one this sheet takes (4); the item is left out")),
             1);
    // Sheet0 considers items 00..07 and keeps only item 00, giving seven notes. Items 08 and
    // beyond are never looked at, and the Read, Write and tab switches add no repeats.
    QCOMPARE(lines.filter(QStringLiteral("[Sheet0] Item0")).size(), 7);
    // Sheet3's only considered item, item 00, fits, so it has no item note.
    QCOMPARE(lines.filter(QStringLiteral("[Sheet3] Item0")).size(), 0);
}

void EngineerDlgTest::severalWindows()
{
    ScratchDirectory dir;
    QVERIFY(writeBytes(dir.file(kLayoutFile), kTwoTabs));
    Host host;
    QWidget owner;
    // Both windows are children of owner, so anything still open is destroyed with it at the end
    // of the test.
    auto* first = new CEngineerDlg(host.host(), &owner);
    auto* second = new CEngineerDlg(host.host(), &owner);
    first->show();
    second->show();
    QPointer<CEngineerDlg> closed(first);
    first->close();
    // QTRY_VERIFY keeps processing events until the guarded pointer clears or the wait times out.
    QTRY_VERIFY(closed.isNull());  // deletes itself once closed
    QVERIFY(second->isVisible());
    second->page(0)->OnWrite();
    // Closing the first window leaves the shared log untouched. The second window's Write adds
    // exactly one result line, compared with its times removed.
    QCOMPARE(withoutTimes(host.log()), QStringLiteral("000 - Write Engineer OR =>Pass   [t\"]\r\n"));
    // An edited file takes effect at the next opening.
    QVERIFY(writeBytes(dir.file(kLayoutFile), QByteArray(kTwoTabs).replace("Name=Trim", "Name=Gain")));
    auto* third = new CEngineerDlg(host.host(), &owner);
    QCOMPARE(tabTexts(*third), (QStringList{"Option", "Gain"}));
    // Each window keeps the layout it read when it was built, so only the new window sees Gain.
    QCOMPARE(tabTexts(*second), (QStringList{"Option", "Trim"}));
}

void EngineerDlgTest::mainWindowOffersTheWindowToEngineersOnly()
{
    ScratchDirectory dir;
    QVERIFY(writeBytes(dir.file(kLayoutFile), kTwoTabs));
    CBurnix_APDlg window;
    window.show();
    auto* button = child<QPushButton>(window, "engineerButton");
    // The engineer button is hidden until ShowEngineerButton(true) is called.
    QVERIFY(!button->isVisible());
    window.ShowEngineerButton(true);
    QVERIFY(button->isVisible());
    button->click();
    button->click();
    // Two clicks give two separate non-modal child windows, so more than one can be open at once.
    const auto windows = window.findChildren<CEngineerDlg*>();
    QCOMPARE(windows.size(), 2);
    QVERIFY(windows[0]->isVisible() && !windows[0]->isModal());
    windows[0]->page(0)->OnRead();
    // Windows opened from the main window write their results into the main window's own log.
    QVERIFY(withoutTimes(window.log().text()).endsWith(QStringLiteral(" - Read Engineer OR =>Pass   [t\"]\r\n")));
}

QTEST_MAIN(EngineerDlgTest)
#include "engineer_dlg_test.moc"
