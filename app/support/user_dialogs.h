#pragma once
// The one door through which the program asks the operator with standard dialogs: file choosers
// and message boxes, and through which it hands a web address to the system's browser. A test
// presets the next answers here, and the dialog is then never shown.
// Widgets live on the GUI thread only: a call from any other thread shows nothing and answers
// No / cancelled (the engine's questions reach the GUI thread through CEngineHostHooks).
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <QList>
#include <QStringList>

#include <optional>

class QWidget;

namespace UserDialogs {

// One entry of a file dialog's type list: the text the operator reads and the patterns it stands
// for (the text may write them differently, e.g. "(*.hex; *.bin)").
struct FileFilter {
    QString description;
    QStringList patterns;
};

// File dialogs open in the folder of the file last chosen in one of them (a preset answer counts as
// chosen), the working directory before the first choice; they are named "fileDialog".
// A file to open; empty when the operator cancels.
QString getOpenFileName(QWidget* parent, const QString& caption, const QList<FileFilter>& filters);
// A file to save; the default suffix is added to a name without one; empty when cancelled. The
// dialog proposes `suggestedName` when one is given.
QString getSaveFileName(QWidget* parent, const QString& caption, const QList<FileFilter>& filters,
                        const QString& defaultSuffix, const QString& suggestedName = {});
// A message with the given icon and an OK button.
void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
// A question with Yes and No buttons; true for Yes. The buttons read `yes` and `no` where given.
// The box is named "questionBox".
bool askYesNo(QWidget* parent, const QString& title, const QString& question, const QString& yes = {},
              const QString& no = {});

// Opens an http or https address in the system's browser; false for any other address (nothing is
// opened) and when the browser could not be started.
bool openWebAddress(const QUrl& address);

// Test seams: the next call answers with this instead of showing a dialog ("" = cancelled).
void setNextOpenFileName(const QString& path);
void setNextSaveFileName(const QString& path);
// The next questions are answered with these instead of being shown (first answer first).
void setNextAnswers(const QList<bool>& answers);
// Drops every preset answer not taken yet.
void forgetPresets();
// The text of the last message or question shown (or answered), for tests.
QString lastMessage();
// How many questions have been asked since the start, for tests.
int questionCount();
// Messages are answered at once without showing them (tests running offscreen); a question
// without a preset answer is then answered No, and a web address is recorded instead of opened.
void setMessagesSilent(bool silent);
// Every address handed to openWebAddress since the start, first first, for tests.
QList<QUrl> openedAddresses();

}  // namespace UserDialogs
