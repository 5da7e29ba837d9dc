// Setting.ini as a profile: names without regard to case, integers from leading digits, the
// caller's default for anything missing, and writes that never damage the file.
#include "app/support/ini_profile.h"

#include "tests/app/shell/shell_test_support.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

class IniProfileTest : public QObject {
    Q_OBJECT

private slots:
    void readsIntegers_data();
    void readsIntegers();
    void writesKeepEverythingElse();
    void failedWriteLeavesTheFile();
};

void IniProfileTest::readsIntegers_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << QByteArray("[Setting]\r\nLanguage=1\r\n") << 1;
    QTest::newRow("names in any case") << QByteArray("[SETTING]\nlanguage = 1\n") << 1;
    QTest::newRow("leading digits") << QByteArray("[Setting]\nLanguage=12abc\n") << 12;
    QTest::newRow("no digits") << QByteArray("[Setting]\nLanguage=abc\n") << 0;
    QTest::newRow("negative") << QByteArray("[Setting]\nLanguage=-3\n") << -3;
    QTest::newRow("empty value") << QByteArray("[Setting]\nLanguage=\n") << 9;
    QTest::newRow("missing key") << QByteArray("[Setting]\nUpdateTips=1\n") << 9;
    QTest::newRow("key of another section") << QByteArray("[Other]\nLanguage=1\n[Setting]\n") << 9;
    QTest::newRow("commented out") << QByteArray("[Setting]\n;Language=1\n") << 9;
    QTest::newRow("first of two") << QByteArray("[Setting]\nLanguage=1\nLanguage=0\n") << 1;
    QTest::newRow("missing file") << QByteArray() << 9;
}

void IniProfileTest::readsIntegers()
{
    QFETCH(QByteArray, file);
    QFETCH(int, expected);
    ScratchDirectory scratch;
    const QString path = scratch.file(QStringLiteral("Setting.ini"));
    if (!file.isEmpty()) writeBytes(path, file);
    QCOMPARE(IniProfile(path).readInt(QStringLiteral("Setting"), QStringLiteral("Language"), 9), expected);
}

void IniProfileTest::writesKeepEverythingElse()
{
    ScratchDirectory scratch;
    const QString path = scratch.file(QStringLiteral("Setting.ini"));
    const IniProfile profile(path);
    QVERIFY(profile.writeString(QStringLiteral("Setting"), QStringLiteral("Language"), QStringLiteral("1")));
    QCOMPARE(readBytes(path), QByteArray("[Setting]\r\nLanguage=1\r\n"));

    writeBytes(path, "; line settings\r\n[setting]\r\nLANGUAGE=0\r\nUpdateTips=1\r\n\r\n[Engineer]\r\nSheets=2\r\n");
    QVERIFY(profile.writeString(QStringLiteral("Setting"), QStringLiteral("Language"), QStringLiteral("1")));
    QVERIFY(profile.writeString(QStringLiteral("Setting"), QStringLiteral("Extra"), QStringLiteral("x")));
    QVERIFY(profile.writeString(QStringLiteral("Update"), QStringLiteral("Url"), QStringLiteral("http://a")));
    QCOMPARE(readBytes(path), QByteArray("; line settings\r\n[setting]\r\nLanguage=1\r\nUpdateTips=1\r\nExtra=x\r\n\r\n"
                                         "[Engineer]\r\nSheets=2\r\n[Update]\r\nUrl=http://a\r\n"));
    QCOMPARE(profile.readInt(QStringLiteral("Setting"), QStringLiteral("UpdateTips"), 0), 1);
}

void IniProfileTest::failedWriteLeavesTheFile()
{
    ScratchDirectory scratch;
    const QString path = scratch.file(QStringLiteral("Setting.ini"));
    const QByteArray old = "[Setting]\r\nLanguage=0\r\n" + QByteArray(200, ';') + "\r\n";
    writeBytes(path, old);
    // A file-size limit below the new file's size makes the write fail half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written =
        IniProfile(path).writeString(QStringLiteral("Setting"), QStringLiteral("Language"), QStringLiteral("1"));
    setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(!written);
    QCOMPARE(readBytes(path), old);
    QCOMPARE(QDir(scratch.file(QString())).entryList(QDir::Files), QStringList{QStringLiteral("Setting.ini")});
}

QTEST_MAIN(IniProfileTest)
#include "ini_profile_test.moc"
