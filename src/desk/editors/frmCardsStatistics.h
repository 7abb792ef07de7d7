#pragma once
// "Cards statistics": how many cards there are by holder kind, by flag and by status, counted in one
// walk of the cards when the dialog opens.
#include <QtWidgets/QDialog>

#include <cstdint>
#include <utility>
#include <vector>

class QLabel;

namespace kord {

struct TCardsStatistics {
    int32_t Employees = 0;
    int32_t Visitors = 0;
    int32_t Unused = 0;
    int32_t Vip = 0;
    int32_t Disalarm = 0;
    int32_t Security = 0;
    int32_t Disabled = 0;
    int32_t Blocked = 0;
    int32_t Lost = 0;
    int32_t Defective = 0;

    int32_t Total() const { return Employees + Visitors + Unused; }
    // One walk of Cards.
    static TCardsStatistics Count();
};

class TfrmCardsStatistics : public QDialog {
public:
    explicit TfrmCardsStatistics(QWidget* parent = nullptr);

    // The count shown beside the label, e.g. "Visitors cards"; empty for a label it does not have.
    QString GetCount(const QString& label) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Fill();

    // Each caption with the static text of its count.
    std::vector<std::pair<QString, QLabel*>> FRows;
};

// Shows the dialog modally.
void ShowCardsStatistics(QWidget* parent);

} // namespace kord
