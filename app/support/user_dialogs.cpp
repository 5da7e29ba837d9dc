/*
 * Puts file choosers, message boxes and browser launches behind functions that first refuse any
 * call off the GUI thread, then look for preset answers, then check a silent flag, and only then
 * show a dialog. File-scope state records the last message, the number of questions, every opened
 * address and the folder of the last chosen file, where the next file dialog starts. Each preset
 * is used by a single call: a file name by the next chooser of its kind, and the answer list one
 * entry per question.
 */
#include "app/support/user_dialogs.h"

#include "app/support/update_check.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QThread>
#include <QTimer>

namespace {

// When set, the next chooser of that kind returns this value without showing a dialog; an empty
// string stands for a cancel.
std::optional<QString> nextOpenFileName;
std::optional<QString> nextSaveFileName;
QList<bool> nextAnswers;
QString lastMessageText;
int questionsAsked = 0;
bool messagesSilent = false;
QList<QUrl> addressesOpened;
QString lastFolder;  // of the file last chosen in a file dialog

// A chosen file's folder is where the next file dialog opens.
QString remembered(const QString& path)
{
    // An empty, cancelled path leaves the folder unchanged.
    if (!path.isEmpty()) lastFolder = QFileInfo(path).absolutePath();
    return path;
}

bool onGuiThread()
{
    // This is also false before any application object exists.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) return true;
    qWarning("Burnix: a dialog was requested off the GUI thread and refused");
    return false;
}

template <typename T>
std::optional<T> take(std::optional<T>& preset)
{
    // Moving the value out and resetting the preset means each preset answers one call only.
    std::optional<T> value = std::move(preset);
    preset.reset();
    return value;
}

// Runs a file dialog whose type list shows the descriptions exactly while filtering by the patterns:
// Qt would read "(*.hex; *.bin)" as the patterns "*.hex;" and "*.bin", so the dialog's file model
// is given the real patterns each time a type is chosen.
QString runFileDialog(QFileDialog& dialog, const QList<UserDialogs::FileFilter>& filters,
                      const QString& suggestedName = {})
{
    QStringList descriptions;
    for (const auto& filter : filters) descriptions << filter.description;
    dialog.setObjectName(QStringLiteral("fileDialog"));
    // The pattern override below works through the dialog's own child QFileSystemModel, found with
    // findChild.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!lastFolder.isEmpty()) dialog.setDirectory(lastFolder);
    dialog.setNameFilters(descriptions);
    auto* model = dialog.findChild<QFileSystemModel*>();
    // The description list and the filter list share indices: entry i of one names entry i of the
    // other. Both are copied into the lambda.
    const auto usePatterns = [&dialog, model, filters, descriptions] {
        const qsizetype index = descriptions.indexOf(dialog.selectedNameFilter());
        if (model && index >= 0) model->setNameFilters(filters[index].patterns);
    };
    // Queued, so the patterns are set after the dialog's own handling of the chosen type.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, usePatterns, Qt::QueuedConnection);
    // This runs once exec's event loop starts and covers the type selected at first.
    QTimer::singleShot(0, &dialog, usePatterns);
    if (!suggestedName.isEmpty()) dialog.selectFile(suggestedName);
    // A rejected dialog or an empty selection returns an empty string and leaves lastFolder
    // unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return remembered(dialog.selectedFiles().first());
}

}  // namespace

namespace UserDialogs {

QString getOpenFileName(QWidget* parent, const QString& caption, const QList<FileFilter>& filters)
{
    if (!onGuiThread()) return {};
    if (auto preset = take(nextOpenFileName)) return remembered(*preset);
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return runFileDialog(dialog, filters);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QList<FileFilter>& filters,
                        const QString& defaultSuffix, const QString& suggestedName)
{
    if (!onGuiThread()) return {};
    if (auto preset = take(nextSaveFileName)) return remembered(*preset);
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    return runFileDialog(dialog, filters, suggestedName);
}

void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    if (!onGuiThread()) return;
    // The text is recorded before the silent check, so a message that is never shown is still
    // readable through lastMessage.
    lastMessageText = text;
    if (messagesSilent) return;
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool askYesNo(QWidget* parent, const QString& title, const QString& question, const QString& yes, const QString& no)
{
    if (!onGuiThread()) return false;
    lastMessageText = question;
    ++questionsAsked;
    // A preset answer is taken before the silent check, so it wins over silence; the question is
    // still counted.
    if (!nextAnswers.isEmpty()) return nextAnswers.takeFirst();
    if (messagesSilent) return false;
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("questionBox"));
    if (!yes.isEmpty()) box.button(QMessageBox::Yes)->setText(yes);
    if (!no.isEmpty()) box.button(QMessageBox::No)->setText(no);
    // With No as the default button, Enter on an untouched box answers No.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool openWebAddress(const QUrl& address)
{
    // An address that is refused is not recorded.
    if (!onGuiThread() || !UpdateCheck::isWebAddress(address)) return false;  // never a file or a program
    addressesOpened.append(address);
    // In silent mode the address is recorded and reported as opened without starting a browser.
    if (messagesSilent) return true;
    return QDesktopServices::openUrl(address);
}

void setNextOpenFileName(const QString& path) { nextOpenFileName = path; }
void setNextSaveFileName(const QString& path) { nextSaveFileName = path; }
void setNextAnswers(const QList<bool>& answers) { nextAnswers = answers; }
// The question count, the last message and the opened addresses are kept.
void forgetPresets()
{
    nextOpenFileName.reset();
    nextSaveFileName.reset();
    nextAnswers.clear();
}
QString lastMessage() { return lastMessageText; }
int questionCount() { return questionsAsked; }
void setMessagesSilent(bool silent) { messagesSilent = silent; }
QList<QUrl> openedAddresses() { return addressesOpened; }

}  // namespace UserDialogs
