#pragma once
// CAboutDlg: the program's version, the check for a newer one, and the switch for the check at
// start-up. "Check" fetches the server's version file while the dialog stays live; "Download" opens
// the download page a check in this opening found. The check box is written to Setting.ini at once.
// Without an update server in the settings or the build, the dialog says so and Check stays off.
// There is no OK button: the close box or Escape ends the dialog (and any check still running).
#include "app/support/template_dlg.h"
#include "app/support/update_check.h"

class QCheckBox;
class QLabel;
class QPushButton;

class CAboutDlg : public CTemplateDlg {
    Q_OBJECT

public:
    // `updateTips` and `downloadAddress` are the main window's and must outlive the dialog: the
    // first is refreshed from Setting.ini and follows the check box, the second is emptied now and
    // set by each check.
    CAboutDlg(int& updateTips, QString& downloadAddress, burnix::Language language, QWidget* parent = nullptr);

    bool checking() const { return m_fetch != nullptr; }

    void OnCheck();
    void OnDownload();

signals:
    // The check box could not be kept in the settings file: the file and why.
    void settingsNotWritten(const QString& file, const QString& reason);

private:
    void onUpdateTipsToggled(bool checked);
    void onFetched(UpdateCheck::Fetch fetch, const QByteArray& text);
    // "<text> !" in the message area.
    void showNotice(burnix::Text text);

    int& m_updateTips;
    QString& m_downloadAddress;
    QLabel* m_message;
    QCheckBox* m_updateTipsBox;
    QPushButton* m_checkButton;
    QPushButton* m_downloadButton;
    UpdateCheck::CVersionFetch* m_fetch = nullptr;
};
