// The window's Load File reads every file of the code-file table exactly as burnix does, or refuses it
// with the same words and reason and leaves the buffer as it was.
#include "tests/app/shell/shell_test_support.h"
#include "tests/support/code_file_table.h"

#include <QtTest>

class CodeFileTableTest : public QObject {
    Q_OBJECT
private slots:
    void everyFileIsReadExactlyOrRefused();
};

// For each case, before.bin is reloaded first, so that a refused case can be told apart by the
// buffer still equal to before. The case bytes are written and the log length is noted, and only
// the lines that the case's load adds are checked.
void CodeFileTableTest::everyFileIsReadExactlyOrRefused()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    QVERIFY(window.ChooseSeries(QStringLiteral("TK60 Series")));
    QVERIFY(window.ChoosePart(QStringLiteral("TK60-A1")));
    // A zero byte in the middle means the comparison must keep both the length and the embedded
    // NUL.
    const QByteArray before("a\0c", 3);
    writeBytes(scratch.file(QStringLiteral("before.bin")), before);
    for (const code_file_table::Case& c : code_file_table::cases()) {
        const QString name = QString::fromStdString(c.name);
        window.LoadFile(scratch.file(QStringLiteral("before.bin")), CBurnix_APDlg::LoadArea{0, true});
        const QString path = scratch.file(name);
        writeBytes(path, QByteArray(reinterpret_cast<const char*>(c.content.data()), qsizetype(c.content.size())));
        const qsizetype logged = withoutTimes(window.log().text()).split(QStringLiteral("\r\n")).size();
        window.LoadFile(path, CBurnix_APDlg::LoadArea{0, true});
        // mid(logged - 1) starts at the split's last piece, which is where text appended after a
        // trailing line break begins.
        const QStringList lines = withoutTimes(window.log().text()).split(QStringLiteral("\r\n")).mid(logged - 1);
        // An empty words field means the case must load, so its first new line shows Pass.
        const QString outcome = c.words.empty() ? QStringLiteral("Pass") : QString::fromStdString(c.words);
        QVERIFY2(lines.value(0).contains(QStringLiteral("Load File =>%1").arg(outcome)),
                 qPrintable(name + ": " + lines.join(QLatin1Char('|'))));
        // On success the buffer must equal the case's image; on refusal the next line names the
        // reason and the buffer is still before.
        if (c.words.empty()) {
            QCOMPARE(window.codeBuffer(),
                     QByteArray(reinterpret_cast<const char*>(c.image.data()), qsizetype(c.image.size())));
        } else {
            QVERIFY2(lines.value(1).contains(QString::fromStdString(c.reason)),
                     qPrintable(name + ": " + lines.value(1)));
            QCOMPARE(window.codeBuffer(), before);
        }
    }
}

QTEST_MAIN(CodeFileTableTest)
#include "code_file_table_test.moc"
