#pragma once
// The model objects an operator drags out of a tree or a list, as the drag's data inside this process.
// Another workstation may delete an object while the drag is under way, so the list keeps each object's
// storage and id and looks the objects up when asked: an object deleted meanwhile is left out. Its
// format tells drop targets what they are offered; other programs get nothing they could act on.
#include "core/database/base/ObjectId.h"

#include <QtCore/QMimeData>

#include <vector>

namespace kord {

class TModelObject;
class TOBStorage;

class TDraggedObjectList : public QMimeData {
public:
    static constexpr const char* MimeType = "application/x-kord-model-objects";

    explicit TDraggedObjectList(const std::vector<TModelObject*>& objects = {});

    // The dragged objects that still exist, in the order they were given.
    std::vector<TModelObject*> GetObjects() const;
    // Only stored objects travel: one that belongs to no storage cannot be found again on the drop.
    void SetObjects(const std::vector<TModelObject*>& objects);
    // Takes the objects of source.
    void Assign(const TDraggedObjectList& source);

    // The dragged objects of a drop's data that still exist; empty when it carries none of ours.
    static std::vector<TModelObject*> ObjectsOf(const QMimeData* data);

private:
    struct TDraggedObject {
        TOBStorage* Storage;
        TObjectId Id;
    };
    std::vector<TDraggedObject> FObjects;
};

} // namespace kord
