#pragma once
// The printer that prints and page counts start from: the system's default one at high resolution, or a
// PDF file (which the print dialog asks for) where the system has no printer.
#include <memory>

class QPrinter;

namespace kord {

std::unique_ptr<QPrinter> MakeDefaultPrinter();

} // namespace kord
