// The update check's parts: the version file read from memory and judged against our version, the
// server's address, and the fetch with its bounds (size, time, redirects) against a real local server.
#include "app/support/update_check.h"

#include "app/support/ini_profile.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/support/http_test_server.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <optional>

using UpdateCheck::CheckResult;
using UpdateCheck::CVersionFetch;
using UpdateCheck::Fetch;
using UpdateCheck::Verdict;

// These declarations let QTest::addColumn and QFETCH carry the enums and the server answer through
// the data rows.
Q_DECLARE_METATYPE(UpdateCheck::Fetch)
Q_DECLARE_METATYPE(UpdateCheck::Verdict)
Q_DECLARE_METATYPE(HttpTestServer::Answer)

namespace {

// This is the version file's path on the server. It is appended to every server address and is the
// request path the test server records.
const QString kPath = QString::fromLatin1(UpdateCheck::kVersionFilePath);

// One finished report: how the fetch ended and the body it handed over.
struct Fetched {
    Fetch fetch;
    QByteArray text;
};

// Runs one fetch to its end; nothing when it never ends within `patience`.
std::optional<Fetched> runFetch(const QUrl& url, int timeoutMs, int patienceMs = 5000)
{
    // Constructing the fetch is enough to start it; no other call is made before waiting.
    CVersionFetch fetch(url, timeoutMs);
    std::optional<Fetched> result;
    // Every finished signal is counted, so that a fetch reporting twice can be caught.
    int reports = 0;
    QObject::connect(&fetch, &CVersionFetch::finished, [&](Fetch outcome, const QByteArray& text) {
        ++reports;
        result = Fetched{outcome, text};
    });
    QElapsedTimer clock;
    clock.start();
    while (!result && clock.elapsed() < patienceMs) QTest::qWait(10);
    // After the first report, the loop runs another 50 ms so that a duplicate report has time to
    // show up.
    QTest::qWait(50);  // a second report would come now
    if (reports > 1) qWarning("the fetch reported %d times", reports);
    // One report returns it. No report leaves result empty. Two or more reports also give nullopt,
    // which fails the caller's QVERIFY2.
    return reports == 1 ? result : std::nullopt;
}

}  // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

private slots:
    void judgesTheVersionFile_data();
    void judgesTheVersionFile();
    void versionFileAddress_data();
    void versionFileAddress();
    void serverComesFromSettings();
    void fetchKeepsToItsBounds_data();
    void fetchKeepsToItsBounds();
    void stalledServerTimesOutWhileEventsFlow();
    void destroyingAFetchAbortsIt();
};

void UpdateCheckTest::judgesTheVersionFile_data()
{
    QTest::addColumn<Fetch>("fetch");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("address");
    // The URL line shared by most rows; without it the expected address is "Fail".
    const QByteArray url = "URL=http://example.com/get\r\n";
    QTest::newRow("same") << Fetch::Fetched << "[Burnix]\r\nVersion=1.2.0.0\r\n" + url << Verdict::AlreadyLatest
                          << "1.2.0.0"
                          << "http://example.com/get";
    QTest::newRow("newer") << Fetch::Fetched << "[Burnix]\r\nVersion=1.3.0.0\r\n" + url << Verdict::NewVersion
                           << "1.3.0.0"
                           << "http://example.com/get";
    // An older server version still gives NewVersion: the verdict only asks whether the two
    // versions differ.
    QTest::newRow("older counts as different")
        << Fetch::Fetched << "[Burnix]\nVersion=1.1.0.0\n" + url << Verdict::NewVersion << "1.1.0.0"
        << "http://example.com/get";
    QTest::newRow("text, not number, comparison")
        << Fetch::Fetched << QByteArray("[Burnix]\nVersion=01.2.0.0\n") << Verdict::NewVersion << "01.2.0.0"
        << "Fail";
    // A UTF-8 byte-order mark, a lower-case section and key, and spaces around "=" are all still
    // accepted.
    QTest::newRow("names in any case, byte-order mark")
        << Fetch::Fetched << QByteArray("\xEF\xBB\xBF[burnix]\nversion = 1.2.0.0\nurl=http://example.com/get\n")
        << Verdict::AlreadyLatest << "1.2.0.0"
        << "http://example.com/get";
    // A field that is absent reads as "Fail". The verdict is an error here even though the address
    // was found.
    QTest::newRow("missing Version") << Fetch::Fetched << "[Burnix]\n" + url << Verdict::ServerInformationError
                                     << "Fail"
                                     << "http://example.com/get";
    QTest::newRow("Version in another section")
        << Fetch::Fetched << QByteArray("[Other]\nVersion=1.3.0.0\n") << Verdict::ServerInformationError << "Fail"
        << "Fail";
    // A missing URL leaves the version and the NewVersion verdict intact; only the address reads
    // "Fail".
    QTest::newRow("missing URL") << Fetch::Fetched << QByteArray("[Burnix]\nVersion=1.3.0.0\n") << Verdict::NewVersion
                                 << "1.3.0.0"
                                 << "Fail";
    // In this row and the next two, the version text is reported exactly as read, yet its form
    // makes the verdict ServerInformationError.
    QTest::newRow("three numbers") << Fetch::Fetched << "[Burnix]\nVersion=1.3.0\n" + url
                                   << Verdict::ServerInformationError << "1.3.0"
                                   << "http://example.com/get";
    QTest::newRow("words") << Fetch::Fetched << "[Burnix]\nVersion=v1.3.0.0 beta\n" + url
                           << Verdict::ServerInformationError << "v1.3.0.0 beta"
                           << "http://example.com/get";
    QTest::newRow("empty version") << Fetch::Fetched << "[Burnix]\nVersion=\n" + url << Verdict::ServerInformationError
                                   << ""
                                   << "http://example.com/get";
    QTest::newRow("a web page") << Fetch::Fetched << QByteArray("<html><body>Not here</body></html>")
                                << Verdict::ServerInformationError << "Fail"
                                << "Fail";
    // A body refused as too large counts as bad server information, while a failed fetch means no
    // connection. Both leave both fields "Fail".
    QTest::newRow("too large") << Fetch::TooLarge << QByteArray() << Verdict::ServerInformationError << "Fail"
                               << "Fail";
    QTest::newRow("no answer") << Fetch::Failed << QByteArray() << Verdict::CantConnect << "Fail"
                               << "Fail";
}

void UpdateCheckTest::judgesTheVersionFile()
{
    QFETCH(Fetch, fetch);
    QFETCH(QByteArray, file);
    QFETCH(Verdict, verdict);
    QFETCH(QString, version);
    QFETCH(QString, address);
    // judge works on the fetch outcome and body alone, with no network, so every row runs
    // synchronously.
    const CheckResult result = UpdateCheck::judge(fetch, file, QStringLiteral("1.2.0.0"));
    QCOMPARE(result.verdict, verdict);
    QCOMPARE(result.server.version, version);
    QCOMPARE(result.server.address, address);
}

void UpdateCheckTest::versionFileAddress_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("expected");
    // Only http or https with a host and no query yields an address. Spaces and one trailing slash
    // are dropped before kPath is appended; any other input gives an empty URL.
    QTest::newRow("host") << "http://updates.example.com"
                          << "http://updates.example.com" + kPath;
    QTest::newRow("port and slash") << "http://127.0.0.1:8080/"
                                    << "http://127.0.0.1:8080" + kPath;
    QTest::newRow("https below a path") << " https://example.com/mirror/ "
                                        << "https://example.com/mirror" + kPath;
    QTest::newRow("empty: no check") << ""
                                     << "";
    QTest::newRow("no scheme") << "updates.example.com"
                               << "";
    QTest::newRow("file") << "file:///tmp"
                          << "";
    QTest::newRow("ftp") << "ftp://example.com"
                         << "";
    QTest::newRow("no host") << "http:/upload"
                             << "";
    QTest::newRow("query") << "http://example.com/?a=1"
                           << "";
}

void UpdateCheckTest::versionFileAddress()
{
    QFETCH(QString, server);
    QFETCH(QString, expected);
    // An empty expectation is compared with the toString of the URL returned for rejected input.
    QCOMPARE(UpdateCheck::versionFileUrl(server).toString(), expected);
}

// The key, even when empty, wins over the build's default; the tests are built without one.
void UpdateCheckTest::serverComesFromSettings()
{
    // A fresh scratch folder has no settings file at all, so the address is empty.
    ScratchDirectory scratch;
    const IniProfile settings(scratch.file(kSettingFile));
    QCOMPARE(UpdateCheck::serverAddress(settings), QString());
    writeBytes(settings.path(), "[Setting]\r\nUpdateServer=http://127.0.0.1:9\r\n");
    QCOMPARE(UpdateCheck::serverAddress(settings), QStringLiteral("http://127.0.0.1:9"));
    // The key is present but empty: still an empty address, not the build's default.
    writeBytes(settings.path(), "[Setting]\r\nUpdateServer=\r\n");
    QCOMPARE(UpdateCheck::serverAddress(settings), QString());
}

void UpdateCheckTest::fetchKeepsToItsBounds_data()
{
    using Answer = HttpTestServer::Answer;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<Fetch>("fetch");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("requests");
    const QByteArray file = "[Burnix]\r\nVersion=1.3.0.0\r\n";
    // A body of exactly kMaxVersionFileBytes still passes. The 10 MB bodies must be refused both
    // when their size is announced and when it is not.
    const QByteArray bound(UpdateCheck::kMaxVersionFileBytes, ';');
    const QByteArray tenMegabytes(10 * 1024 * 1024, 'x');
    const QByteArray none;
    const QByteArray toMoved = "Location: /moved.ini\r\n";
    QTest::newRow("version file") << Answer{"200 OK", file, {}, false, true} << true << Fetch::Fetched << file
                                  << QStringList{kPath};
    QTest::newRow("ended by closing") << Answer{"200 OK", file, {}, false, false} << true << Fetch::Fetched << file
                                      << QStringList{kPath};
    QTest::newRow("exactly the bound") << Answer{"200 OK", bound, {}, false, false} << true << Fetch::Fetched << bound
                                       << QStringList{kPath};
    QTest::newRow("10 MB announced") << Answer{"200 OK", tenMegabytes, {}, false, true} << true << Fetch::TooLarge
                                     << none << QStringList{kPath};
    QTest::newRow("10 MB unannounced") << Answer{"200 OK", tenMegabytes, {}, false, false} << true << Fetch::TooLarge
                                       << none << QStringList{kPath};
    QTest::newRow("not found") << Answer{"404 Not Found", file, {}, false, true} << true << Fetch::Failed << none
                               << QStringList{kPath};
    QTest::newRow("server error") << Answer{"500 Internal Server Error", file, {}, false, true} << true << Fetch::Failed
                                  << none << QStringList{kPath};
    // The redirect stays on the same server. Both paths are requested, and the body "moved" is the
    // answer registered for /moved.ini.
    QTest::newRow("redirect on the server") << Answer{"302 Found", {}, toMoved, false, true} << true << Fetch::Fetched
                                            << QByteArray("moved") << QStringList{kPath, "/moved.ini"};
    // Redirects to file: or ftp: are not followed: the fetch fails after the first request.
    QTest::newRow("redirect to a file") << Answer{"302 Found", {}, "Location: file:///etc/hostname\r\n", false, true}
                                        << true << Fetch::Failed << none << QStringList{kPath};
    QTest::newRow("redirect to ftp")
        << Answer{"301 Moved Permanently", {}, "Location: ftp://127.0.0.1/v.ini\r\n", false, true} << true
        << Fetch::Failed << none << QStringList{kPath};
    // With kMaxRedirects = N, the server sees kPath and then /hop1 to /hopN. The redirect from
    // /hopN to /hop(N+1) is the one the fetch refuses.
    QStringList chain{kPath};
    for (int i = 1; i <= UpdateCheck::kMaxRedirects; ++i) chain << QStringLiteral("/hop%1").arg(i);
    QTest::newRow("too many redirects") << Answer{"302 Found", {}, "Location: /hop1\r\n", false, true} << true
                                        << Fetch::Failed << none << chain;
    // No server listens, so the fetch fails and nothing is recorded.
    QTest::newRow("no server") << Answer{} << false << Fetch::Failed << none << QStringList{};
}

void UpdateCheckTest::fetchKeepsToItsBounds()
{
    QFETCH(HttpTestServer::Answer, answer);
    QFETCH(bool, serverUp);
    QFETCH(Fetch, fetch);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, requests);
    HttpTestServer server;
    server.answer(kPath, answer);
    // This is the target of the "redirect on the server" row; it is registered for every row.
    server.answer(QStringLiteral("/moved.ini"), {"200 OK", "moved", {}, false, true});
    // A chain of redirects one longer than a fetch follows.
    for (int i = 1; i <= UpdateCheck::kMaxRedirects + 1; ++i)
        server.answer(QStringLiteral("/hop%1").arg(i),
                      {"302 Found", {}, QStringLiteral("Location: /hop%1\r\n").arg(i + 1).toLatin1(), false, true});
    // For the no-server row the URL points at a local port nothing listens on, so the connection
    // is refused.
    const QString base =
        serverUp ? server.base() : QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::closedPort());

    // The fetch's own 5000 ms time-out equals runFetch's default patience; these rows are expected
    // to end well before either.
    const auto result = runFetch(UpdateCheck::versionFileUrl(base), 5000);
    QVERIFY2(result, "the fetch reports exactly once");
    QCOMPARE(result->fetch, fetch);
    QCOMPARE(result->text, text);
    // Requests are compared in the order they arrived, so the redirect chains are checked hop by
    // hop.
    QCOMPARE(server.requests(), requests);
}

// A server that takes the request and never answers: the fetch gives up at its time-out and closes
// the connection, and the event loop runs all the while.
void UpdateCheckTest::stalledServerTimesOutWhileEventsFlow()
{
    HttpTestServer server;
    server.answer(kPath, {"200 OK", {}, {}, true, true});
    // The ticker fires every 20 ms on the same event loop. At least 10 ticks means events were
    // handled for at least about 200 ms while the fetch waited.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    // A 600 ms time-out is short enough to keep the test quick yet easy to tell apart from
    // runFetch's 5000 ms patience.
    const auto result = runFetch(UpdateCheck::versionFileUrl(server.base()), 600);
    const qint64 elapsed = clock.elapsed();
    QVERIFY(result);
    QCOMPARE(result->fetch, Fetch::Failed);
    QCOMPARE(server.requests().size(), 1);
    // The window 550 to 3000 ms allows for timer slack but rules out an early give-up and any wait
    // near the patience limit.
    QVERIFY2(elapsed >= 550 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    QVERIFY2(ticks >= 10, "the event loop kept running during the fetch");
    // The server notices the client's close asynchronously, so the check polls.
    QTRY_COMPARE(server.closedByClient(), 1);
}

void UpdateCheckTest::destroyingAFetchAbortsIt()
{
    HttpTestServer server;
    server.answer(kPath, {"200 OK", {}, {}, true, true});
    bool reported = false;
    {
        // A 10 s time-out, so the only thing that can end this fetch within the test is its
        // destruction.
        CVersionFetch fetch(UpdateCheck::versionFileUrl(server.base()), 10000);
        connect(&fetch, &CVersionFetch::finished, [&] { reported = true; });
        // Waits until the request has reached the server, so the destruction interrupts a live
        // request.
        QTRY_COMPARE(server.requests().size(), 1);
    }
    QTRY_COMPARE(server.closedByClient(), 1);
    // Being destroyed must not emit finished.
    QVERIFY(!reported);
}

QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
