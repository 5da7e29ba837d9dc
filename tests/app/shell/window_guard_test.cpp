// The main window on a production line, where a stray wheel notch or keystroke must never cost work:
// wheel events over the lists, the question before a part change or a close drops the code
// buffer's image, every other way in closed while a command runs (the menus and a close request
// included), the keyboard on the buttons, the tab order, and a top-level window that fits a
// 1366 x 768 screen at 125 %. Every check runs at that scale.
#include "tests/app/shell/shell_test_support.h"

#include "app/engineer/engineer_dlg.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QWheelEvent>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <cstring>

using burnix::Language;

namespace {

// Byte i holds the value i, so all 256 byte values occur once and any changed, lost or shifted
// byte makes a comparison with the code buffer fail.
const QByteArray kImage = [] {
    QByteArray bytes(256, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}();
// Compared exactly, leading spaces included, in the pane and in the log, and counted to prove the
// window writes it only once however often a close is requested.
const QString kCloseNote = QStringLiteral("       The program can be closed when the command has ended");

// The file lies in the scratch directory, so every test loads it from its own folder. A failed
// check here returns from this helper only; the calling test goes on, but Qt Test has already
// marked it failed.
void loadImage(CBurnix_APDlg& window, const ScratchDirectory& scratch)
{
    const QString path = scratch.file(QStringLiteral("image.bin"));
    QVERIFY(writeBytes(path, kImage));
    window.LoadFile(path, CBurnix_APDlg::LoadArea{});
    QCOMPARE(window.codeBuffer(), kImage);
}

// Runs `during` while Erase is at work: a timer due at once fires in the event loop that the
// command turns while its export runs on the worker.
void duringErase(CBurnix_APDlg& window, const std::function<void()>& during)
{
    // Stays false unless the timer fires while the command still runs; if OnErase returns without
    // turning the event loop, the check below fails instead of the test passing with `during`
    // never run.
    bool ran = false;
    QTimer::singleShot(0, &window, [&] {
        ran = window.commandRunning();
        if (ran) during();
    });
    window.OnErase();
    QVERIFY(ran);
}

// Key clicks and QApplication::focusWidget() need an active window, so every keyboard test waits
// here until the window system has activated it.
void showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Compares the whole record byte by byte, so a change in any field counts without the record
// needing an equality operator.
bool sameRecord(const JobRecord& a, const JobRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

class WindowGuardTest : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the QApplication, so the 1.25 scale factor is in
    // force for every test and every row.
    static void initMain() { qputenv("QT_SCALE_FACTOR", "1.25"); }

private slots:
    void topLevelWindowThatFitsTheScreen();
    void wheelNeverChangesAList_data();
    void wheelNeverChangesAList();
    void reChoosingTheShownEntryChangesNothing();
    void partChangeAsksWhileTheBufferHoldsAnImage_data();
    void partChangeAsksWhileTheBufferHoldsAnImage();
    void commandLeavesNoOtherWayIn();
    void closeRequestDuringACommand();
    void closingAsksWhileTheBufferHoldsAnImage_data();
    void closingAsksWhileTheBufferHoldsAnImage();
    void enterAndSpacePressTheFocusedButtonWhichKeepsTheFocus();
    void autoRunKeepsTheFocus();
    void escapeInTheAutoDialogDuringItsChainIsToldAsTheDialogs();
    void tabFollowsTheOperator();
};

void WindowGuardTest::topLevelWindowThatFitsTheScreen()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    window.show();
    // Not a dialog and without a parent: a top-level window with minimize and close buttons but no
    // maximize, and a fixed size because its minimum and maximum sizes are equal.
    QVERIFY(!qobject_cast<QDialog*>(&window));
    QVERIFY(!window.parentWidget());
    QCOMPARE(window.windowType(), Qt::Window);
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.font().pointSizeF(), 8.0);

    // In screen pixels at 125 %: with a title bar and borders of 30 pixels together (openbox draws
    // 22) it leaves room for a task bar of 40 pixels on a 1366 x 768 screen.
    QCOMPARE(window.devicePixelRatio(), 1.25);
    // Worked example: at 1.25 a width of 1089 becomes 1361 pixels and passes with the four added,
    // while 1090 becomes 1363 and fails; a height of 558 becomes 698 and fills the 768 exactly
    // with 70 added, while 559 becomes 699 and fails.
    const QSize pixels = window.frameGeometry().size() * window.devicePixelRatio();  // offscreen: no frame
    QVERIFY2(pixels.width() + 4 <= 1366 && pixels.height() + 30 + 40 <= 768,
             qPrintable(QStringLiteral("%1 x %2").arg(pixels.width()).arg(pixels.height())));

    // The system's fixed-pitch font: an Auto chain's step lines align under its numbered lines.
    const QFont pane = child(window, "messagePane")->font();
    // The family name alone does not show that the font as resolved is fixed-pitch, so the
    // advances of narrow and wide characters, and of space and digit, are compared as well.
    QCOMPARE(pane.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    const QFontMetricsF metrics(pane);
    QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
    QCOMPARE(metrics.horizontalAdvance(QLatin1Char(' ')), metrics.horizontalAdvance(QLatin1Char('0')));
}

// Each list is wheeled once while another widget holds the focus and once while it holds the focus
// itself.
void WindowGuardTest::wheelNeverChangesAList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("focused");
    QTest::newRow("series list under the pointer") << "seriesList" << false;
    QTest::newRow("series list with the focus") << "seriesList" << true;
    QTest::newRow("part list under the pointer") << "partList" << false;
    QTest::newRow("part list with the focus") << "partList" << true;
}

void WindowGuardTest::wheelNeverChangesAList()
{
    QFETCH(QString, list);
    QFETCH(bool, focused);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    showActive(window);
    loadImage(window, scratch);
    auto* box = child<QComboBox>(window, qPrintable(list));
    // Unfocused rows put the focus on a button, so the wheel reaches a list the keyboard is not
    // on.
    QWidget* focus = focused ? box : child(window, "loadFileButton");
    focus->setFocus();
    // With an image loaded, a list change would ask a question, so an unchanged count shows that
    // no change was even attempted.
    const int questions = UserDialogs::questionCount();

    // Three notches down and one up: from index 0 an upward notch alone could not move the list,
    // so the downward ones are what the check rests on.
    for (const int delta : {-120, 120, -120, -120}) {
        const QPointF at = QRectF(box->rect()).center();
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);  // as from the mouse: focus policy and all
        QApplication::sendEvent(box, &wheel);
    }
    // The list, the record and the buffer are as before, and the focus did not move to the list
    // either.
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(window.record().bodyIndex, 0);
    QCOMPARE(window.codeBuffer(), kImage);
    QCOMPARE(QApplication::focusWidget(), focus);
    QCOMPARE(UserDialogs::questionCount(), questions);
}

void WindowGuardTest::reChoosingTheShownEntryChangesNothing()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    // A later part of its series, so re-choosing the series would show up if it reset the part
    // list to the first entry.
    QVERIFY(window.ChoosePart(QStringLiteral("TK10-B3")));  // not the first part of its series
    loadImage(window, scratch);
    const JobRecord record = window.record();
    const QString log = window.log().text();
    const int questions = UserDialogs::questionCount();

    // Both calls choose what is already shown; with an image in the buffer, any change would have
    // asked a question, written to the log or emptied the buffer.
    QVERIFY(window.ChooseSeries(QStringLiteral("TK10 Series")));
    QVERIFY(window.ChoosePart(QStringLiteral("TK10-B3")));
    QCOMPARE(child<QComboBox>(window, "partList")->currentText(), QStringLiteral("TK10-B3"));
    QVERIFY(sameRecord(window.record(), record));
    QCOMPARE(window.codeBuffer(), kImage);
    QCOMPARE(window.log().text(), log);
    QCOMPARE(UserDialogs::questionCount(), questions);
}

void WindowGuardTest::partChangeAsksWhileTheBufferHoldsAnImage_data()
{
    // The one on-screen row has an image and is answered No, so that the shown question text and
    // button labels are checked.
    QTest::addColumn<bool>("series");  // the series list, else the part list
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("onScreen");  // the question box itself, in Chinese, answered No
    QTest::newRow("part, empty buffer") << false << false << false << false;
    QTest::newRow("part, image, Yes") << false << true << true << false;
    QTest::newRow("part, image, No") << false << true << false << false;
    QTest::newRow("series, empty buffer") << true << false << false << false;
    QTest::newRow("series, image, Yes") << true << true << true << false;
    QTest::newRow("series, image, No") << true << true << false << false;
    QTest::newRow("part, image, No on the box in Chinese") << false << true << false << true;
}

void WindowGuardTest::partChangeAsksWhileTheBufferHoldsAnImage()
{
    QFETCH(bool, series);
    QFETCH(bool, image);
    QFETCH(bool, yes);
    QFETCH(bool, onScreen);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    // Chinese only for the on-screen row, whose question text and button labels are compared in
    // Chinese below.
    if (onScreen) window.SetLanguage(Language::Chinese);
    if (image) loadImage(window, scratch);
    const JobRecord record = window.record();
    const QString log = window.log().text();
    const int questions = UserDialogs::questionCount();

    QStringList asked;
    QPointer<QTimer> watch;
    // Messages are made visible only for this row, so a real message box comes up and the watch
    // clicks its No button; the other rows with an image get a preset answer, and rows without one
    // get none, as nothing should be asked.
    if (onScreen) {
        UserDialogs::setMessagesSilent(false);
        watch = whenModal(QStringLiteral("questionBox"), [&](QWidget& shown) {
            auto& box = static_cast<QMessageBox&>(shown);
            asked << box.text() << box.button(QMessageBox::Yes)->text() << box.button(QMessageBox::No)->text();
            box.button(QMessageBox::No)->click();
        });
    } else if (image) {
        UserDialogs::setNextAnswers({yes});
    }
    // The call returns true in every row, the No rows included, so its result does not tell
    // whether the part changed; the checks below do.
    QVERIFY(series ? window.ChooseSeries(QStringLiteral("TK60 Series")) : window.ChoosePart(QStringLiteral("TK10-B2")));
    UserDialogs::setMessagesSilent(true);
    // Stops the watch if it is still running; if the timer has already deleted itself the pointer
    // is null and this does nothing.
    delete watch;

    QCOMPARE(UserDialogs::questionCount() - questions, image ? 1 : 0);
    if (onScreen)
        QCOMPARE(asked, QStringList({QStringLiteral("代码缓冲区中已有数据。要更换芯片型号并清除数据吗？"),
                                     QStringLiteral("是"), QStringLiteral("否")}));
    if (!image || yes) {
        // The change is taken: the record moves to index 4 after choosing TK60 Series, or to 1
        // after TK10-B2, and the buffer is emptied.
        QCOMPARE(window.record().bodyIndex, series ? 4 : 1);
        QCOMPARE(window.codeBuffer(), QByteArray());
        return;
    }
    // No: the lists show what they showed, and nothing else moved.
    QCOMPARE(child<QComboBox>(window, "seriesList")->currentText(), QStringLiteral("TK10 Series"));
    QCOMPARE(child<QComboBox>(window, "partList")->currentText(), QStringLiteral("TK10-B1"));
    QVERIFY(sameRecord(window.record(), record));
    QCOMPARE(window.codeBuffer(), kImage);
    QCOMPARE(window.log().text(), log);
    // Program stays available, so the image still counts as loaded after No.
    QVERIFY(child(window, "programButton")->isEnabled());
}

void WindowGuardTest::commandLeavesNoOtherWayIn()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    // The engineer dialog is opened and left open so that it too can be checked for being disabled
    // during the command.
    window.ShowEngineerButton(true);
    window.show();
    child<QPushButton>(window, "engineerButton")->click();
    auto* engineer = window.findChild<CEngineerDlg*>();
    QVERIFY(engineer);
    // Empties the log so that the Erase record is the first one in it.
    window.OnClearMessage();

    duringErase(window, [&] {
        for (const char* name : {"menuBar", "engineerButton", "loadFileButton", "clearMessageButton", "partList"})
            QVERIFY2(!child(window, name)->isEnabled(), name);
        for (const char* name : {"englishAction", "chineseAction", "updateAction"})
            QVERIFY2(!child<QAction>(window, name)->isEnabled(), name);
        QVERIFY(!engineer->isEnabled());
        // A switch of language now would write the rest of the record in the other language.
        child<QAction>(window, "chineseAction")->trigger();
        // A direct call, not only the disabled action, must be refused too.
        window.SetLanguage(Language::Chinese);
        QCOMPARE(window.language(), Language::English);
    });
    // The record ends in its time suffix, is all ASCII because the refused switch to Chinese
    // changed nothing, and no settings file appears in the scratch working directory.
    const QString log = withoutTimes(window.log().text());
    QVERIFY2(log.startsWith(QStringLiteral("000 - Erase =>")) && log.endsWith(QStringLiteral("   [t\"]\r\n")),
             qPrintable(log));
    QVERIFY2(std::all_of(log.begin(), log.end(), [](QChar c) { return c.unicode() < 0x80; }), qPrintable(log));
    QVERIFY(!QFile::exists(scratch.file(QStringLiteral("Setting.ini"))));

    // Once the command has ended, all of it is open again.
    QVERIFY(child(window, "menuBar")->isEnabled());
    QVERIFY(child(window, "engineerButton")->isEnabled());
    QVERIFY(engineer->isEnabled());
    // The same action that did nothing during the command now switches the language.
    child<QAction>(window, "chineseAction")->trigger();
    QCOMPARE(window.language(), Language::Chinese);
}

void WindowGuardTest::closeRequestDuringACommand()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    window.show();
    auto* pane = child<QPlainTextEdit>(window, "messagePane");
    QString paneMeanwhile;
    duringErase(window, [&] {
        // Two requests, both refused; the window stays shown and the note must not be written
        // twice.
        window.close();
        window.close();
        QVERIFY(window.isVisible());
        paneMeanwhile = pane->toPlainText();
    });
    // Said at once on a line of its own, under the record still being written, and said once.
    QCOMPARE(paneMeanwhile, QStringLiteral("000 - Erase =>\n") + kCloseNote + QLatin1Char('\n'));
    const QString log = withoutTimes(window.log().text());
    QVERIFY2(log.startsWith(QStringLiteral("000 - Erase =>")) &&
                 log.endsWith(QStringLiteral("   [t\"]\r\n") + kCloseNote + QStringLiteral("\r\n")),
             qPrintable(log));
    QCOMPARE(log.count(kCloseNote), 1);
    // The log ends lines with CR LF while the pane uses LF alone; apart from that they hold the
    // same text.
    QCOMPARE(pane->toPlainText(), QString(window.log().text()).remove(QLatin1Char('\r')));

    // The command has ended: the close box closes (the buffer is empty, nothing to ask).
    const int questions = UserDialogs::questionCount();
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(UserDialogs::questionCount(), questions);
}

void WindowGuardTest::closingAsksWhileTheBufferHoldsAnImage_data()
{
    // Each Escape row has the focus on a different kind of widget, so that no focused widget takes
    // the key for itself.
    QTest::addColumn<int>("key");  // 0: the close box
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("closes");
    QTest::newRow("close box, empty buffer") << 0 << "loadFileButton" << false << false << true;
    QTest::newRow("close box, image, Yes") << 0 << "loadFileButton" << true << true << true;
    QTest::newRow("close box, image, No") << 0 << "loadFileButton" << true << false << false;
    QTest::newRow("Escape, empty buffer") << int(Qt::Key_Escape) << "checkIdButton" << false << false << true;
    QTest::newRow("Escape, image, Yes") << int(Qt::Key_Escape) << "partList" << true << true << true;
    QTest::newRow("Escape, image, No") << int(Qt::Key_Escape) << "hexView" << true << false << false;
    // Enter never ends the program, and asks nothing.
    QTest::newRow("Enter on the part list") << int(Qt::Key_Return) << "partList" << true << true << false;
    QTest::newRow("Enter on the hex view") << int(Qt::Key_Enter) << "hexView" << false << true << false;
    QTest::newRow("Enter on the message pane") << int(Qt::Key_Return) << "messagePane" << true << true << false;
    QTest::newRow("Enter on a check box") << int(Qt::Key_Return) << "flagSet0" << false << true << false;
}

void WindowGuardTest::closingAsksWhileTheBufferHoldsAnImage()
{
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(bool, image);
    QFETCH(bool, yes);
    QFETCH(bool, closes);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    showActive(window);
    if (image) loadImage(window, scratch);
    QWidget* focused = child(window, qPrintable(focus));
    focused->setFocus();
    const int questions = UserDialogs::questionCount();
    // Set in every row; rows that ask nothing leave the answer unused, and forgetPresets below
    // drops it so that it cannot answer a later question.
    UserDialogs::setNextAnswers({yes});

    if (key == 0)
        window.close();
    else
        QTest::keyClick(focused, Qt::Key(key));
    const bool asked = UserDialogs::questionCount() > questions;
    UserDialogs::forgetPresets();
    QCOMPARE(!window.isVisible(), closes);
    QCOMPARE(asked, image && key != Qt::Key_Return && key != Qt::Key_Enter);
    // Closing after Yes still leaves the image in the buffer; the question does not empty it.
    if (image) QCOMPARE(window.codeBuffer(), kImage);
}

void WindowGuardTest::enterAndSpacePressTheFocusedButtonWhichKeepsTheFocus()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    showActive(window);
    auto* checkId = child<QPushButton>(window, "checkIdButton");
    auto* erase = child<QPushButton>(window, "eraseButton");
    checkId->setFocus();

    // Return runs Check ID, and the focus comes back to the button once the command has ended.
    QTest::keyClick(checkId, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), checkId);  // back on the button that started the command
    QTest::keyClick(checkId, Qt::Key_Space);
    QCOMPARE(QApplication::focusWidget(), checkId);
    // A mouse click moves the focus to Erase, and the following Enter must run Erase, not the
    // button that had the focus before.
    QTest::mouseClick(erase, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), erase);
    QTest::keyClick(erase, Qt::Key_Enter);
    QCOMPARE(QApplication::focusWidget(), erase);

    QVERIFY(window.isVisible());
    const QStringList records = window.log().text().split(QStringLiteral("\r\n"));
    // Four commands give four records; split at each CR LF the log also yields an empty part after
    // the last one, hence five.
    QCOMPARE(records.size(), 5);
    const char* const heads[] = {"000 - Check ID =>", "001 - Check ID =>", "002 - Erase =>", "003 - Erase =>"};
    for (int i = 0; i < 4; ++i) QVERIFY2(records[i].startsWith(QLatin1String(heads[i])), qPrintable(records[i]));
}

void WindowGuardTest::autoRunKeepsTheFocus()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    showActive(window);
    loadImage(window, scratch);
    window.record().autoStepMask = 0;  // the chain's frame alone: the dialog locks itself all the same
    QStringList focusAfterRuns;        // where the keyboard is after each chain
    // Space is pressed twice on Run, running the chain twice, and after each run the dialog's
    // focus widget is recorded.
    QPointer<QTimer> watch = whenModal(QStringLiteral("autoProcessDialog"), [&](QWidget& dialog) {
        auto* run = child<QPushButton>(dialog, "runButton");
        run->setFocus();
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(run, Qt::Key_Space);
            focusAfterRuns << (dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString());
        }
        // Closing the dialog ends its modal loop, so that the click on Auto below returns.
        dialog.close();
    });
    child<QPushButton>(window, "autoButton")->click();
    delete watch;
    QCOMPARE(focusAfterRuns, QStringList({"runButton", "runButton"}));
    // Two runs give exactly two chain starts in the log.
    QCOMPARE(window.log().text().count(QStringLiteral("Auto ======>Start")), 2);
}

void WindowGuardTest::escapeInTheAutoDialogDuringItsChainIsToldAsTheDialogs()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    showActive(window);
    loadImage(window, scratch);
    bool pressed = false;
    QPointer<QTimer> watch = whenModal(QStringLiteral("autoProcessDialog"), [&](QWidget& dialog) {
        // Queued before Run is clicked, so it fires in the event loop the chain turns; `pressed`
        // records that the chain was running when Escape came.
        QTimer::singleShot(0, &dialog, [&] {
            pressed = window.commandRunning();
            if (!pressed) return;
            // Two presses, both refused while the chain runs; the dialog stays shown and its note
            // is written only once.
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QVERIFY(dialog.isVisible());
        });
        child<QPushButton>(dialog, "runButton")->click();
        // Closes the dialog once the chain has ended, so the modal loop started by the Auto button
        // returns.
        dialog.close();
    });
    child<QPushButton>(window, "autoButton")->click();
    delete watch;
    QVERIFY(pressed);
    const QString log = window.log().text();
    QCOMPARE(log.count(QStringLiteral("       The dialog can be closed when the chain has ended\r\n")), 1);
    // The dialog reports the refusal in its own words; the main window's close note must not
    // appear.
    QVERIFY2(!log.contains(kCloseNote), qPrintable(log));
}

void WindowGuardTest::tabFollowsTheOperator()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    showActive(window);
    loadImage(window, scratch);  // every command live; TK10-B1 has seven option flags, no value option
    QWidget* first = child(window, "loadFileButton");
    first->setFocus();
    QStringList order;
    // Stops when the focus comes back to the first widget, when no widget holds the focus, or
    // after 60 widgets, so a Tab order that never returns cannot loop forever.
    for (QWidget* at = first; at && order.size() < 60;) {
        order << at->objectName();
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
        if (at == first) break;
    }
    // The 26 widgets of one full round; the Tab after messagePane returns to loadFileButton, which
    // ends the loop and is not listed twice.
    QCOMPARE(order, QStringList({"loadFileButton", "seriesList",         "partList",          "checkIdButton",
                                 "eraseButton",    "blankCheckButton",   "programButton",     "verifyButton",
                                 "autoButton",     "writeOptionsButton", "readOptionsButton", "wholeChipEraseButton",
                                 "flagSet0",       "flagSet1",           "flagSet2",          "flagSet3",
                                 "flagSet4",       "flagSet5",           "flagSet6",          "saveBufferButton",
                                 "saveZavButton",  "dumpTargetButton",   "offLineModeButton", "clearMessageButton",
                                 "hexView",        "messagePane"}));
}

// One process runs every test and row; the ScratchDirectory each test creates keeps their settings
// and files apart.
QTEST_MAIN(WindowGuardTest)
#include "window_guard_test.moc"
