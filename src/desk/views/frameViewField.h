#pragma once
// The view frames of the additional fields: a field definition with its default value, a field group
// with its fields, and a list of fields.
#include "desk/views/frameViewSet.h"

namespace kord {

class TframeViewField : public TframeViewObjectListed {
public:
    explicit TframeViewField(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewFieldSet : public TframeViewSet {
public:
    explicit TframeViewFieldSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

class TframeViewFieldGroup : public TframeViewObjectListed {
public:
    explicit TframeViewFieldGroup(QWidget* parent = nullptr);
    void SetObject(TOBPersistent* object) override;

    QSplitter* Splitter1 = nullptr;
    TframeViewFieldSet* frameViewFieldSet1 = nullptr;
};

} // namespace kord
