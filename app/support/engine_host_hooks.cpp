#include "app/support/engine_host_hooks.h"

#include "app/support/user_dialogs.h"

#include <burnix/engine.h>

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <atomic>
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
    // The window offers the engine no save dialog: a save counts as cancelled.
    hooks.chooseSavePath = nullptr;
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
