// Burnix_AP's --help, --version and --form: they print or write and end without any window, so they
// run where there is no display at all (a window would abort the program there).
#include <burnix/engine.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

namespace {

// Runs the program where there is no display.
void runWithoutDisplay(QProcess& program, const QStringList& arguments)
{
    // With both display variables removed and xcb forced, Qt has nothing to connect to, so any
    // attempt to open a window ends the run abnormally.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BURNIX_AP_PATH), arguments);
    // Waits up to 20 seconds; a crash shows up as an exit status other than NormalExit.
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // If the file cannot be opened, the result is an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saves a small project of the first part at `path` through the engine.
bool saveProject(const QString& path)
{
    // A lambda without captures can only reach statics, so the path is kept here for the
    // chooseSavePath hook.
    static QByteArray target;
    target = path.toUtf8();
    BurnixHostHooks hooks{};
    hooks.chooseSavePath = [](void*, const char*, char* chosen, uint32_t capacity) {
        // Copies at most capacity - 1 bytes of the path into the engine's buffer, and 1 tells the
        // engine a path was chosen.
        std::strncpy(chosen, target.constData(), capacity - 1);
        return 1;
    };
    SetHostHooks(&hooks);
    // 1024 bytes and the file name firmware.hex are what the form's text is searched for later.
    std::vector<uint8_t> image(1024, 0x5A);
    int16_t status = 0;
    JobRecord record{};
    record.statusWord = &status;
    record.codeData = image.data();
    record.codeLength = static_cast<uint32_t>(image.size());
    std::strcpy(record.codeFileName, "firmware.hex");
    const uint16_t code = SaveZAV(&record);
    // The hooks are cleared once SaveZAV returns, so the engine keeps none of them from this
    // helper.
    SetHostHooks(nullptr);
    return code == BURNIX_PASS;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void printsAndEndsWithoutADisplay_data();
    void printsAndEndsWithoutADisplay();
    void writesARequestFormWithoutADisplay_data();
    void writesARequestFormWithoutADisplay();
};

void CommandLineTest::printsAndEndsWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");  // the whole output, or its first line followed by "..."

    // Printed the same way even when --simulate comes first, as the next row checks.
    const QString version = QStringLiteral("Burnix_AP 1.2.0.0\nBurnix_DLL 1.2.0.0\n");
    QTest::newRow("version") << QStringList{"--version"} << version;
    QTest::newRow("version before the writer is chosen") << QStringList{"--simulate", "--version"} << version;
    QTest::newRow("help") << QStringList{"--help"}
                          << QStringLiteral("Usage: Burnix_AP [--simulate] [--engineer] [--config DIR]\n...");
}

void CommandLineTest::printsAndEndsWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QProcess program;
    runWithoutDisplay(program, arguments);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError(), QByteArray());

    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    // A trailing "..." fixes only the start of the output; the rest is checked through the options
    // it must mention.
    if (expected.endsWith(QStringLiteral("..."))) {
        QVERIFY2(output.startsWith(expected.chopped(3)), qPrintable(output));
        // Every option the program takes is explained.
        for (const char* option : {"--simulate", "--engineer", "--config", "--form", "--to", "--from", "--part-no",
                                   "--pdf", "--help", "--version"})
            QVERIFY2(output.contains(option), option);
    } else {
        QCOMPARE(output, expected);
    }
}

void CommandLineTest::writesARequestFormWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");  // PROJECT and FORM stand for the files
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");  // what standard error starts with

    QTest::newRow("written") << QStringList{"--form", "PROJECT",   "--to", "Alice", "--from",
                                            "Bob",    "--part-no", "PN-7", "--pdf", "FORM"}
                             << 0 << "";
    QTest::newRow("To and From left out")
        << QStringList{"--form", "PROJECT", "--part-no", "PN-7", "--pdf", "FORM"} << 0 << "";
    // An empty part number and a missing --pdf both exit with 2; a project that cannot be read
    // exits with 1.
    QTest::newRow("no part number") << QStringList{"--form", "PROJECT", "--part-no", "", "--pdf", "FORM"} << 2
                                    << "Burnix_AP: \"Part No\" is empty !";
    QTest::newRow("no PDF named") << QStringList{"--form", "PROJECT", "--part-no", "PN-7"} << 2
                                  << "Burnix_AP: --pdf is missing";
    QTest::newRow("no such project") << QStringList{"--form", "missing.zav", "--part-no", "PN-7", "--pdf", "FORM"} << 1
                                     << "Burnix_AP: missing.zav: Open file error";
    // Only the prefix is checked, because the reason that follows is not fixed here.
    QTest::newRow("not a project") << QStringList{"--form", "FORM.bad", "--part-no", "PN-7", "--pdf", "FORM"} << 1
                                   << "Burnix_AP: ";
    // The form never replaces the project, whichever name of it the PDF path is.
    const QString onProject = "Burnix_AP: %1: this is the project PROJECT";
    // Three spellings of the project as the PDF path: the same absolute path, a relative one
    // resolved against the current directory set below, and a symbolic link.
    QTest::newRow("PDF is the project") << QStringList{"--form", "PROJECT", "--part-no", "PN-7", "--pdf", "PROJECT"}
                                        << 1 << onProject.arg("PROJECT");
    QTest::newRow("PDF is the project, relative")
        << QStringList{"--form", "PROJECT", "--part-no", "PN-7", "--pdf", "./line3.zav"} << 1
        << onProject.arg("./line3.zav");
    QTest::newRow("PDF is a link to the project")
        << QStringList{"--form", "PROJECT", "--part-no", "PN-7", "--pdf", "LINK"} << 1 << onProject.arg("LINK");
}

void CommandLineTest::writesARequestFormWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // Each row gets a fresh directory holding a saved project, form.pdf.bad with text that is not
    // a project, and link.pdf pointing at the project.
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("line3.zav"));
    QVERIFY(saveProject(project));
    const QString form = dir.filePath(QStringLiteral("form.pdf"));
    QFile bad(form + QStringLiteral(".bad"));
    QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("not a project") > 0);
    bad.close();
    const QString link = dir.filePath(QStringLiteral("link.pdf"));
    QVERIFY(QFile::link(project, link));
    // Kept to check that the project is byte for byte unchanged after every row, refused or
    // written.
    const QByteArray projectBytes = readFile(project);
    // The error text gets the same substitutions as the arguments, so messages that name files
    // compare exactly.
    error.replace(QStringLiteral("PROJECT"), project).replace(QStringLiteral("LINK"), link);
    arguments.replaceInStrings(QStringLiteral("PROJECT"), project);
    arguments.replaceInStrings(QStringLiteral("FORM"), form);
    arguments.replaceInStrings(QStringLiteral("LINK"), link);

    QProcess program;
    // Makes ./line3.zav in the relative row name the project.
    QDir::setCurrent(dir.path());
    runWithoutDisplay(program, arguments);
    // Qt's own notes about the environment are not the program's.
    QString errors = QString::fromUtf8(program.readAllStandardError());
    // The multiline anchor drops each such line wherever it appears in the output.
    errors.remove(QRegularExpression(QStringLiteral("^QStandardPaths: [^\n]*\n"), QRegularExpression::MultilineOption));
    QCOMPARE(program.exitCode(), exitCode);
    QVERIFY2(error.isEmpty() ? errors.isEmpty() : errors.startsWith(error), qPrintable(errors));
    QCOMPARE(readFile(project), projectBytes);
    // The link must still be a link, not replaced by a regular file.
    QVERIFY(QFileInfo(link).isSymLink());
    QFile pdf(form);
    // The PDF exists exactly when the exit code is 0; on failure nothing is written.
    QCOMPARE(pdf.exists(), exitCode == 0);
    if (exitCode != 0) return;
    // %PDF- is the signature a PDF file starts with.
    QVERIFY(pdf.open(QIODevice::ReadOnly) && pdf.read(5) == "%PDF-");
    QProcess pdftotext;
    // -layout keeps the page layout, and "-" sends the text to standard output.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), form, QStringLiteral("-")});
    QVERIFY2(pdftotext.waitForFinished(20000) && pdftotext.exitCode() == 0, "pdftotext (poppler-utils) is needed");
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // The project file without its folder, and the heading as given.
    for (const QString& expected :
         {QStringLiteral("line3.zav"), QStringLiteral("firmware.hex"), QStringLiteral("1024"), QStringLiteral("PN-7")})
        QVERIFY2(text.contains(expected), qPrintable(expected + " missing in\n" + text));
    // Only the file name may appear, never the directory it is in.
    QVERIFY(!text.contains(dir.path()));
}

QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
