/*
 * Chooses where a PDF goes and writes it there in two stages. The path is asked for first, with a
 * refusal shown to the user at once; the writing step shows nothing and hands its error text back
 * to the caller. The drawing itself is left to the callback, which gets a printer already aimed at
 * a temporary file.
 */
#include "ui/components/pdf_file.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryFile>
#include <QRegularExpression>
#include <filesystem>

#include "core/file_io.h"
#include "ui/components/prompts.h"

namespace medivane {

QString ask_pdf_path(QWidget* parent, const QString& title, const QString& name, const QString& what) {
    QString suggested = name;
    // Each run of other characters becomes one underscore: "Lab report (2)" gives "Lab_report_2_".
    suggested.replace(QRegularExpression("[^A-Za-z0-9_-]+"), "_");
    QString path = Prompts::get().save_file(parent, title, suggested + ".pdf", "PDF files (*.pdf)");
    if (path.isEmpty()) return "";
    if (!path.endsWith(".pdf", Qt::CaseInsensitive)) path += ".pdf";
    // Tested after the suffix is added, so the path checked is the one returned.
    if (is_database_file(path)) {
        Prompts::get().warning(parent, "Save Failed", "The " + what + " was not saved. " + QString(kDatabaseFileRefusal));
        return "";
    }
    return path;
}

QString write_private_pdf(const QString& path, const QString& doc_name,
                          const std::function<QString(QPrinter&)>& print) {
    const QFileInfo target(path);
    // The same folder keeps the rename below within one file system, where it can replace the
    // target in one step.
    QTemporaryFile partial(target.absoluteDir().filePath(".pdf-XXXXXX.part"));
    if (!partial.open()) return "The folder " + target.absolutePath() + " cannot be written.";
    partial.close();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(doc_name);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(partial.fileName());
    const QString error = print(printer);
    // Leaving early destroys the temporary file object, which deletes the partial output.
    if (!error.isEmpty()) return error;
    // The printer makes the file anew with the umask's mode.
    std::error_code ec;
    std::filesystem::permissions(partial.fileName().toStdString(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    // If the mode cannot be set, the rename is skipped and an existing target stays as it was.
    if (!ec) std::filesystem::rename(partial.fileName().toStdString(), target.absoluteFilePath().toStdString(), ec);
    if (ec) return "The file could not be written: " + QString::fromStdString(ec.message());
    partial.setAutoRemove(false);  // it is the saved file now
    return "";
}

}  // namespace medivane
