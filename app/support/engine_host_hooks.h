#pragma once
// The engine's host hooks for the desktop program. The engine asks its firmware-update questions,
// shows the update's error message and asks where to save a project on the thread of the engine
// call, which is a worker thread; these hooks carry each one over to the GUI thread, show it there
// as a modal message box or file dialog of the window (through UserDialogs, so tests can preset the
// answer) and hand the answer back.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

class CEngineHostHooks : public QObject {
    Q_OBJECT

public:
    // Registers the hooks with the engine; `window` owns the message boxes. Lives on the GUI thread.
    explicit CEngineHostHooks(QWidget* window);
    // Unregisters them (unless another instance has registered since).
    ~CEngineHostHooks() override;

    // What the engine's callbacks do, callable from any thread.
    bool AskYesNo(const QString& question);
    void ShowError(const QString& message);
    // The project save dialog, proposing the engine's name; empty when the operator cancels.
    QString ChooseSavePath(const QString& suggestedName);
    // The file the last save dialog chose, absolute and as the engine writes it (".zav" added to a
    // name without an extension); empty before any choice and after a cancel.
    QString lastSavePath() const { return m_lastSavePath; }

private:
    // Runs `work` on the GUI thread and waits for it; at once when already there.
    void onGuiThread(const std::function<void()>& work);
    QWidget* dialogParent() const;

    QPointer<QWidget> m_window;
    QString m_lastSavePath;
};
