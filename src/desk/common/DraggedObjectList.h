#pragma once
// The model objects an operator drags out of a tree or a list, as the drag's data inside this process.
// The list shares the objects, it does not own them. Its format tells drop targets what they are
// offered; other programs get nothing they could act on.
#include <QtCore/QMimeData>

#include <vector>

namespace kord {

class TModelObject;

class TDraggedObjectList : public QMimeData {
public:
    static constexpr const char* MimeType = "application/x-kord-model-objects";

    explicit TDraggedObjectList(std::vector<TModelObject*> objects = {});

    const std::vector<TModelObject*>& GetObjects() const { return FObjects; }
    void SetObjects(std::vector<TModelObject*> objects);
    // Takes the objects of source.
    void Assign(const TDraggedObjectList& source);

    // The dragged objects of a drop's data; empty when it carries none of ours.
    static std::vector<TModelObject*> ObjectsOf(const QMimeData* data);

private:
    std::vector<TModelObject*> FObjects;
};

} // namespace kord
