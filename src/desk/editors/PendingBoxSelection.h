#pragma once
// A model-object box fills its list only once it is shown: an object an editor loads before that is
// selected when the list is there.
namespace kord {

class TCustomModelObjectBox;
class TModelObject;

class TPendingBoxSelection {
public:
    void Attach(TCustomModelObjectBox* box) { FBox = box; }

    // Selects the object's entry (none: no entry), now when the list is filled, else once it is;
    // announces no change.
    void Select(const TModelObject* object);
    // What was asked for before the list was filled; the form calls it once shown.
    void Settle();
    // The object selected, or to be selected once the list is filled.
    TModelObject* GetObject() const;

private:
    TCustomModelObjectBox* FBox = nullptr;
    const TModelObject* FPending = nullptr;
    bool FIsPending = false;
};

} // namespace kord
