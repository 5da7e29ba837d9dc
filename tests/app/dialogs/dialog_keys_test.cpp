// Enter in every dialog of the program presses the push button that has the keyboard, whichever it
// is: never the dialog's default in its place (Enter on Cancel must not start a download or insert a
// loader). Only with no push button focused does Enter press the default.
#include "app/dialogs/about_dlg.h"
#include "app/dialogs/auto_process_dlg.h"
#include "app/dialogs/customer_setting_dlg.h"
#include "app/dialogs/generate_form_dlg.h"
#include "app/dialogs/insert_isp_dlg.h"
#include "app/dialogs/off_line_mode_dlg.h"
#include "app/dialogs/select_area_dlg.h"
#include "app/dialogs/zav_view_dlg.h"
#include "app/engineer/engineer_dlg.h"
#include "app/engineer/engineer_layout.h"
#include "app/shell/message_log.h"
#include "app/shell/shell_test_support.h"
#include "app/support/ini_profile.h"

#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>

#include <utility>
#include <vector>

using burnix::Language;

namespace {

const BodyInfo& catalogueEntry(int index)
{
    BodyInfo* parts = nullptr;
    GetBodyInfo(&parts);
    return parts[index];
}

// What the dialogs work on, outliving each of them.
struct Workbench {
    Workbench()
    {
        record.bodyIndex = 0;
        std::fill(std::begin(record.customerString), std::end(record.customerString), 0xFF);
        std::fill(std::begin(record.serialString), std::end(record.serialString), 0xFF);
    }
    JobRecord record{};
    uint8_t autoSteps = 0;
    int updateTips = 0;
    QString downloadAddress;
    QPlainTextEdit pane;
    CMessageLog log{&pane};
};

using OpenDialog = std::function<QDialog*(Workbench&)>;

// A watch that closes any modal dialog a pressed button opens (a file chooser, the print dialog),
// so that a press never blocks the test.
class ModalCloser {
public:
    ModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};

// The focus widgets Tab walks through from the dialog's first one, once round.
QList<QWidget*> tabWalk(QDialog& dialog)
{
    QList<QWidget*> walk;
    for (QWidget* at = dialog.focusWidget(); at && !walk.contains(at) && walk.size() < 100;) {
        walk << at;
        QTest::keyClick(at, Qt::Key_Tab);
        at = dialog.focusWidget();
    }
    return walk;
}

QPointer<QDialog> showActive(const OpenDialog& open, Workbench& bench)
{
    QPointer<QDialog> dialog = open(bench);
    dialog->show();
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog)) return nullptr;
    return dialog;
}

}  // namespace

Q_DECLARE_METATYPE(OpenDialog)

class DialogKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void enterWithoutAFocusedButtonPressesTheDefault_data();
    void enterWithoutAFocusedButtonPressesTheDefault();

private:
    std::unique_ptr<ScratchDirectory> m_scratch;
};

void DialogKeysTest::initTestCase()
{
    m_scratch = std::make_unique<ScratchDirectory>();
    // A Check of the About dialog asks a port where nothing listens; every sheet of the engineer window.
    QVERIFY(writeBytes(kSettingFile, "[Setting]\r\nUpdateServer=http://127.0.0.1:9/\r\n"));
    QVERIFY(writeBytes(Engineer::kLayoutFile,
                       "[Main]\nSheetCount=4\n[Sheet0]\nName=Option\n[Sheet1]\nName=Trim\n"
                       "[Sheet2]\nName=OTP\n[Sheet3]\nName=RAM\n"));
}

void DialogKeysTest::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<OpenDialog>("open");
    const Language en = Language::English;
    QTest::newRow("Off-Line Mode") << OpenDialog([en](Workbench& b) -> QDialog* {
        BodyInfo* parts = nullptr;
        const int count = GetBodyInfo(&parts);
        return new COffLineModeDlg(b.record, parts, count, false, en, [](JobRecord&) { return uint16_t(105); });
    });
    QTest::newRow("Insert ISP-code, user-defined loader") << OpenDialog([en](Workbench& b) -> QDialog* {
        auto* dialog = new CInsertISPDlg(b.record, en);
        dialog->findChild<QRadioButton*>(QStringLiteral("userIspRadio"))->setChecked(true);  // Load File live
        return dialog;
    });
    QTest::newRow("Select Area") << OpenDialog([en](Workbench&) -> QDialog* { return new CSelectAreaDlg(0x8000, en); });
    QTest::newRow("Customer Setting") << OpenDialog(
        [en](Workbench& b) -> QDialog* { return new CCustomerSettingDlg(b.record.customerString, en); });
    QTest::newRow("Generate Form") << OpenDialog(
        [en](Workbench& b) -> QDialog* { return new CGenerateFormDlg(b.record, en); });
    QTest::newRow("ZAV View") << OpenDialog(
        [en](Workbench& b) -> QDialog* { return new CZAVViewDlg(b.record, catalogueEntry(0), en); });
    QTest::newRow("Auto") << OpenDialog(
        [en](Workbench& b) -> QDialog* { return new CAutoProcessDlg(b.autoSteps, en, [] {}); });
    QTest::newRow("About") << OpenDialog(
        [en](Workbench& b) -> QDialog* { return new CAboutDlg(b.updateTips, b.downloadAddress, en); });
    QTest::newRow("Engineer") << OpenDialog([](Workbench& b) -> QDialog* {
        return new CEngineerDlg({&b.log, [] { return Language::English; }}, nullptr);
    });
}

void DialogKeysTest::enterPressesTheFocusedButton()
{
    QFETCH(OpenDialog, open);
    ModalCloser closer;

    // Which push buttons Tab reaches: every one that can be pressed.
    QStringList reached;
    {
        Workbench bench;
        QPointer<QDialog> dialog = showActive(open, bench);
        QVERIFY(dialog);
        for (QWidget* at : tabWalk(*dialog))
            if (qobject_cast<QPushButton*>(at)) reached << at->objectName();
        QStringList live;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->isVisible() && button->isEnabled()) live << button->objectName();
        delete dialog;
        QVERIFY(!live.isEmpty());
        reached.sort();
        live.sort();
        QCOMPARE(reached, live);
    }

    // Each in turn, in a fresh dialog, tabbed to and pressed with Enter: it alone is clicked.
    for (const QString& name : std::as_const(reached)) {
        Workbench bench;
        QPointer<QDialog> dialog = showActive(open, bench);
        QVERIFY(dialog);
        // (By the button: the engineer window's pages each have buttons of the same names.)
        std::vector<std::pair<QPushButton*, std::unique_ptr<QSignalSpy>>> clicks;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            clicks.emplace_back(button, std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
        QWidget* at = dialog->focusWidget();
        for (int tabs = 0; at && at->objectName() != name && tabs < 100; ++tabs) {
            QTest::keyClick(at, Qt::Key_Tab);
            at = dialog->focusWidget();
        }
        QVERIFY(at);
        QCOMPARE(at->objectName(), name);
        UserDialogs::setNextOpenFileName(QString());  // a file chooser is cancelled
        UserDialogs::setNextSaveFileName(QString());
        QTest::keyClick(at, Qt::Key_Return);
        UserDialogs::forgetPresets();

        QList<QPushButton*> clicked;
        QStringList names;
        for (const auto& [button, spy] : clicks)
            for (qsizetype i = 0; i < spy->count(); ++i) {
                clicked << button;
                names << button->objectName();
            }
        QVERIFY2(clicked == QList<QPushButton*>{static_cast<QPushButton*>(at)},
                 qPrintable(name + QStringLiteral(" focused, clicked: ") + names.join(QStringLiteral(", "))));
        delete dialog;
    }
}

void DialogKeysTest::enterWithoutAFocusedButtonPressesTheDefault_data()
{
    QTest::addColumn<OpenDialog>("open");
    QTest::addColumn<QString>("focus");
    const Language en = Language::English;
    QTest::newRow("Off-Line Mode, counter box") << OpenDialog([en](Workbench& b) -> QDialog* {
        BodyInfo* parts = nullptr;
        const int count = GetBodyInfo(&parts);
        return new COffLineModeDlg(b.record, parts, count, false, en, [](JobRecord&) { return uint16_t(105); });
    }) << "maxCounterEdit";
    QTest::newRow("Insert ISP-code, a choice")
        << OpenDialog([en](Workbench& b) -> QDialog* { return new CInsertISPDlg(b.record, en); }) << "defaultIspRadio";
}

void DialogKeysTest::enterWithoutAFocusedButtonPressesTheDefault()
{
    QFETCH(OpenDialog, open);
    QFETCH(QString, focus);
    Workbench bench;
    QPointer<QDialog> dialog = showActive(open, bench);
    QVERIFY(dialog);
    QWidget* focused = dialog->findChild<QWidget*>(focus);
    QVERIFY(focused);
    focused->setFocus();
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
    QSignalSpy clicked(ok, &QPushButton::clicked);
    QTest::keyClick(focused, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    delete dialog;
}

QTEST_MAIN(DialogKeysTest)
#include "dialog_keys_test.moc"
