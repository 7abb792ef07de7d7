#pragma once
// What the desktop storage needs of an event window to keep it with the desktop and bring it back: its
// filter and columns, which a stored window leaves to its configuration, and its refill.
namespace kord {

class THardwareEventFilter;
class TTableDescriptor;

class IDesktopEventWindow {
public:
    virtual THardwareEventFilter* GetFilter() const = 0;
    virtual TTableDescriptor* GetTableDescriptor() const = 0;
    // The filter and columns belong to a stored configuration and outlive the window.
    virtual void SetStored(bool value) = 0;
    virtual void SetPhotoVerificationEnabled(bool value) = 0;
    virtual void SetVideoVerificationEnabled(bool value) = 0;
    // The shown widths into the columns' descriptor, in the caller's transaction when there is one.
    virtual void SaveColumnWidths() = 0;
    virtual void ReloadEvents() = 0;

protected:
    ~IDesktopEventWindow() = default;
};

} // namespace kord
