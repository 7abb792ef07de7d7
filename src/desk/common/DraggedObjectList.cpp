#include "desk/common/DraggedObjectList.h"

#include "core/database/objects/OBStorage.h"
#include "core/model/ModelObject.h"

namespace kord {

TDraggedObjectList::TDraggedObjectList(const std::vector<TModelObject*>& objects) {
    SetObjects(objects);
}

void TDraggedObjectList::SetObjects(const std::vector<TModelObject*>& objects) {
    FObjects.clear();
    for (TModelObject* object : objects)
        if (object && object->GetStorage()) FObjects.push_back({object->GetStorage(), object->GetObjectId()});
    // The format only marks the data as ours: the objects themselves never leave the process.
    setData(QString::fromLatin1(MimeType), QByteArray::number(static_cast<qulonglong>(FObjects.size())));
}

void TDraggedObjectList::Assign(const TDraggedObjectList& source) {
    FObjects = source.FObjects;
    setData(QString::fromLatin1(MimeType), QByteArray::number(static_cast<qulonglong>(FObjects.size())));
}

std::vector<TModelObject*> TDraggedObjectList::GetObjects() const {
    std::vector<TModelObject*> objects;
    for (const TDraggedObject& dragged : FObjects) {
        // A deleted object may stay registered while something still holds it; it is gone all the same.
        auto* object = dynamic_cast<TModelObject*>(dragged.Storage->FindObject(dragged.Id));
        if (object && object->GetState() != osDestruction) objects.push_back(object);
    }
    return objects;
}

std::vector<TModelObject*> TDraggedObjectList::ObjectsOf(const QMimeData* data) {
    const auto* list = dynamic_cast<const TDraggedObjectList*>(data);
    return list ? list->GetObjects() : std::vector<TModelObject*>{};
}

} // namespace kord
