/*
 * Shows the program's version, checks the update server's version file on request, and offers the
 * download page that a newer version names. The constructor reloads the main window's start-up
 * check switch from the settings and empties its download address. Each toggle of the check box
 * writes the switch back at once. OnCheck starts one CVersionFetch at a time, owned by the dialog;
 * onFetched releases it, judges the reply against engineVersion, then either shows a notice or
 * stores the address and enables Download, which OnDownload opens.
 */
#include "app/dialogs/about_dlg.h"

#include "app/support/ini_profile.h"
#include "app/support/settings_places.h"
#include "app/support/user_dialogs.h"
#include "app/support/versions.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

using burnix::Text;
using UpdateCheck::Verdict;

namespace {

// Key under kSettingSection for the start-up check switch; onUpdateTipsToggled writes it as "1" or
// "0".
const QString kUpdateTipsKey = QStringLiteral("UpdateTips");

}  // namespace

CAboutDlg::CAboutDlg(int& updateTips, QString& downloadAddress, burnix::Language language, QWidget* parent)
    : CTemplateDlg(language, parent), m_updateTips(updateTips), m_downloadAddress(downloadAddress)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("Update %1").arg(TextOf(Text::Burnix)));
    setFixedSize(units().size(200, 90));

    auto* icon = AddControl<QLabel>(this, "iconLabel", {10, 8, 21, 20});
    icon->setPixmap(QIcon(QStringLiteral(":/burnix/icon.png")).pixmap(icon->size()));
    AddControl<QLabel>(this, "versionLabel", {40, 14, 150, 8})
        ->setText(QStringLiteral("%1 v%2").arg(TextOf(Text::Burnix), engineVersion()));

    m_message = AddControl<QLabel>(this, "messageLabel", {10, 32, 180, 18});
    m_message->setTextFormat(Qt::PlainText);  // the server's texts are shown as they are
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_updateTipsBox =
        AddCaption(AddControl<QCheckBox>(this, "updateTipsCheck", {10, 54, 180, 10}), Text::ShowUpdateMessageWhenStart);
    m_checkButton = AddCaption(AddControl<QPushButton>(this, "checkButton", {40, 68, 50, 14}), Text::Check);
    m_downloadButton = AddCaption(AddControl<QPushButton>(this, "downloadButton", {110, 68, 50, 14}), Text::Download);
    for (QPushButton* button : {m_checkButton, m_downloadButton}) button->setAutoDefault(false);
    m_downloadButton->setEnabled(false);

    // The switch as Setting.ini has it now; the main window's copy follows.
    m_updateTips = SettingsPlaces::settings().readInt(kSettingSection, kUpdateTipsKey, 0);
    // Only a stored 1 checks the box. The toggled connection is made further down, so this
    // setChecked writes nothing back to the settings.
    m_updateTipsBox->setChecked(m_updateTips == 1);
    // Emptied so that Download can only open an address found by a check in this opening.
    m_downloadAddress.clear();

    // Without a server there is nothing to check: the dialog says so instead of failing to connect.
    if (UpdateCheck::versionFileUrl(UpdateCheck::serverAddress(SettingsPlaces::settings())).isEmpty()) {
        m_message->setText(language == burnix::Language::Chinese ? QStringLiteral("未设置更新服务器")
                                                                 : QStringLiteral("No update server is set"));
        // OnCheck also returns on an empty URL, so the button being off is not the only guard.
        m_checkButton->setEnabled(false);
    }

    connect(m_updateTipsBox, &QCheckBox::toggled, this, &CAboutDlg::onUpdateTipsToggled);
    connect(m_checkButton, &QPushButton::clicked, this, &CAboutDlg::OnCheck);
    connect(m_downloadButton, &QPushButton::clicked, this, &CAboutDlg::OnDownload);
}

void CAboutDlg::onUpdateTipsToggled(bool checked)
{
    m_updateTips = checked ? 1 : 0;
    const IniProfile settings = SettingsPlaces::settings();
    QString error;
    if (!settings.writeString(kSettingSection, kUpdateTipsKey, QString::number(m_updateTips), &error))
        emit settingsNotWritten(settings.path(), error);
}

void CAboutDlg::OnCheck()
{
    // While a fetch runs, m_fetch is non-null until onFetched, so a second click is ignored.
    if (m_fetch) return;
    const QUrl url = UpdateCheck::versionFileUrl(UpdateCheck::serverAddress(SettingsPlaces::settings()));
    if (url.isEmpty()) return;  // the dialog said so on opening
    m_message->clear();
    m_checkButton->setEnabled(false);
    // The dialog is the parent, so closing the dialog destroys a fetch that is still running.
    m_fetch = new UpdateCheck::CVersionFetch(url, UpdateCheck::kDialogTimeoutMs, this);
    connect(m_fetch, &UpdateCheck::CVersionFetch::finished, this, &CAboutDlg::onFetched);
}

void CAboutDlg::onFetched(UpdateCheck::Fetch fetch, const QByteArray& text)
{
    // deleteLater rather than delete, because this slot runs from inside the fetch's own finished
    // signal.
    m_fetch->deleteLater();
    m_fetch = nullptr;
    m_checkButton->setEnabled(true);

    const UpdateCheck::CheckResult result = UpdateCheck::judge(fetch, text, engineVersion());
    // Returns before the address is touched, so an address stored by an earlier check in this
    // opening stays usable.
    if (result.verdict == Verdict::CantConnect) return showNotice(Text::CantConnectServer);
    m_downloadAddress = result.server.address;
    switch (result.verdict) {
    // Already handled above; listed so the switch names every verdict.
    case Verdict::CantConnect: break;
    case Verdict::ServerInformationError: return showNotice(Text::ServerInformationError);
    case Verdict::AlreadyLatest: return showNotice(Text::AlreadyLatestVersion);
    case Verdict::NewVersion:
        m_message->setText(UpdateCheck::newVersionMessage(result.server.version, language()));
        m_downloadButton->setEnabled(true);
        break;
    }
}

void CAboutDlg::OnDownload()
{
    // A server reply without an address (kMissing) or with something that is not a web address
    // gets the same notice as a bad reply.
    if (m_downloadAddress == UpdateCheck::kMissing || !UpdateCheck::isWebAddress(m_downloadAddress))
        return showNotice(Text::ServerInformationError);
    // Without a browser to start, the address is shown instead, for the operator to copy.
    if (!UserDialogs::openWebAddress(QUrl(m_downloadAddress))) m_message->setText(m_downloadAddress);
}

// Shows the current language's text followed by " !".
void CAboutDlg::showNotice(Text text) { m_message->setText(QStringLiteral("%1 !").arg(TextOf(text))); }
