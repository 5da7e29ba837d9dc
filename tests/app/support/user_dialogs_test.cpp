// The user dialogs' file choosers: each opens in the folder of the file last chosen in one of them
// during this run of the program, the working directory before the first choice.
#include "app/support/user_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

class UserDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void fileDialogsOpenInTheFolderLastUsed();
};

void UserDialogsTest::fileDialogsOpenInTheFolderLastUsed()
{
    const QList<UserDialogs::FileFilter> filters = {{QStringLiteral("All Files (*.*)"), {QStringLiteral("*")}}};
    QTemporaryDir first;
    QTemporaryDir second;
    // The folder the next file dialog shows; it is then cancelled.
    const auto openedIn = [](const std::function<QString()>& run) {
        QString folder;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QLatin1String("fileDialog")) return;
            watch.stop();
            folder = dialog->directory().canonicalPath();
            dialog->reject();
        });
        watch.start();
        if (!run().isEmpty()) return QStringLiteral("(a file was chosen)");
        return folder;
    };
    const auto open = [&] { return UserDialogs::getOpenFileName(nullptr, QStringLiteral("Load File"), filters); };
    const auto save = [&] {
        return UserDialogs::getSaveFileName(nullptr, QStringLiteral("Save Buffer"), filters, QStringLiteral("bin"));
    };

    QCOMPARE(openedIn(open), QDir::current().canonicalPath());
    UserDialogs::setNextOpenFileName(first.filePath(QStringLiteral("app.hex")));
    QCOMPARE(open(), first.filePath(QStringLiteral("app.hex")));
    QCOMPARE(openedIn(save), QDir(first.path()).canonicalPath());
    QCOMPARE(openedIn(open), QDir(first.path()).canonicalPath());  // a cancelled dialog changes nothing
    UserDialogs::setNextSaveFileName(second.filePath(QStringLiteral("copy.bin")));
    save();
    QCOMPARE(openedIn(open), QDir(second.path()).canonicalPath());
}

QTEST_MAIN(UserDialogsTest)
#include "user_dialogs_test.moc"
