/*
 * Makes a high-resolution printer object and switches it to PDF output when the system has no
 * default printer.
 */
#include "desk/common/DefaultPrinter.h"

#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

namespace kord {

std::unique_ptr<QPrinter> MakeDefaultPrinter() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (QPrinterInfo::defaultPrinter().isNull()) printer->setOutputFormat(QPrinter::PdfFormat);
    return printer;
}

} // namespace kord
