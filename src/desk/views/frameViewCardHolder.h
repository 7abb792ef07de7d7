#pragma once
// The view frame of a cardholder (person, group, visitor, the trash): its additional fields and group,
// and in tabs below them its photo, cards, access rights and worktime rules, each tab only for an
// operator with the right to see it. A photo changed anywhere is drawn again at once.
#include "desk/views/frameViewObject.h"

#include <QtGui/QImage>

class QLabel;
class QTabWidget;

namespace kord {

class TframeViewAccessSet;
class TframeViewCardSet;
class TframeViewWorktimeRuleSet;

class TframeViewCardHolder : public TframeViewObjectWithFields {
public:
    explicit TframeViewCardHolder(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;
    void Refresh() override;
    // The photo as last drawn; a null image when none is shown.
    const QImage& GetPhoto() const { return FPhoto; }

    QSplitter* Splitter1 = nullptr;
    QTabWidget* pcAdditional = nullptr;
    QWidget* tsPhoto = nullptr;
    QWidget* tsCards = nullptr;
    QWidget* tsAccess = nullptr;
    QWidget* tsWorktime = nullptr;
    QLabel* imgPhoto = nullptr;
    TframeViewCardSet* frameViewCardSet1 = nullptr;
    TframeViewAccessSet* frameViewAccessSet1 = nullptr;
    TframeViewWorktimeRuleSet* frameViewWorktimeRuleSet1 = nullptr;

protected:
    void FillItems() override;
    void RegisterNotifier() override;
    void UnregisterNotifier() override;
    void HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowPhoto();

    QImage FPhoto;
};

} // namespace kord
