#pragma once
// Writes a PDF that names a patient: printed beside its target and moved
// over it once complete, owner-only before it appears, so a failed write
// leaves neither a half file nor a damaged older one, and nobody else can
// read it.
#include <QString>
#include <functional>

class QPrinter;
class QWidget;

namespace medivane {

// Asks where to save a PDF, suggesting `name` made safe for a file name, and
// gives the path with ".pdf"; "" when the user cancelled or chose the
// database itself (`what` "receipt", "chart" names it in the refusal).
QString ask_pdf_path(QWidget* parent, const QString& title, const QString& name, const QString& what);

// print draws into the printer (set to PDF output on a file beside path)
// and gives "" or why it failed. Gives "" or why nothing was saved.
QString write_private_pdf(const QString& path, const QString& doc_name,
                          const std::function<QString(QPrinter&)>& print);

}  // namespace medivane
