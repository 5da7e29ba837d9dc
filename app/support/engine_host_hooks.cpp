#include "app/support/engine_host_hooks.h"

#include "app/support/user_dialogs.h"

#include <burnix/engine.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

// The engine's messages are English whatever the window's language.
const QString kTitle = QStringLiteral("Burnix");

std::atomic<CEngineHostHooks*> registered{nullptr};

int askYesNo(void* context, const char* question)
{
    return static_cast<CEngineHostHooks*>(context)->AskYesNo(QString::fromUtf8(question)) ? 1 : 0;
}

void showError(void* context, const char* message)
{
    static_cast<CEngineHostHooks*>(context)->ShowError(QString::fromUtf8(message));
}

int chooseSavePath(void* context, const char* suggestedName, char* path, uint32_t capacity)
{
    const QByteArray chosen =
        static_cast<CEngineHostHooks*>(context)->ChooseSavePath(QString::fromUtf8(suggestedName)).toUtf8();
    // A path that does not fit whole is no path: the save counts as cancelled.
    if (chosen.isEmpty() || static_cast<uint32_t>(chosen.size()) >= capacity) return 0;
    std::memcpy(path, chosen.constData(), static_cast<size_t>(chosen.size()) + 1);
    return 1;
}

// Projects, as the save dialog offers them; the description is shown as it stands.
const QList<UserDialogs::FileFilter> kProjectFilters = {
    {QStringLiteral("vantrox Project File (*.zav)"), {QStringLiteral("*.zav")}}};

// The busy cursor of a running command would hide that the program waits for the operator.
class ArrowCursorWhileAsking {
public:
    ArrowCursorWhileAsking() : m_busy(QApplication::overrideCursor() != nullptr)
    {
        if (m_busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowCursorWhileAsking()
    {
        if (m_busy) QApplication::restoreOverrideCursor();
    }

private:
    bool m_busy;
};

}  // namespace

CEngineHostHooks::CEngineHostHooks(QWidget* window) : QObject(nullptr), m_window(window)
{
    BurnixHostHooks hooks{};
    hooks.context = this;
    hooks.askYesNo = &askYesNo;
    hooks.showError = &showError;
    hooks.chooseSavePath = &chooseSavePath;
    SetHostHooks(&hooks);
    registered.store(this);
}

CEngineHostHooks::~CEngineHostHooks()
{
    CEngineHostHooks* self = this;
    if (registered.compare_exchange_strong(self, nullptr)) SetHostHooks(nullptr);
}

bool CEngineHostHooks::AskYesNo(const QString& question)
{
    bool yes = false;
    onGuiThread([&] {
        ArrowCursorWhileAsking arrow;
        yes = UserDialogs::askYesNo(dialogParent(), kTitle, question);
    });
    return yes;
}

void CEngineHostHooks::ShowError(const QString& message)
{
    onGuiThread([&] {
        ArrowCursorWhileAsking arrow;
        UserDialogs::showMessage(dialogParent(), QMessageBox::Critical, kTitle, message);
    });
}

QString CEngineHostHooks::ChooseSavePath(const QString& suggestedName)
{
    QString path;
    onGuiThread([&] {
        ArrowCursorWhileAsking arrow;
        // No caption of its own: the dialog names itself as a save dialog.
        path = UserDialogs::getSaveFileName(dialogParent(), QString(), kProjectFilters, QStringLiteral("zav"),
                                            suggestedName);
        m_lastSavePath.clear();
        if (path.isEmpty()) return;
        // The engine's own rule for the extension.
        const bool bare = !std::filesystem::path(QFile::encodeName(path).toStdString()).has_extension();
        m_lastSavePath = QFileInfo(path).absoluteFilePath() + (bare ? QStringLiteral(".zav") : QString());
    });
    return path;
}

void CEngineHostHooks::onGuiThread(const std::function<void()>& work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    // The GUI thread is never blocked on the worker while the worker runs (it waits in an event
    // loop), so the blocking hand-over cannot deadlock.
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

QWidget* CEngineHostHooks::dialogParent() const
{
    // Above the Auto dialog when it is open, else above the main window.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return m_window.data();
}
