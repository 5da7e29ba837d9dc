/*
 * Writes a project's request form to a PDF from the command line, with no window. Run first checks
 * the arguments and copies --to, --from and --part-no into a JobRecord, returning 2 on any
 * problem. It then starts an offscreen QGuiApplication and loads the project's footer and buffer.
 * Next it checks that the project's part is in the catalogue and that the PDF path is not the
 * project itself. Only then does it write the form. Problems after argument parsing return 1.
 */
#include "app/shell/form_command.h"

#include "app/dialogs/request_form.h"
#include "app/support/record_fields.h"
#include "common/texts.h"

#include <burnix/engine.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace FormCommand {
namespace {

const char kUsage[] = "usage: Burnix_AP --form PROJECT.zav [--to T] [--from F] --part-no P --pdf FORM.pdf\n";

// Returning the status lets every error path end with a single return of fail(...). The usage line
// is printed only for argument errors, which use status 2.
int fail(int status, const QString& message)
{
    std::fprintf(stderr, "Burnix_AP: %s\n", message.toLocal8Bit().constData());
    if (status == 2) std::fputs(kUsage, stderr);
    return status;
}

// This must be called right after the failing engine call, because GetLastCallDetail describes the
// last call. Example: a text and a detail become "text (detail)".
QString resultText(uint16_t code)
{
    const QString text = QString::fromUtf8(burnix::resultText(code, burnix::Language::English));
    const QString detail = QString::fromUtf8(GetLastCallDetail());
    return detail.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, detail);
}

}  // namespace

bool Requested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--form") == 0) return true;
    return false;
}

int Run(int argc, char** argv)
{
    // Every option takes a value; --simulate is the window's and has no meaning here.
    QMap<QString, QString> values;
    const QStringList known = {"--form", "--to", "--from", "--part-no", "--pdf"};
    // Each known option takes the next argument as its value through ++i. For example, "--form
    // a.zav --pdf b.pdf" gives two entries. An unknown option, an option with no value or a
    // repeated option stops the run with status 2.
    for (int i = 1; i < argc; ++i) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (option == QLatin1String("--simulate")) continue;
        if (!known.contains(option)) return fail(2, QStringLiteral("unknown argument \"%1\"").arg(option));
        if (i + 1 >= argc) return fail(2, QStringLiteral("%1 needs a value").arg(option));
        if (values.contains(option)) return fail(2, QStringLiteral("%1 is given twice").arg(option));
        values.insert(option, QString::fromLocal8Bit(argv[++i]));
    }
    // An option given with an empty value counts as missing.
    for (const char* needed : {"--form", "--pdf"})
        if (values.value(QLatin1String(needed)).isEmpty()) return fail(2, QStringLiteral("%1 is missing").arg(needed));
    // The question dialog's rule: no form without the order's part number.
    if (values.value(QStringLiteral("--part-no")).isEmpty())
        return fail(2, QString::fromUtf8(burnix::TextOf(burnix::Text::PartNoIsEmpty, burnix::Language::English)));

    JobRecord record{};
    int16_t status = 0;
    record.statusWord = &status;
    const QString project = values.value(QStringLiteral("--form"));
    using Name = char[BURNIX_NAME_MAX];
    const std::pair<Name*, const char*> names[] = {
        {&record.formTo, "--to"}, {&record.formFrom, "--from"}, {&record.formPartNo, "--part-no"}};
    // An absent --to or --from gives an empty text. When setRecordText returns false, the message
    // names BURNIX_NAME_MAX - 1 bytes as the limit.
    for (const auto& [field, option] : names)
        if (!setRecordText(*field, values.value(QLatin1String(option))))
            return fail(2, QStringLiteral("%1 is longer than %2 bytes").arg(option).arg(BURNIX_NAME_MAX - 1));
    if (!setRecordText(record.zavPath, project)) return fail(2, QStringLiteral("the project's path is too long"));

    // No display is needed to draw a page.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this object is constructed.
    QGuiApplication application(argc, argv);

    // The whole project is read, so that a damaged file never gets a form.
    uint16_t code = LoadZAVFooter(&record);
    if (code != BURNIX_PASS) return fail(1, QStringLiteral("%1: %2").arg(project, resultText(code)));
    // The footer sets codeLength, so the buffer is sized from it. codeData points into the vector
    // only during LoadZAVBuffer.
    std::vector<uint8_t> image(record.codeLength);
    record.codeData = image.data();
    code = LoadZAVBuffer(&record);
    record.codeData = nullptr;
    if (code != BURNIX_PASS) return fail(1, QStringLiteral("%1: %2").arg(project, resultText(code)));

    BodyInfo* parts = nullptr;
    const int32_t count = GetBodyInfo(&parts);
    // This guards the index into parts that WriteFormPdf receives below.
    if (!parts || record.bodyIndex < 0 || record.bodyIndex >= count)
        return fail(1, QStringLiteral("%1: the project's part is not in the catalogue").arg(project));
    // The form names the project file without its folder, as after a save.
    setRecordText(record.zavPath, QFileInfo(project).fileName());

    // The form never takes the place of the project it describes, whatever name reaches it.
    const QString pdf = values.value(QStringLiteral("--pdf"));
    // The check comes before any write, so a refused path leaves the project file untouched.
    if (RequestForm::IsSameFile(pdf, project))
        return fail(
            1, QStringLiteral("%1: this is the project %2; the form is written to another file").arg(pdf, project));
    QString reason;
    if (!RequestForm::WriteFormPdf(pdf, record, parts[record.bodyIndex], &reason))
        return fail(1, QStringLiteral("%1: %2").arg(pdf, reason));
    return 0;
}

}  // namespace FormCommand
