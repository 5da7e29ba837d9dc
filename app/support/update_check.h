#pragma once
// The check for a newer version of the tool set. The maker's server holds a small version file
// (section "Burnix": `Version`, the newest version as "a.b.c.d", and `URL`, the download page); the
// program fetches it into memory, never to disk, and compares its version text with the engine
// library's. The fetch is bounded in size and time and never blocks the event loop: the window keeps
// painting while it runs.
#include "common/texts.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class IniProfile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace UpdateCheck {

// Where the version file lies on the server, below the server's base address.
inline constexpr char kVersionFilePath[] = "/upload/media/8051/Tools/tools_version.ini";
// A version file is a few lines; an answer larger than this is not one and is cut off.
inline constexpr qint64 kMaxVersionFileBytes = 64 * 1024;
// How long a check may take: short at start-up, longer when the operator asked for it.
inline constexpr int kStartupTimeoutMs = 3000;
inline constexpr int kDialogTimeoutMs = 10000;
inline constexpr int kMaxRedirects = 5;
// What a missing key of the version file reads as.
inline const QString kMissing = QStringLiteral("Fail");

// The server's base address: `UpdateServer` of the settings (an empty value switches the check off),
// else the one the program was built with (empty unless the build named one).
QString serverAddress(const IniProfile& settings);
// The version file's address on the server; empty when the base is not an http or https address.
QUrl versionFileUrl(const QString& serverAddress);
// True for an absolute http or https address with a host: the only addresses the check fetches,
// follows or opens.
bool isWebAddress(const QUrl& address);
bool isWebAddress(const QString& address);
// True for a version text of four decimal numbers separated by dots.
bool isVersionText(const QString& text);

// What a version file says; a missing key reads as "Fail".
struct ServerVersion {
    QString version = kMissing;
    QString address = kMissing;
};
ServerVersion readVersionFile(const QByteArray& text);

enum class Fetch {
    Failed,    // no answer: no server, refused, time-out, an HTTP error, a redirect elsewhere than http(s)
    TooLarge,  // an answer, but larger than a version file can be
    Fetched,   // the version file's bytes
};

enum class Verdict { CantConnect, ServerInformationError, AlreadyLatest, NewVersion };

struct CheckResult {
    Verdict verdict = Verdict::CantConnect;
    ServerVersion server;  // as read (both "Fail" when nothing could be read)
};
// The outcome of a fetch against our own version text. Any difference counts as a new version, an
// older one too; a version text that is not four numbers is a server information error.
CheckResult judge(Fetch fetch, const QByteArray& text, const QString& ownVersion);

// "Have new version(v<version>)" and, on the next line, "Please click Download to update".
QString newVersionMessage(const QString& serverVersion, burnix::Language language);

// One fetch of the version file. It starts at once and reports `finished` exactly once, unless it is
// destroyed first, which aborts it.
class CVersionFetch : public QObject {
    Q_OBJECT

public:
    CVersionFetch(const QUrl& url, int timeoutMs, QObject* parent = nullptr);
    ~CVersionFetch() override;

signals:
    void finished(UpdateCheck::Fetch fetch, const QByteArray& text);

private:
    void onReadyRead();
    void onFinished();
    void finish(Fetch fetch);

    QNetworkAccessManager* m_network;
    QNetworkReply* m_reply = nullptr;
    QTimer* m_deadline;
    QByteArray m_text;
};

}  // namespace UpdateCheck
