#pragma once
// The lists of cardholders and of visitors: one column per column of a cardholder row descriptor, the
// additional fields included, so an open list follows fields added or removed anywhere. A column dragged
// to nothing stops being read; widened again, its values are read without building the columns anew.
// Widths and the sort column are kept by caption when the columns are built again.
#include "desk/views/frameViewSet.h"

#include <vector>

namespace kord {

class TCardHolderDescriptor;
class TDataDescriptor;

class TframeViewCardHolderSet : public TframeViewSet {
public:
    explicit TframeViewCardHolderSet(QWidget* parent = nullptr);
    ~TframeViewCardHolderSet() override;

    void Refresh() override;
    // The row descriptor, made on first use.
    TCardHolderDescriptor* GetDescriptor();
    const std::vector<TDataDescriptor*>& GetColumnDescriptors() const { return FColumns; }

protected:
    virtual std::vector<TDataDescriptor*> GetDescriptorColumns();
    virtual TCardHolderDescriptor* CreateDescriptor();

    void FillListItem(TViewListItem& item, TModelObject* object) override;
    QString GetItemText(TModelObject* object, int32_t column) override;
    // Holders that are not visitors, and only those the operator may see.
    bool AcceptObject(TModelObject* object) override;
    void ColumnResized(int32_t column) override;
    void RegisterNotifier() override;
    void UnregisterNotifier() override;
    void HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender) override;

private:
    void RebuildColumns();
    void Bind(TModelObject* holder);

    TCardHolderDescriptor* FDescriptor = nullptr;
    std::vector<TDataDescriptor*> FColumns;
    bool FKeepColumns = false;
};

class TframeViewVisitorSet : public TframeViewCardHolderSet {
public:
    explicit TframeViewVisitorSet(QWidget* parent = nullptr);
    // The main window's card deactivation comes first: it takes the visitor the popup made current.
    QMenu* PopupMenu1Popup() override;

protected:
    // Without the room-owner column, which says nothing of a visitor.
    std::vector<TDataDescriptor*> GetDescriptorColumns() override;
    TCardHolderDescriptor* CreateDescriptor() override;
    bool AcceptObject(TModelObject* object) override;
};

} // namespace kord
