#pragma once
// The search panel under a tree: part of a name, the "Search Options >>" and "Reset" links, a hidden
// panel of options that each kind of tree fills with its own criteria, and Apply. The panel scrolls; the
// name, the links and Apply stay in view however small the pane.
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kord {

extern const char* const SSearchOptionsShow; // "Search Options >>"
extern const char* const SSearchOptionsHide; // "Search Options <<"

class TframeSearchFilter : public QWidget {
public:
    // Every criterion back to its first state, then Apply.
    virtual void lblResetClick() = 0;
    void lblSearchOptionsClick();
    void lblSearchOptionsInBoxClick();

    // What Apply does (the filtered tree writes the filter and rebuilds).
    std::function<void()> OnApply;

    QLineEdit* edObjectName = nullptr;
    QPushButton* btnApply = nullptr;
    QLabel *lblSearchOptions = nullptr, *lblSearchOptionsInBox = nullptr, *lblReset = nullptr,
           *lblReset2 = nullptr;
    QWidget* pnlSearchOptions = nullptr;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    // Makes the name, the links and the hidden options panel; the kind then adds its criteria to the
    // options' layout and calls AddApply.
    explicit TframeSearchFilter(QWidget* parent);
    QVBoxLayout* GetOptionsLayout() const { return FOptionsLayout; }
    // Apply below the options, and the links, the name's Enter and Apply at work.
    void AddApply();

private:
    QScrollArea* sbFilter = nullptr;
    QWidget* FBox = nullptr;
    QVBoxLayout* FLayout = nullptr;
    QVBoxLayout* FOptionsLayout = nullptr;
};

} // namespace kord
