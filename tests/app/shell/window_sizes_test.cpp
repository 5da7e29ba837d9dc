// Every top-level window of the program on a small desktop: 1366×738 available at a scale of 1.25
// (about 1093×590 logical pixels). Each one opens inside the available area, frame included; the
// large ones are resizable, scroll their content and keep their buttons in view, and none stays on
// top of the others.
#include "tests/app/shell/shell_test_support.h"

#include "app/dialogs/about_dlg.h"
#include "app/dialogs/auto_process_dlg.h"
#include "app/dialogs/customer_setting_dlg.h"
#include "app/dialogs/generate_form_dlg.h"
#include "app/dialogs/insert_isp_dlg.h"
#include "app/dialogs/off_line_mode_dlg.h"
#include "app/dialogs/pre_view.h"
#include "app/dialogs/read_info_dlg.h"
#include "app/dialogs/select_area_dlg.h"
#include "app/dialogs/zav_view_dlg.h"
#include "app/engineer/engineer_dlg.h"
#include "app/shell/burnix_ap_dlg.h"
#include "app/shell/message_log.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Returns the part table that GetBodyInfo fills through its out-parameter, and its length through
// count when asked; the tests below index entry 0, so the table must not be empty.
BodyInfo* catalogue(int* count = nullptr)
{
    BodyInfo* parts = nullptr;
    const int n = GetBodyInfo(&parts);
    if (count) *count = n;
    return parts;
}

// The frame lies inside the screen's available area, and the window is on screen at all.
void checkInside(QWidget& window, const char* name)
{
    // Geometry is read only after the window is exposed, so position and frame are the ones the
    // platform placed; a window that never appears fails here under its name.
    QVERIFY2(QTest::qWaitForWindowExposed(&window), name);
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    // The whole frame, title bar and borders included, must fit the available area, not just the
    // client rectangle; the message gives the frame's corner and size against the area's size.
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1: frame %2,%3 %4x%5 outside %6x%7")
                                                  .arg(QLatin1String(name))
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())
                                                  .arg(area.width())
                                                  .arg(area.height())));
    QVERIFY2(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), name);
}

// Resizable, and a child control shown whole inside the window.
void checkResizable(QWidget& window)
{
    // A fixed-size window has equal minimum and maximum, so unequal sizes mean the user can resize
    // it.
    QVERIFY(window.minimumSize() != window.maximumSize());
    QVERIFY(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

// Maps the control's top-left corner into window coordinates and requires its whole rectangle
// inside the window, so a button clipped even partly by a small window fails under its object
// name.
void checkInView(QWidget& window, QWidget* control)
{
    QVERIFY(control);
    QVERIFY(control->isVisible());
    const QRect place(control->mapTo(&window, QPoint(0, 0)), control->size());
    QVERIFY2(window.rect().contains(place), qPrintable(control->objectName()));
}

}  // namespace

class WindowSizesTest : public QObject {
    Q_OBJECT

private slots:
    void theScreenIsSmall();
    void everyWindowOpensInsideTheScreen();
    void previewScrollsAndKeepsItsButtons();
    void engineerWindowScrollsAndIsAWindowOfItsOwn();
};

void WindowSizesTest::theScreenIsSmall()
{
    // 1366×738 at QT_SCALE_FACTOR 1.25 is 1092.8×590.4 logical pixels, rounded to 1093×590; this
    // guards that the environment set in main took effect, so the other tests really run on the
    // small screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(area.size(), QSize(1093, 590));
}

void WindowSizesTest::everyWindowOpensInsideTheScreen()
{
    ScratchDirectory scratch;
    CBurnix_APDlg main;
    main.show();
    checkInside(main, "main window");

    int partCount = 0;
    BodyInfo* parts = catalogue(&partCount);
    // The factories below capture these locals by reference, so they must outlive the loop.
    JobRecord record{};
    int tips = 0;
    QString address;
    uint8_t steps = 0;
    uint8_t customerString[16] = {};
    const auto english = burnix::Language::English;
    QPlainTextEdit pane;
    CMessageLog log(&pane);

    // Each entry pairs the name used in failure messages with a factory; the windows are made one
    // at a time, each with the main window as parent.
    const std::pair<const char*, std::function<QWidget*()>> windows[] = {
        {"about", [&] { return new CAboutDlg(tips, address, english, &main); }},
        {"auto process",
         [&] {
             return new CAutoProcessDlg(
                 steps, english, [] {}, &main);
         }},
        {"customer setting", [&] { return new CCustomerSettingDlg(customerString, english, &main); }},
        {"request form question", [&] { return new CGenerateFormDlg(record, english, &main); }},
        {"insert ISP", [&] { return new CInsertISPDlg(record, english, &main); }},
        {"off-line mode",
         [&] {
             return new COffLineModeDlg(
                 record, parts, partCount, true, english, [](JobRecord&) { return uint16_t(0); }, &main);
         }},
        {"read info", [&] { return new CReadInfoDlg(record, parts, partCount, english, &main); }},
        {"select area", [&] { return new CSelectAreaDlg(parts[0].flashSize, english, &main); }},
        {"request form", [&] { return new CZAVViewDlg(record, parts[0], english, &main); }},
        {"engineer",
         [&] {
             return new CEngineerDlg({&log, [] { return burnix::Language::English; }}, &main);
         }},
    };
    for (const auto& [name, make] : windows) {
        std::unique_ptr<QWidget> window(make());
        // With delete-on-close off, the unique_ptr alone deletes each window at the end of its
        // iteration, before the next one opens.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        checkInside(*window, name);
    }
}

void WindowSizesTest::previewScrollsAndKeepsItsButtons()
{
    const JobRecord record{};
    CZAVViewDlg dialog(record, catalogue()[0], burnix::Language::English);
    dialog.show();
    checkInside(dialog, "request form");
    checkResizable(dialog);
    for (const char* name : {"printButton", "savePdfButton"}) checkInView(dialog, dialog.findChild<QPushButton*>(name));

    // Smaller than the form: both ways scroll, and the buttons stay below the preview.
    dialog.resize(400, 300);
    // The resize can reach the window later through the platform, so this waits for it; a minimum
    // size above 400×300 fails here.
    QTRY_COMPARE(dialog.size(), QSize(400, 300));
    CPreView* preview = dialog.preview();
    QCOMPARE_GT(preview->horizontalScrollBar()->maximum(), 0);
    // The scroll range plus the visible width must equal the form's width exactly: a form 800 wide
    // in a viewport 350 wide gives a maximum of 450.
    QCOMPARE(preview->horizontalScrollBar()->maximum() + preview->viewport()->width(), preview->formWidth());
    QCOMPARE_GT(preview->verticalScrollBar()->maximum(), 0);
    // After the shrink the buttons are still whole inside the window, so they sit outside the
    // scrolled preview.
    for (const char* name : {"printButton", "savePdfButton"}) checkInView(dialog, dialog.findChild<QPushButton*>(name));
}

void WindowSizesTest::engineerWindowScrollsAndIsAWindowOfItsOwn()
{
    ScratchDirectory scratch;
    QPlainTextEdit pane;
    CMessageLog log(&pane);
    QWidget owner;
    // owner is declared after pane and log, so it is destroyed first and deletes the window while
    // the log it was given still exists.
    auto* window = new CEngineerDlg({&log, [] { return burnix::Language::English; }}, &owner);
    window->show();
    checkInside(*window, "engineer");
    checkResizable(*window);
    // Although it has a parent, the window is a top-level window of its own, not a child drawn
    // inside owner.
    QCOMPARE(window->windowType(), Qt::Window);
    QCOMPARE(window->parentWidget(), &owner);

    // The laid-out area is larger than the window on this screen: it scrolls, the tabs inside it.
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("engineerScroll"));
    QVERIFY(scroll);
    // The tab bar lies inside the scrolled widget, so the tabs scroll with the content.
    QVERIFY(scroll->widget()->isAncestorOf(window->tabBar()));
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0 || scroll->horizontalScrollBar()->maximum() > 0);
    window->resize(300, 200);
    QTRY_COMPARE(window->size(), QSize(300, 200));
    // At 300×200 the scroll range plus the viewport covers the content exactly in each direction.
    QCOMPARE(scroll->horizontalScrollBar()->maximum() + scroll->viewport()->width(), scroll->widget()->width());
    QCOMPARE(scroll->verticalScrollBar()->maximum() + scroll->viewport()->height(), scroll->widget()->height());
}

// The small screen and the scale are set before the application starts.
int main(int argc, char** argv)
{
    // The configuration file must still exist when QApplication starts, since the offscreen
    // platform reads it then.
    QTemporaryFile config;
    if (!config.open()) return 1;
    config.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1366, "height": 738,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.flush();
    // Both variables are read when QApplication is constructed, so they must be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    qputenv("QT_SCALE_FACTOR", "1.25");
    QApplication app(argc, argv);
    WindowSizesTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "window_sizes_test.moc"
