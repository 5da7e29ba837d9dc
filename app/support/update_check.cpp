#include "app/support/update_check.h"

#include "app/support/ini_profile.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <utility>

#ifndef BURNIX_UPDATE_SERVER
#define BURNIX_UPDATE_SERVER ""
#endif

namespace UpdateCheck {

QString serverAddress(const IniProfile& settings)
{
    if (const auto configured = settings.readString(kSettingSection, QStringLiteral("UpdateServer")))
        return *configured;
    return QStringLiteral(BURNIX_UPDATE_SERVER);
}

QUrl versionFileUrl(const QString& serverAddress)
{
    QUrl url(serverAddress.trimmed());
    if (!isWebAddress(url) || url.hasQuery() || url.hasFragment()) return {};
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QLatin1String(kVersionFilePath));
    return url;
}

bool isWebAddress(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !address.host().isEmpty();
}

bool isWebAddress(const QString& address) { return isWebAddress(QUrl(address)); }

bool isVersionText(const QString& text)
{
    static const QRegularExpression fourNumbers(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,10}\\.[0-9]{1,10}\\.[0-9]{1,10}\\.[0-9]{1,10}")));
    return fourNumbers.match(text).hasMatch();
}

ServerVersion readVersionFile(const QByteArray& text)
{
    const IniProfile file = IniProfile::fromText(text);
    const QString section = QStringLiteral("Burnix");
    return {file.readString(section, QStringLiteral("Version")).value_or(kMissing),
            file.readString(section, QStringLiteral("URL")).value_or(kMissing)};
}

CheckResult judge(Fetch fetch, const QByteArray& text, const QString& ownVersion)
{
    CheckResult result;
    if (fetch == Fetch::Failed) return result;
    if (fetch == Fetch::Fetched) result.server = readVersionFile(text);
    if (!isVersionText(result.server.version))
        result.verdict = Verdict::ServerInformationError;
    else
        result.verdict = result.server.version == ownVersion ? Verdict::AlreadyLatest : Verdict::NewVersion;
    return result;
}

QString newVersionMessage(const QString& serverVersion, burnix::Language language)
{
    return QStringLiteral("%1(v%2)\n %3")
        .arg(QString::fromUtf8(burnix::TextOf(burnix::Text::HaveNewVersion, language)), serverVersion,
             QString::fromUtf8(burnix::TextOf(burnix::Text::ClickDownloadToUpdate, language)));
}

CVersionFetch::CVersionFetch(const QUrl& url, int timeoutMs, QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_deadline(new QTimer(this))
{
    if (!isWebAddress(url)) {
        // Never handed to the network layer, which would read a file: address from the disk.
        QTimer::singleShot(0, this, [this] { emit finished(Fetch::Failed, {}); });
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(kMaxVersionFileBytes + 1);
    // The network layer follows redirects to http and https only and never from https down to http;
    // the check here keeps that rule whatever the layer's version does.
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& to) {
        if (!isWebAddress(to)) finish(Fetch::Failed);
    });
    // A length announced beyond the bound ends the fetch before the body comes.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxVersionFileBytes) finish(Fetch::TooLarge);
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &CVersionFetch::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &CVersionFetch::onFinished);
    m_deadline->setSingleShot(true);
    m_deadline->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    connect(m_deadline, &QTimer::timeout, this, [this] { finish(Fetch::Failed); });
    m_deadline->start(timeoutMs);
}

CVersionFetch::~CVersionFetch()
{
    if (!m_reply) return;
    m_reply->disconnect(this);
    m_reply->abort();
}

void CVersionFetch::onReadyRead()
{
    if (!m_reply) return;
    // Read no further than one byte past the bound: that byte is enough to know the answer is too large.
    m_text += m_reply->read(kMaxVersionFileBytes + 1 - m_text.size());
    if (m_text.size() > kMaxVersionFileBytes) finish(Fetch::TooLarge);
}

void CVersionFetch::onFinished()
{
    if (!m_reply) return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_reply->error() != QNetworkReply::NoError || status < 200 || status > 299) return finish(Fetch::Failed);
    onReadyRead();
    if (m_reply) finish(Fetch::Fetched);
}

// Ends the fetch once: the reply is let go (aborted if it still runs) before the result is told,
// so a receiver may delete this object (with deleteLater) from its slot.
void CVersionFetch::finish(Fetch fetch)
{
    if (!m_reply) return;
    m_deadline->stop();
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    emit finished(fetch, fetch == Fetch::Fetched ? m_text : QByteArray());
}

}  // namespace UpdateCheck
