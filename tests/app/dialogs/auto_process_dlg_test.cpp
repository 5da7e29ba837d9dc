// The Auto dialog while its chain runs: a close or Escape is refused and told to the window, which
// says in its log why the dialog stays open; once the chain has ended the dialog closes as asked.
#include "app/dialogs/auto_process_dlg.h"

#include <QtTest>

class AutoProcessDlgTest : public QObject {
    Q_OBJECT

private slots:
    void aCloseDuringTheChainIsRefusedAndTold();
};

void AutoProcessDlgTest::aCloseDuringTheChainIsRefusedAndTold()
{
    uint8_t mask = 0x0F;
    int refused = 0;
    bool openDuringChain = false;
    CAutoProcessDlg* self = nullptr;
    CAutoProcessDlg dialog(mask, burnix::Language::English, [&] {
        self->close();   // the close box
        self->reject();  // Escape
        openDuringChain = self->isVisible();
    });
    self = &dialog;
    dialog.setRefusedClose([&] { ++refused; });
    dialog.show();
    QTest::mouseClick(dialog.findChild<QWidget*>(QStringLiteral("runButton")), Qt::LeftButton);
    QVERIFY(openDuringChain);
    QCOMPARE(refused, 2);
    QVERIFY(dialog.isVisible());

    dialog.reject();  // the chain is over: it closes, and nothing is refused
    QVERIFY(!dialog.isVisible());
    QCOMPARE(refused, 2);
}

QTEST_MAIN(AutoProcessDlgTest)
#include "auto_process_dlg_test.moc"
