#pragma once
// The one door through which the program asks the operator with standard dialogs: file choosers
// and message boxes. A test presets the next answers here, and the dialog is then never shown.
#include <QMessageBox>
#include <QString>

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

// A file to open; empty when the operator cancels.
QString getOpenFileName(QWidget* parent, const QString& caption, const QList<FileFilter>& filters);
// A file to save; the default suffix is added to a name without one; empty when cancelled.
QString getSaveFileName(QWidget* parent, const QString& caption, const QList<FileFilter>& filters,
                        const QString& defaultSuffix);
// A message with the given icon and an OK button.
void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// Test seams: the next call answers with this instead of showing a dialog ("" = cancelled).
void setNextOpenFileName(const QString& path);
void setNextSaveFileName(const QString& path);
// The text of the last message shown (or answered), for tests.
QString lastMessage();
// Messages are answered at once without showing them (tests running offscreen).
void setMessagesSilent(bool silent);

}  // namespace UserDialogs
