#pragma once
// What the print command asks of the frame the object view shows: whether it has something to print
// now, and to print it on the main window's printer (already set up by the print dialog).
class QPrinter;

namespace kord {

class IPrintableFrame {
public:
    virtual bool CanPrint() const = 0;
    // Raises with the reason when printing fails.
    virtual void Print(QPrinter& printer) = 0;

protected:
    ~IPrintableFrame() = default;
};

} // namespace kord
