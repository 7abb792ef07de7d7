#pragma once
// What the trees and the desktop storage need of the object view window: the window, the object it
// shows, the frame it shows it in and the panel that holds the frames. They depend on this, not on the
// window above them.
class QWidget;

namespace kord {

class TOBPersistent;
class TframeViewObject;

class IObjectViewSite {
public:
    virtual QWidget* GetWindow() = 0;
    // Shows the object in the frame of its class and makes it the main window's current object.
    virtual void ShowObject(TOBPersistent* object) = 0;
    // The frame that shows the object now; none.
    virtual TframeViewObject* GetCurrentFrame() const = 0;
    // The panel that holds the frames: the widths of its lists are kept with the window's layout.
    virtual QWidget* GetPropertiesPanel() const = 0;

protected:
    ~IObjectViewSite() = default;
};

// The object view window while it exists; none before it is made and after it is gone.
IObjectViewSite* ObjectViewSite();
// The window registers itself once made and takes itself back when it goes (none).
void SetObjectViewSite(IObjectViewSite* site);
// The same window as a widget; none without one.
QWidget* ObjectViewWidget();

} // namespace kord
