// Burnix_AP's --help and --version: they print and end before any window, so they run where there
// is no display at all (a window would abort the program there).
#include <QProcess>
#include <QtTest>

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void printsAndEndsWithoutADisplay_data();
    void printsAndEndsWithoutADisplay();
};

void CommandLineTest::printsAndEndsWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");  // the whole output, or its first line followed by "..."

    const QString version = QStringLiteral("Burnix_AP 1.2.0.0\nBurnix_DLL 1.2.0.0\n");
    QTest::newRow("version") << QStringList{"--version"} << version;
    QTest::newRow("version before the writer is chosen") << QStringList{"--simulate", "--version"} << version;
    QTest::newRow("help") << QStringList{"--help"} << QStringLiteral("Usage: Burnix_AP [--simulate] [--engineer]\n...");
}

void CommandLineTest::printsAndEndsWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BURNIX_AP_PATH), arguments);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError(), QByteArray());

    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    if (expected.endsWith(QStringLiteral("..."))) {
        QVERIFY2(output.startsWith(expected.chopped(3)), qPrintable(output));
        // Every option the program takes is explained.
        for (const char* option : {"--simulate", "--engineer", "--help", "--version"}) QVERIFY2(output.contains(option), option);
    } else {
        QCOMPARE(output, expected);
    }
}

QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
