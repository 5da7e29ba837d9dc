// The About dialog and the update check at start-up, against a real server on 127.0.0.1: what each
// answer of the server shows, what Download may open, the start-up switch in Setting.ini, and that
// neither the working directory nor the window's liveliness suffers from a check.
#include "app/dialogs/about_dlg.h"

#include "app/support/ini_profile.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/support/http_test_server.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <QtTest>

using burnix::Language;
using Answer = HttpTestServer::Answer;

// Each test works in a ScratchDirectory and writes Setting.ini through writeSettings, naming an
// HttpTestServer's base, a closed port or no server. It registers one Answer for kPath, then
// drives a CAboutDlg directly or a CBurnix_APDlg, whose start-up check uses the same settings.
// Results are read through the labelled children and through the process-wide UserDialogs
// counters, so every test takes a baseline first and compares only the difference. Fetches are
// asynchronous, so tests poll checking() or updateCheckRunning() with QTRY. The two declarations
// here let Answer and Language travel in QTest data columns.
Q_DECLARE_METATYPE(HttpTestServer::Answer)
Q_DECLARE_METATYPE(burnix::Language)

namespace {

// The one path the test server is told to answer; the dialog's request has to hit it for any row
// with server 0 to see a reply.
const QString kPath = QString::fromLatin1(UpdateCheck::kVersionFilePath);
// The URL placed in version files and later compared with what Download or the start-up question
// opened.
const QString kDownloadPage = QStringLiteral("http://example.com/burnix/download");
const QString kNewVersion = QStringLiteral("Have new version(v1.3.0.0)\n Please click Download to update");

// A null argument leaves its key out entirely, which is how the "missing Version" and "missing
// URL" rows are built; a non-null empty array would still write the key.
Answer versionFile(const QByteArray& version, const QByteArray& url)
{
    // Lines end in CRLF, matching the Setting.ini texts the tests write.
    QByteArray text = "[Burnix]\r\n";
    if (!version.isNull()) text += "Version=" + version + "\r\n";
    if (!url.isNull()) text += "URL=" + url + "\r\n";
    return {"200 OK", text, {}, false, true};
}

// Setting.ini naming the server (`server` null: no UpdateServer key) and the start-up switch.
void writeSettings(const QString& server, const QByteArray& updateTips = "1", const QByteArray& language = "0")
{
    // Language "1" gives the Chinese start-up question in startupCheck's "older, in Chinese" row,
    // and "0" the English one.
    QByteArray text = "[Setting]\r\nLanguage=" + language + "\r\n";
    // A null updateTips writes no key, giving the "UpdateTips missing" row.
    if (!updateTips.isNull()) text += "UpdateTips=" + updateTips + "\r\n";
    // A null server writes no key, while an empty non-null one writes "UpdateServer=" with no
    // value; withoutServerCheckIsOff expects the same outcome for both.
    if (!server.isNull()) text += "UpdateServer=" + server.toUtf8() + "\r\n";
    writeBytes(kSettingFile, text);
}

// A fetch aimed here reaches no HttpTestServer, so rows using it expect zero requests and the
// connect error.
QString closedServer() { return QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::closedPort()); }

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // The counter is declared after the widget it watches in each test, so it is destroyed first.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++count;
        // Returning false lets every paint still reach the widget; the filter only counts.
        return false;
    }
};

// Both helpers find children by object name, so renaming a widget in the dialog breaks these
// lookups.
QString message(CAboutDlg& dialog) { return child<QLabel>(dialog, "messageLabel")->text(); }
bool downloadEnabled(CAboutDlg& dialog) { return child<QPushButton>(dialog, "downloadButton")->isEnabled(); }

}  // namespace

class AboutDlgTest : public QObject {
    Q_OBJECT

private slots:
    void opensWithVersionAndNothingFound();
    void checkShowsTheServersAnswer_data();
    void checkShowsTheServersAnswer();
    void withoutServerCheckIsOff_data();
    void withoutServerCheckIsOff();
    void downloadOpensOnlyWebAddresses_data();
    void downloadOpensOnlyWebAddresses();
    void checkBoxWritesSettingAtOnce();
    void checkBoxNotKeptIsSaid();
    void stalledServerKeepsTheDialogLive();
    void startupCheck_data();
    void startupCheck();
    void startupCheckGivesUpSilently();
    void startupQuestionNeverHoldsUpWork_data();
    void startupQuestionNeverHoldsUpWork();
    void menuItemRunsTheDialog();
};

void AboutDlgTest::opensWithVersionAndNothingFound()
{
    ScratchDirectory scratch;
    writeSettings(closedServer());
    int updateTips = 0;
    // A stale address, so the test shows the constructor clears it before any check runs.
    QString address = QStringLiteral("http://left.over/from-before");
    CAboutDlg dialog(updateTips, address, Language::Chinese);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Update Burnix"));
    QCOMPARE(child<QLabel>(dialog, "versionLabel")->text(), QStringLiteral("Burnix v1.2.0.0"));
    QCOMPARE(child<QPushButton>(dialog, "checkButton")->text(), QStringLiteral("检测"));
    QCOMPARE(child<QPushButton>(dialog, "downloadButton")->text(), QStringLiteral("下载"));
    QCOMPARE(child<QCheckBox>(dialog, "updateTipsCheck")->text(), QStringLiteral("开启时提示更新"));
    QVERIFY(child<QCheckBox>(dialog, "updateTipsCheck")->isChecked());
    QCOMPARE(updateTips, 1);  // refreshed from Setting.ini
    // Opening the dialog empties whatever an earlier check left in the caller's address.
    QVERIFY(address.isEmpty());
    QVERIFY(!downloadEnabled(dialog));
    QVERIFY(message(dialog).isEmpty());
    QVERIFY(child<QLabel>(dialog, "iconLabel")->pixmap().width() > 0);
}

void AboutDlgTest::checkShowsTheServersAnswer_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("server");  // 0 the test server, 1 a closed port
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("address");
    const QByteArray page = kDownloadPage.toUtf8();
    QTest::newRow("same version") << versionFile("1.2.0.0", page) << 0 << Language::English
                                  << "Already the latest version !" << false << kDownloadPage;
    QTest::newRow("newer") << versionFile("1.3.0.0", page) << 0 << Language::English << kNewVersion << true
                           << kDownloadPage;
    QTest::newRow("newer, in Chinese") << versionFile("1.3.0.0", page) << 0 << Language::Chinese
                                       << "有新版本(v1.3.0.0)\n 请点击下载进行更新" << true << kDownloadPage;
    QTest::newRow("older counts as different")
        << versionFile("1.1.0.0", page) << 0 << Language::English
        << "Have new version(v1.1.0.0)\n Please click Download to update" << true << kDownloadPage;
    QTest::newRow("missing Version") << versionFile({}, page) << 0 << Language::English << "Server information error !"
                                     << false << kDownloadPage;
    // Without a URL the address becomes "Fail" while Download stays enabled; pressing it then
    // reports the error, as downloadOpensOnlyWebAddresses shows.
    QTest::newRow("missing URL") << versionFile("1.3.0.0", {}) << 0 << Language::English << kNewVersion << true
                                 << "Fail";
    // A file URL is passed through as found; the scheme is only judged when Download is pressed.
    QTest::newRow("file URL") << versionFile("1.3.0.0", "file:///etc/passwd") << 0 << Language::English << kNewVersion
                              << true << "file:///etc/passwd";
    // "1.3" has only two numbers, so the file is rejected and Download stays off.
    QTest::newRow("not four numbers") << versionFile("1.3", page) << 0 << Language::English
                                      << "Server information error !" << false << kDownloadPage;
    // 10 << 20 is 10485760 bytes of '['; the dialog reports a content error and sets the address
    // to "Fail".
    QTest::newRow("10 MB") << Answer{"200 OK", QByteArray(10 << 20, '['), {}, false, false} << 0 << Language::English
                           << "Server information error !" << false << "Fail";
    // An HTTP failure shows the connect message and leaves the address empty, unlike content
    // errors, which fill it in.
    QTest::newRow("not found") << Answer{"404 Not Found", "gone", {}, false, true} << 0 << Language::English
                               << "Can't connect server !" << false << "";
    QTest::newRow("no server") << Answer{} << 1 << Language::English << "Can't connect server !" << false << "";
    QTest::newRow("no server, in Chinese") << Answer{} << 1 << Language::Chinese << "无法连接伺服器 !" << false << "";
}

// Each answer as the dialog shows it; the version file never reaches the disk, and an operator's own
// tools_version.ini in the working directory stays as it was.
void AboutDlgTest::checkShowsTheServersAnswer()
{
    QFETCH(Answer, answer);
    QFETCH(int, server);
    QFETCH(Language, language);
    QFETCH(QString, shown);
    QFETCH(bool, download);
    QFETCH(QString, address);
    ScratchDirectory scratch;
    HttpTestServer http;
    http.answer(kPath, answer);
    writeSettings(server == 0 ? http.base() : closedServer(), "0");
    // A differing version file of the operator's; if the fetched file were written there, the
    // comparison after the check would fail.
    const QByteArray own = "[Burnix]\r\nVersion=0.0.0.1\r\nURL=http://mine\r\n";
    writeBytes(QStringLiteral("tools_version.ini"), own);
    // A listing that includes hidden files, taken before the check, so any temporary file left
    // behind shows up.
    const QStringList files = QDir::current().entryList(QDir::Files | QDir::Hidden);
    const QByteArray settings = readBytes(kSettingFile);

    int updateTips = 0;
    QString found;
    CAboutDlg dialog(updateTips, found, language);
    dialog.show();
    // OnCheck only starts the fetch, so the result is awaited by polling checking().
    dialog.OnCheck();
    QTRY_VERIFY(!dialog.checking());
    QCOMPARE(message(dialog), shown);
    QCOMPARE(downloadEnabled(dialog), download);
    QCOMPARE(found, address);
    // Check must be usable again after every outcome, failure included.
    QVERIFY(child<QPushButton>(dialog, "checkButton")->isEnabled());
    // With a closed port nothing reaches the test server, so no request is recorded.
    QCOMPARE(http.requests().size(), server == 0 ? 1 : 0);

    QCOMPARE(readBytes(QStringLiteral("tools_version.ini")), own);
    QCOMPARE(readBytes(kSettingFile), settings);
    QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden), files);
}

void AboutDlgTest::withoutServerCheckIsOff_data()
{
    QTest::addColumn<QString>("server");  // null: no UpdateServer key
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none named") << QString() << Language::English << "No update server is set";
    QTest::newRow("none named, in Chinese") << QString() << Language::Chinese << "未设置更新服务器";
    // An empty value counts as no server, the same as a missing key.
    QTest::newRow("switched off") << QString("") << Language::English << "No update server is set";
    // A server address with a non-http scheme is treated as none at all.
    QTest::newRow("not a web address") << QString("ftp://127.0.0.1") << Language::English << "No update server is set";
}

// With no server to ask, the dialog says so at once and Check cannot start a fetch.
void AboutDlgTest::withoutServerCheckIsOff()
{
    QFETCH(QString, server);
    QFETCH(Language, language);
    QFETCH(QString, shown);
    ScratchDirectory scratch;
    writeSettings(server, "0");
    int updateTips = 0;
    QString found;
    CAboutDlg dialog(updateTips, found, language);
    dialog.show();
    QCOMPARE(message(dialog), shown);
    // Check is disabled from the start, and even a direct OnCheck starts nothing, so checking() is
    // false without waiting.
    QVERIFY(!child<QPushButton>(dialog, "checkButton")->isEnabled());
    QVERIFY(!downloadEnabled(dialog));
    dialog.OnCheck();
    QVERIFY(!dialog.checking());
    QCOMPARE(message(dialog), shown);
}

void AboutDlgTest::downloadOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << kDownloadPage.toUtf8() << true;
    // An upper-case scheme with a query still counts as a web address.
    QTest::newRow("https") << QByteArray("HTTPS://example.com/get?v=1.3") << true;
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << false;
    QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << false;
    QTest::newRow("program path") << QByteArray("/usr/bin/xterm") << false;
    QTest::newRow("relative") << QByteArray("download/page.html") << false;
}

void AboutDlgTest::downloadOpensOnlyWebAddresses()
{
    QFETCH(QByteArray, url);
    QFETCH(bool, opened);
    ScratchDirectory scratch;
    HttpTestServer http;
    http.answer(kPath, versionFile("1.3.0.0", url));
    writeSettings(http.base());
    int updateTips = 0;
    QString address;
    CAboutDlg dialog(updateTips, address, Language::English);
    dialog.show();
    dialog.OnCheck();
    QTRY_VERIFY(!dialog.checking());
    QVERIFY(downloadEnabled(dialog));

    // The list of opened addresses is shared by the whole process, so only its growth is checked.
    const qsizetype before = UserDialogs::openedAddresses().size();
    QTest::mouseClick(child<QPushButton>(dialog, "downloadButton"), Qt::LeftButton);
    if (opened) {
        QCOMPARE(UserDialogs::openedAddresses().size(), before + 1);
        QCOMPARE(UserDialogs::openedAddresses().last(), QUrl(QString::fromUtf8(url)));
        QCOMPARE(message(dialog), kNewVersion);
    } else {
        QCOMPARE(UserDialogs::openedAddresses().size(), before);
        // A refused address is not opened; the message changes to the content error instead.
        QCOMPARE(message(dialog), QStringLiteral("Server information error !"));
    }
}

// Each click is in Setting.ini at once, beside the other settings, and in the main window's flag.
void AboutDlgTest::checkBoxWritesSettingAtOnce()
{
    ScratchDirectory scratch;
    writeBytes(kSettingFile, "[Setting]\r\nLanguage=1\r\nUpdateTips=1\r\n");
    int updateTips = 0;
    QString address;
    const IniProfile settings(kSettingFile);
    {
        CAboutDlg dialog(updateTips, address, Language::English);
        auto* box = child<QCheckBox>(dialog, "updateTipsCheck");
        QVERIFY(box->isChecked());
        box->click();
        QCOMPARE(updateTips, 0);
        // Compared byte for byte: the Language line, the key order and the CRLF endings all
        // survive the rewrite.
        QCOMPARE(readBytes(kSettingFile), QByteArray("[Setting]\r\nLanguage=1\r\nUpdateTips=0\r\n"));
        box->click();
        QCOMPARE(updateTips, 1);
        QCOMPARE(settings.readInt(kSettingSection, QStringLiteral("UpdateTips"), 7), 1);
        box->click();
    }  // closed without any other action
    // The third click stored 0 without any OK or close action.
    QCOMPARE(settings.readInt(kSettingSection, QStringLiteral("UpdateTips"), 7), 0);
    QCOMPARE(settings.readInt(kSettingSection, QStringLiteral("Language"), 7), 1);

    writeBytes(kSettingFile, "[Setting]\r\nUpdateTips=2\r\n");  // anything but 1 is off
    CAboutDlg dialog(updateTips, address, Language::English);
    QVERIFY(!child<QCheckBox>(dialog, "updateTipsCheck")->isChecked());
    // The caller's flag takes the stored value 2 as it stands, while the box shows unchecked.
    QCOMPARE(updateTips, 2);
}

// The operator's settings folder cannot be made (its parent is a file): the dialog says so, file
// and reason, for the main window's log.
void AboutDlgTest::checkBoxNotKeptIsSaid()
{
    ScratchDirectory scratch;
    // A plain file named "plain", so nothing can be created beneath it.
    writeBytes(scratch.file(QStringLiteral("plain")), "x");
    // The dialog's settings path follows XDG_CONFIG_HOME, as the path in the signal shows.
    qputenv("XDG_CONFIG_HOME", scratch.file(QStringLiteral("plain/config")).toLocal8Bit());
    int updateTips = 0;
    QString address;
    CAboutDlg dialog(updateTips, address, Language::English);
    QSignalSpy said(&dialog, &CAboutDlg::settingsNotWritten);
    child<QCheckBox>(dialog, "updateTipsCheck")->click();
    // The flag still changes in memory although the file could not be written.
    QCOMPARE(updateTips, 1);
    QCOMPARE(said.size(), 1);
    // The signal carries the file it tried to write first and the reason second.
    QCOMPARE(said[0][0].toString(), scratch.file(QStringLiteral("plain/config/burnix/Setting.ini")));
    QVERIFY(said[0][1].toString().startsWith(QStringLiteral("Cannot make folder")));
}

// A server that never answers: the dialog paints and takes clicks meanwhile, and gives up after its
// ten seconds.
void AboutDlgTest::stalledServerKeepsTheDialogLive()
{
    ScratchDirectory scratch;
    HttpTestServer http;
    // An answer the server never sends, so the fetch stays pending until the dialog's own time
    // limit.
    http.answer(kPath, {"200 OK", {}, {}, true, true});
    writeSettings(http.base());
    int updateTips = 0;
    QString address;
    CAboutDlg dialog(updateTips, address, Language::English);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    PaintCounter paints(&dialog);
    QElapsedTimer clock;
    clock.start();
    dialog.OnCheck();
    // Check is disabled while a fetch is pending, so a second one cannot start.
    QVERIFY(!child<QPushButton>(dialog, "checkButton")->isEnabled());
    // Waiting for the request ensures the stall is really in progress before the dialog is used.
    QTRY_COMPARE(http.requests().size(), 1);
    child<QCheckBox>(dialog, "updateTipsCheck")->click();  // the operator may still use the dialog
    // The setting is written at once even while the fetch is pending.
    QCOMPARE(IniProfile(kSettingFile).readInt(kSettingSection, QStringLiteral("UpdateTips"), 7), 0);
    dialog.update();
    // A paint arriving during the fetch shows the event loop keeps running.
    QTRY_VERIFY(paints.count > 0);
    QVERIFY(dialog.checking());

    // 15000 ms leaves a margin over the ten-second limit; 9500 ms below allows for timer slack.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.checking(), 15000);
    QVERIFY2(clock.elapsed() >= 9500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(message(dialog), QStringLiteral("Can't connect server !"));
    // Giving up also closes the connection from the dialog's side.
    QTRY_COMPARE(http.closedByClient(), 1);
}

void AboutDlgTest::startupCheck_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QByteArray>("updateTips");  // null: no key
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QString>("question");  // empty: none asked
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("opened");
    const QByteArray page = kDownloadPage.toUtf8();
    const QList<bool> yes{true};
    // A differing version asks once at start-up; answering Yes opens the download page.
    QTest::newRow("newer, Yes") << versionFile("1.3.0.0", page) << QByteArray("1") << QByteArray("0") << yes
                                << kNewVersion << 1 << true;
    QTest::newRow("newer, No") << versionFile("1.3.0.0", page) << QByteArray("1") << QByteArray("0")
                               << QList<bool>{false} << kNewVersion << 1 << false;
    QTest::newRow("older, in Chinese") << versionFile("1.1.0.0", page) << QByteArray("1") << QByteArray("1") << yes
                                       << "有新版本(v1.1.0.0)\n 请点击下载进行更新" << 1 << true;
    // The same version makes the request but asks nothing.
    QTest::newRow("same") << versionFile("1.2.0.0", page) << QByteArray("1") << QByteArray("0") << yes << "" << 1
                          << false;
    // Content errors are silent at start-up, while the dialog itself shows them as messages.
    QTest::newRow("missing Version") << versionFile({}, page) << QByteArray("1") << QByteArray("0") << yes << "" << 1
                                     << false;
    QTest::newRow("missing URL") << versionFile("1.3.0.0", {}) << QByteArray("1") << QByteArray("0") << yes << "" << 1
                                 << false;
    QTest::newRow("file URL") << versionFile("1.3.0.0", "file:///etc/passwd") << QByteArray("1") << QByteArray("0")
                              << yes << "" << 1 << false;
    // "v1.3" fails the four-number form because of its prefix and its count.
    QTest::newRow("not four numbers") << versionFile("v1.3", page) << QByteArray("1") << QByteArray("0") << yes << ""
                                      << 1 << false;
    QTest::newRow("10 MB") << Answer{"200 OK", QByteArray(10 << 20, '['), {}, false, true} << QByteArray("1")
                           << QByteArray("0") << yes << "" << 1 << false;
    // Any UpdateTips other than "1", or none, means no request is made at all.
    QTest::newRow("UpdateTips 0") << versionFile("1.3.0.0", page) << QByteArray("0") << QByteArray("0") << yes << ""
                                  << 0 << false;
    QTest::newRow("UpdateTips missing") << versionFile("1.3.0.0", page) << QByteArray() << QByteArray("0") << yes << ""
                                        << 0 << false;
    QTest::newRow("UpdateTips 2") << versionFile("1.3.0.0", page) << QByteArray("2") << QByteArray("0") << yes << ""
                                  << 0 << false;
}

void AboutDlgTest::startupCheck()
{
    QFETCH(Answer, answer);
    QFETCH(QByteArray, updateTips);
    QFETCH(QByteArray, language);
    QFETCH(QList<bool>, answers);
    QFETCH(QString, question);
    QFETCH(int, requests);
    QFETCH(bool, opened);
    ScratchDirectory scratch;
    HttpTestServer http;
    http.answer(kPath, answer);
    writeSettings(http.base(), updateTips, language);
    // Baselines taken before the window exists, because the window's own check may already change
    // these counters.
    const int questions = UserDialogs::questionCount();
    const qsizetype addresses = UserDialogs::openedAddresses().size();
    // Scripted replies, one per question asked; the list is cleared at the end so it does not
    // carry into later tests.
    UserDialogs::setNextAnswers(answers);

    // Constructing and showing the main window starts the check; no call is needed here.
    CBurnix_APDlg window;
    window.show();
    QTRY_VERIFY(!window.updateCheckRunning());
    // With no request expected, 300 ms gives a stray one time to arrive before the counts are
    // taken.
    QTest::qWait(requests ? 0 : 300);  // time for a request that should not come
    QCOMPARE(http.requests().size(), requests);
    // Connections must equal requests, so a disabled check does not even open a socket.
    QCOMPARE(http.connections(), requests);
    QCOMPARE(UserDialogs::questionCount(), questions + (question.isEmpty() ? 0 : 1));
    if (!question.isEmpty()) QCOMPARE(UserDialogs::lastMessage(), question);
    QCOMPARE(UserDialogs::openedAddresses().size(), addresses + (opened ? 1 : 0));
    if (opened) QCOMPARE(UserDialogs::openedAddresses().last(), QUrl(kDownloadPage));
    UserDialogs::setNextAnswers({});
}

// With a server that never answers, or none, start-up stays silent; the window paints meanwhile. An
// empty server address starts no check at all.
void AboutDlgTest::startupCheckGivesUpSilently()
{
    ScratchDirectory scratch;
    const int questions = UserDialogs::questionCount();
    {
        HttpTestServer http;
        http.answer(kPath, {"200 OK", {}, {}, true, true});
        writeSettings(http.base());
        QElapsedTimer clock;
        clock.start();
        CBurnix_APDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PaintCounter paints(&window);
        QTRY_COMPARE(http.requests().size(), 1);
        window.update();
        QTRY_VERIFY(paints.count > 0);
        QVERIFY(window.updateCheckRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!window.updateCheckRunning(), 6000);
        // The start-up check gives up in no less than 2.9 seconds and within the 6-second bound,
        // shorter than the dialog's ten.
        QVERIFY2(clock.elapsed() >= 2900, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE(http.closedByClient(), 1);
    }
    // First a closed port, then no server key at all.
    for (const QString& server : {closedServer(), QString()}) {
        writeSettings(server);
        CBurnix_APDlg window;
        // With no server the check is not running even right after construction, not just
        // eventually.
        if (server.isEmpty()) QVERIFY(!window.updateCheckRunning());
        QTRY_VERIFY(!window.updateCheckRunning());
    }
    // Neither the stall, the closed port nor the missing server asked the operator anything.
    QCOMPARE(UserDialogs::questionCount(), questions);
}

void AboutDlgTest::startupQuestionNeverHoldsUpWork_data()
{
    QTest::addColumn<bool>("command");  // the answer comes during a command, else while a dialog is open
    QTest::addColumn<bool>("asked");    // once the command or the dialog has ended
    QTest::newRow("during a command: dropped") << true << false;
    QTest::newRow("while a dialog is open: asked after it") << false << true;
}

// A late answer of the start-up check never puts its question in front of the operator's work: one
// that arrives once a command has started is dropped, one that arrives while a dialog is open waits
// for it to close.
void AboutDlgTest::startupQuestionNeverHoldsUpWork()
{
    QFETCH(bool, command);
    QFETCH(bool, asked);
    ScratchDirectory scratch;
    HttpTestServer http;
    Answer late = versionFile("1.3.0.0", kDownloadPage.toUtf8());
    // A 300 ms delay so the answer arrives after the command or dialog below is already open.
    late.delayMs = 300;
    http.answer(kPath, late);
    writeSettings(http.base());
    const int questions = UserDialogs::questionCount();
    // The scripted reply is No, so a question that is asked opens nothing.
    UserDialogs::setNextAnswers({false});

    CBurnix_APDlg window;
    window.show();
    // The check is already pending when the window is shown, so the answer can only land during
    // the modal below.
    QVERIFY(window.updateCheckRunning());
    int questionsMeanwhile = -1;
    bool runningMeanwhile = false;
    // Runs inside the modal's event loop: it waits for the check to end, allows 300 ms for a
    // question, records the counts, then closes the modal so the test can continue.
    const auto waitForTheAnswer = [&](QWidget& dialog) {
        QTRY_VERIFY(!window.updateCheckRunning());
        QTest::qWait(300);  // time for a question that should not come
        questionsMeanwhile = UserDialogs::questionCount();
        runningMeanwhile = window.commandRunning();
        dialog.close();
    };
    if (command) {
        QPointer<QTimer> watch = whenModal(QStringLiteral("insertIspDialog"), waitForTheAnswer);
        // OnInsertIspCode blocks in its own modal until waitForTheAnswer closes it.
        window.OnInsertIspCode();
        delete watch;
    } else {
        QDialog dialog(&window);
        dialog.setObjectName(QStringLiteral("operatorsDialog"));
        QPointer<QTimer> watch = whenModal(dialog.objectName(), waitForTheAnswer);
        dialog.exec();
        delete watch;
    }
    QCOMPARE(questionsMeanwhile, questions);
    // commandRunning is true only while the command is in progress, so it tells the two rows
    // apart.
    QCOMPARE(runningMeanwhile, command);
    QCOMPARE(http.requests().size(), 1);
    if (asked) {
        // Once the ordinary dialog has closed, the deferred question is asked with the English
        // new-version text.
        QTRY_COMPARE(UserDialogs::questionCount(), questions + 1);
        QCOMPARE(UserDialogs::lastMessage(), kNewVersion);
    } else {
        // Time for a dropped question to appear, had it been queued.
        QTest::qWait(600);
        QCOMPARE(UserDialogs::questionCount(), questions);
    }
    UserDialogs::setNextAnswers({});
}

// The menu's update item opens the dialog modally; opening it empties what start-up found.
void AboutDlgTest::menuItemRunsTheDialog()
{
    ScratchDirectory scratch;
    // UpdateTips=0 keeps a start-up check from opening its own question over the dialog.
    writeBytes(kSettingFile, "[Setting]\r\nUpdateTips=0\r\n");
    CBurnix_APDlg window;
    auto* update = child<QAction>(window, "updateAction");
    // With no Language key the menu shows the Chinese text.
    QCOMPARE(update->text(), QStringLiteral("更新 Burnix(&A)..."));
    QVERIFY(child<QMenuBar>(window, "menuBar")->actions().contains(update));
    child<QAction>(window, "chineseAction")->trigger();
    QString seen;
    // A zero-delay timer fires once the modal dialog's event loop runs, because trigger blocks
    // until the dialog closes; it records the dialog's name and Check text, then closes it.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        seen =
            modal ? modal->objectName() + QLatin1Char(' ') + child<QPushButton>(*modal, "checkButton")->text() : "none";
        if (modal) modal->close();
    });
    update->trigger();
    QCOMPARE(seen, QStringLiteral("aboutDialog 检测"));
}

QTEST_MAIN(AboutDlgTest)
#include "about_dlg_test.moc"
