// The dialog base: controls created, named and placed from dialog units on the dialog or a pane of
// it, and every kind of caption rewritten by a change of language.
#include "app/support/template_dlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using burnix::Language;
using burnix::Text;

namespace {

// SampleDlg holds one control of each captioned kind: window title, group box, label, check box
// and push button. It also holds an edit whose text is set directly and has no caption, so a
// language switch must leave that text alone.
class SampleDlg : public CTemplateDlg {
public:
    SampleDlg() : CTemplateDlg(Language::English, nullptr)
    {
        AddCaption(this, Text::SelectInsertArea);
        // The frame, label and check are added to the pane, so their dialog-unit rectangles are
        // measured inside the pane, not inside the dialog.
        pane = AddControl<QWidget>(this, "pane", {0, 20, 100, 60});
        AddCaption(AddControl<QGroupBox>(pane, "frame", {2, 2, 90, 50}), Text::CodeBuffer);
        AddCaption(AddControl<QLabel>(pane, "label", {4, 10, 40, 8}), Text::PartNo);
        AddCaption(AddControl<QCheckBox>(pane, "check", {4, 22, 60, 10}), Text::ClearBuffer);
        AddCaption(AddControl<QPushButton>(this, "button", {10, 4, 50, 14}), Text::Run);
        // This edit gets no AddCaption, so its "7F" must come through both language switches
        // unchanged.
        AddControl<QLineEdit>(this, "edit", {60, 4, 30, 12})->setText(QStringLiteral("7F"));
    }
    using CTemplateDlg::SwitchLanguage;
    using CTemplateDlg::units;
    // Kept so the test can compare the parent of the controls placed inside the pane.
    QWidget* pane;
};

}  // namespace

class TemplateDlgTest : public QObject {
    Q_OBJECT

private slots:
    void placesControlsFromDialogUnits();
    void languageSwitchRewritesEveryCaption();
};

void TemplateDlgTest::placesControlsFromDialogUnits()
{
    SampleDlg dialog;
    // Units computed from the dialog's own font serve as the reference. The two QCOMPAREs tie the
    // dialog's units to that font, and every expected rectangle below is derived from it.
    const DialogUnits fromFont(dialog.font());
    QCOMPARE(dialog.units().averageCharWidth(), fromFont.averageCharWidth());
    QCOMPARE(dialog.units().charHeight(), fromFont.charHeight());
    const struct {
        const char* name;
        QWidget* parent;
        QRect place;
    } controls[] = {
        {"pane", &dialog, fromFont.rect(0, 20, 100, 60)},     {"frame", dialog.pane, fromFont.rect(2, 2, 90, 50)},
        {"check", dialog.pane, fromFont.rect(4, 22, 60, 10)}, {"button", &dialog, fromFont.rect(10, 4, 50, 14)},
        {"edit", &dialog, fromFont.rect(60, 4, 30, 12)},
    };
    for (const auto& control : controls) {
        auto* widget = dialog.findChild<QWidget*>(QString::fromLatin1(control.name));
        QVERIFY2(widget, control.name);
        // Controls added to the pane must end up as its children, not as children of the dialog.
        QCOMPARE(widget->parentWidget(), control.parent);
        QCOMPARE(widget->geometry(), control.place);
    }
}

void TemplateDlgTest::languageSwitchRewritesEveryCaption()
{
    SampleDlg dialog;
    // The captions are read in a fixed order: title, frame, label, check, button, edit. One list
    // compare then covers every kind at once.
    const auto captions = [&dialog] {
        return QStringList{dialog.windowTitle(),
                           dialog.findChild<QGroupBox*>(QStringLiteral("frame"))->title(),
                           dialog.findChild<QLabel*>(QStringLiteral("label"))->text(),
                           dialog.findChild<QCheckBox*>(QStringLiteral("check"))->text(),
                           dialog.findChild<QPushButton*>(QStringLiteral("button"))->text(),
                           dialog.findChild<QLineEdit*>(QStringLiteral("edit"))->text()};
    };
    const QStringList english{"Select Insert Area", "Code Buffer", "PartNo : ", "Clear Buffer", "Run", "7F"};
    QCOMPARE(captions(), english);

    dialog.SwitchLanguage(Language::Chinese);
    QCOMPARE(dialog.language(), Language::Chinese);
    QCOMPARE(captions(), QStringList({"选择插入区域", "代码缓冲区", "芯片型号 : ", "清除缓冲区", "执行", "7F"}));
    // TextOf follows the current language too, not only the captions already on screen.
    QCOMPARE(dialog.TextOf(Text::Auto), QStringLiteral("自动"));

    // Switching back gives the English texts again. Each caption is kept with its Text id and
    // rewritten from it on every switch.
    dialog.SwitchLanguage(Language::English);
    QCOMPARE(captions(), english);
}

QTEST_MAIN(TemplateDlgTest)
#include "template_dlg_test.moc"
