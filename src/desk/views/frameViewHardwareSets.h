#pragma once
// The set frames of the hardware elements, shown in the tabs of the controller and controller-group
// frames: one row per device, controller, reader, input, output, fuse or controller group with the
// values an installer checks at a glance.
#include "desk/views/frameViewSet.h"

namespace kord {

class TframeViewDeviceSet : public TframeViewSet {
public:
    explicit TframeViewDeviceSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

class TframeViewControllerSet : public TframeViewDeviceSet {
public:
    explicit TframeViewControllerSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

class TframeViewReaderSet : public TframeViewSet {
public:
    explicit TframeViewReaderSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
    // An elevator master shows only its first reader: the others belong to its levels.
    bool AcceptObject(TModelObject* object) override;
};

class TframeViewInputSet : public TframeViewSet {
public:
    explicit TframeViewInputSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

class TframeViewOutputSet : public TframeViewSet {
public:
    explicit TframeViewOutputSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

class TframeViewFuseSet : public TframeViewSet {
public:
    explicit TframeViewFuseSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

class TframeViewContollerGroupSet : public TframeViewSet {
public:
    explicit TframeViewContollerGroupSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

// Whether the reader's access point is shown: only a controller's reader that is not an elevator
// master's has one of its own.
bool ReaderShowsAccessPoint(const TModelObject& reader);

} // namespace kord
