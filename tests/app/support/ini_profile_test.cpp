// Setting.ini as a profile: names without regard to case, integers from leading digits, the
// caller's default for anything missing, writes that change one line's bytes and never damage the
// file, and the places the settings are found in.
#include "app/support/ini_profile.h"
#include "app/support/settings_places.h"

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
    void writesKeepOtherBytes_data();
    void writesKeepOtherBytes();
    void settingsFromEachPlace();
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
    // An empty value counts as missing and gives the default 9, while a non-empty value without
    // digits gives 0.
    QTest::newRow("empty value") << QByteArray("[Setting]\nLanguage=\n") << 9;
    QTest::newRow("missing key") << QByteArray("[Setting]\nUpdateTips=1\n") << 9;
    QTest::newRow("key of another section") << QByteArray("[Other]\nLanguage=1\n[Setting]\n") << 9;
    QTest::newRow("commented out") << QByteArray("[Setting]\n;Language=1\n") << 9;
    // Of two equal keys the first one is read.
    QTest::newRow("first of two") << QByteArray("[Setting]\nLanguage=1\nLanguage=0\n") << 1;
    QTest::newRow("missing file") << QByteArray() << 9;
}

void IniProfileTest::readsIntegers()
{
    QFETCH(QByteArray, file);
    QFETCH(int, expected);
    ScratchDirectory scratch;
    const QString path = scratch.file(QStringLiteral("Setting.ini"));
    // An empty row means no file is written at all, which the last row uses for the missing file.
    if (!file.isEmpty()) writeBytes(path, file);
    QCOMPARE(IniProfile(path).readInt(QStringLiteral("Setting"), QStringLiteral("Language"), 9), expected);
}

void IniProfileTest::writesKeepEverythingElse()
{
    ScratchDirectory scratch;
    const QString path = scratch.file(QStringLiteral("Setting.ini"));
    const IniProfile profile(path);
    // Writing to a missing file creates it with the section and the key, using "\r\n" line ends.
    QVERIFY(profile.writeString(QStringLiteral("Setting"), QStringLiteral("Language"), QStringLiteral("1")));
    QCOMPARE(readBytes(path), QByteArray("[Setting]\r\nLanguage=1\r\n"));

    // Here the section name differs in case and the key is upper case: the key line is rewritten
    // as "Language=1", Extra goes after the section's last key and before the blank line, and the
    // new [Update] section is appended at the end.
    writeBytes(path, "; line settings\r\n[setting]\r\nLANGUAGE=0\r\nUpdateTips=1\r\n\r\n[Engineer]\r\nSheets=2\r\n");
    QVERIFY(profile.writeString(QStringLiteral("Setting"), QStringLiteral("Language"), QStringLiteral("1")));
    QVERIFY(profile.writeString(QStringLiteral("Setting"), QStringLiteral("Extra"), QStringLiteral("x")));
    QVERIFY(profile.writeString(QStringLiteral("Update"), QStringLiteral("Url"), QStringLiteral("http://a")));
    QCOMPARE(readBytes(path), QByteArray("; line settings\r\n[setting]\r\nLanguage=1\r\nUpdateTips=1\r\nExtra=x\r\n\r\n"
                                         "[Engineer]\r\nSheets=2\r\n[Update]\r\nUrl=http://a\r\n"));
    // Reading back UpdateTips shows the keys around the rewritten one still parse.
    QCOMPARE(profile.readInt(QStringLiteral("Setting"), QStringLiteral("UpdateTips"), 0), 1);
}

void IniProfileTest::failedWriteLeavesTheFile()
{
    ScratchDirectory scratch;
    const QString path = scratch.file(QStringLiteral("Setting.ini"));
    // 9+2+10+2 bytes of settings plus 200 semicolons and "\r\n" make 225 bytes, well above the
    // 100-byte limit set below.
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
    // The limit is restored before any check, since a failing QVERIFY returns at once and would
    // leave it in place for the other tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(!written);
    QCOMPARE(readBytes(path), old);
    // Only Setting.ini remains in the folder, so the failed write left no second or partial file
    // behind.
    QCOMPARE(QDir(scratch.file(QString())).entryList(QDir::Files), QStringList{QStringLiteral("Setting.ini")});
}

void IniProfileTest::writesKeepOtherBytes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // A GBK path (\xB2\xE2\xCA\xD4 is "测试"), line ends of both kinds and a byte-order mark stay.
    QTest::newRow("key replaced")
        << QByteArray("[Setting]\r\nProductionLog=D:\\\xB2\xE2\xCA\xD4\\p.jsonl\nLanguage=0\r\n")
        << QByteArray("[Setting]\r\nProductionLog=D:\\\xB2\xE2\xCA\xD4\\p.jsonl\nLanguage=1\r\n");
    // The last line lacks its end, so a "\n" is added before the new key; the byte-order mark and
    // the value's bytes stay as they were.
    QTest::newRow("key added after a last line without its end")
        << QByteArray("\xEF\xBB\xBF[Setting]\nProductionLot=\xC5\xFA\xB4\xCE")
        << QByteArray("\xEF\xBB\xBF[Setting]\nProductionLot=\xC5\xFA\xB4\xCE\nLanguage=1\n");
    // Bytes that are not valid text in the other section pass through untouched, and the missing
    // section goes at the end.
    QTest::newRow("section added") << QByteArray("[Other]\nPath=\xFF\xFE\n")
                                   << QByteArray("[Other]\nPath=\xFF\xFE\n[Setting]\nLanguage=1\n");
}

void IniProfileTest::writesKeepOtherBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    ScratchDirectory scratch;
    const QString path = scratch.file(kSettingFile);
    writeBytes(path, before);
    QVERIFY(IniProfile(path).writeString(kSettingSection, QStringLiteral("Language"), QStringLiteral("1")));
    QCOMPARE(readBytes(path), after);
}

// Each place in turn: the start folder's file first, then the operator's, then the administrator's
// defaults in the order of XDG_CONFIG_DIRS; or, with --config, that folder alone. A relative
// ProductionLog is taken from the folder of the file that names it; writes go to one file only.
void IniProfileTest::settingsFromEachPlace()
{
    // One case per arrangement of files; an empty log means ProductionLog resolves to an empty
    // string.
    struct Case {
        const char* name;
        QList<QPair<const char*, const char*>> files;  // folder in the scratch directory, its Setting.ini
        bool chosen;                                   // started with --config chosen
        const char* lot;                               // [Setting] ProductionLot as read
        const char* log;                               // ProductionLog resolved, in the scratch directory
        const char* written;                           // the folder a write goes to
    };
    const char* kUser = "config/burnix";
    // With the defaults, etc is read before etc2; "../e.jsonl" in etc2/burnix resolves to
    // etc2/e.jsonl; the start folder's own file takes writes, while ProductionLog still comes from
    // the operator's file.
    const Case cases[] = {
        {"nothing anywhere", {}, false, "", "", kUser},
        {"the operator's file",
         {{kUser, "ProductionLot=user\nProductionLog=u.jsonl"}},
         false,
         "user",
         "config/burnix/u.jsonl",
         kUser},
        {"defaults fill what the operator's file lacks",
         {{kUser, "ProductionLog=u.jsonl"}, {"etc/burnix", "ProductionLot=etc"}, {"etc2/burnix", "ProductionLot=etc2"}},
         false,
         "etc",
         "config/burnix/u.jsonl",
         kUser},
        {"the second defaults folder",
         {{"etc2/burnix", "ProductionLot=etc2\nProductionLog=../e.jsonl"}},
         false,
         "etc2",
         "etc2/e.jsonl",
         kUser},
        {"the start folder's file wins",
         {{".", "ProductionLot=start"}, {kUser, "ProductionLot=user\nProductionLog=u.jsonl"}},
         false,
         "start",
         "config/burnix/u.jsonl",
         "."},
        {"--config alone",
         {{"chosen", "ProductionLot=chosen"},
          {".", "ProductionLog=s.jsonl"},
          {kUser, "ProductionLog=u.jsonl"},
          {"etc/burnix", "ProductionLog=e.jsonl"}},
         true,
         "chosen",
         "",
         "chosen"},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        // Set anew for each case, with etc before etc2, which gives the defaults their order.
        qputenv("XDG_CONFIG_DIRS", (scratch.file("etc") + ':' + scratch.file("etc2")).toLocal8Bit());
        for (const auto& [folder, text] : c.files) {
            QVERIFY(QDir().mkpath(scratch.file(folder)));
            QVERIFY(writeBytes(scratch.file(QString::fromLatin1(folder) + "/Setting.ini"),
                               QByteArray("[Setting]\n") + text + '\n'));
        }
        // An empty folder means no --config; the reset after the checks keeps a chosen folder from
        // reaching the next case.
        SettingsPlaces::useFolder(c.chosen ? scratch.file("chosen") : QString());
        const IniProfile settings = SettingsPlaces::settings();
        // The canonical path makes the expected paths match resolved ones even when the scratch
        // directory is reached through a link.
        const QString root = QDir(scratch.file(QString())).canonicalPath() + '/';
        QVERIFY2(settings.readString(kSettingSection, "ProductionLot").value_or("") == c.lot, c.name);
        const QString log = SettingsPlaces::resolvedPath(settings, kSettingSection, "ProductionLog");
        QVERIFY2(log == (*c.log ? root + c.log : QString()), qPrintable(c.name + (": " + log)));

        // cleanPath folds the "/./" of the start-folder case, so the comparison below works for
        // every case.
        const QString target = QDir::cleanPath(root + c.written + "/Setting.ini");
        QVERIFY2(settings.writeString(kSettingSection, "Language", "1"), c.name);
        QVERIFY2(QDir::cleanPath(QFileInfo(settings.path()).absoluteFilePath()) == target, qPrintable(settings.path()));
        // Reading the target file directly shows the write landed there and not in another place.
        QVERIFY2(IniProfile(target).readInt(kSettingSection, "Language", 0) == 1, c.name);
        SettingsPlaces::useFolder(QString());
    }
}

QTEST_MAIN(IniProfileTest)
#include "ini_profile_test.moc"
