#pragma once
// The picture of every model object in the program's lists and trees, chosen by its class and, for
// hardware, its live state. The numbers index one set of our own SVG pictures in the program's
// resources (":/images/<index>.svg").
#include <QtCore/QString>
#include <QtGui/QIcon>

#include <cstdint>
#include <vector>

namespace kord {

class TOBPersistent;
class TDevice;

// Pictures that no class gives but the trees use.
inline constexpr int32_t UnpluggedUnitsImageIndex = 4;
inline constexpr int32_t FolderImageIndex = 64;
inline constexpr int32_t SelectedFolderImageIndex = 15;
inline constexpr int32_t PersonnelFolderImageIndex = 17;
inline constexpr int32_t MaskedDoorImageIndex = 133;

// The picture of the class itself; -1 when the class has none of its own.
int32_t GetClassDefImageIndex(int32_t classId);
// The picture of the class or of its nearest ancestor that has one; -1 when none has.
int32_t GetClassImageIndex(int32_t classId);
// The picture of the object by its class and state; -1 for none.
int32_t GetObjectImageIndex(const TOBPersistent* object);
// Whether the object's picture is its class's alone (GetClassImageIndex), whatever its state: the same
// for every object of its C++ class, so that a window showing thousands may ask once per class.
bool IsClassImageOnly(const TOBPersistent* object);

// 0 disabled (or no device), 1 working, 2 not working (never polled, or disconnected).
int32_t GetDeviceImageState(const TDevice* device);
// The picture of a device of that type in that state (0 to 2).
int32_t GetDeviceStateImageIndex(int32_t typeCode, int32_t state);

// Every picture index the program can ask for, in ascending order.
std::vector<int32_t> AllImageIndexes();
// ":/images/<index>.svg"; empty for a negative index.
QString ImageResourcePath(int32_t index);
// The picture; a null icon for a negative index. One icon per index serves the whole program.
QIcon ImageIcon(int32_t index);

// The pictures of the commands that show no object: ":/images/command-<name>.svg".
QString CommandImageResourcePath(const QString& name);
QIcon CommandImageIcon(const QString& name);

} // namespace kord
