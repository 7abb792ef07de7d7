#include "desk/common/DraggedObjectList.h"

#include <utility>

namespace kord {

TDraggedObjectList::TDraggedObjectList(std::vector<TModelObject*> objects) {
    SetObjects(std::move(objects));
}

void TDraggedObjectList::SetObjects(std::vector<TModelObject*> objects) {
    FObjects = std::move(objects);
    // The format only marks the data as ours: the objects themselves never leave the process.
    setData(QString::fromLatin1(MimeType), QByteArray::number(static_cast<qulonglong>(FObjects.size())));
}

void TDraggedObjectList::Assign(const TDraggedObjectList& source) {
    SetObjects(source.FObjects);
}

std::vector<TModelObject*> TDraggedObjectList::ObjectsOf(const QMimeData* data) {
    const auto* list = dynamic_cast<const TDraggedObjectList*>(data);
    return list ? list->FObjects : std::vector<TModelObject*>{};
}

} // namespace kord
