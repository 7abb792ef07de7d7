/*
 * Builds the panel in two steps that a derived frame must run in order. The constructor makes the
 * widgets with the options hidden, the derived class fills the options' layout, and AddApply adds
 * the button and connects every signal, so no link or key reacts before that call. The two option
 * links then swap lblSearchOptions with pnlSearchOptions, and Reset and Apply go out through
 * lblResetClick and OnApply.
 */
#include "desk/filters/frameSearchFilter.h"

#include "desk/common/GUIUtilities.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SSearchOptionsShow = "Search Options >>";
const char* const SSearchOptionsHide = "Search Options <<";

namespace {

QLabel* SearchFilterLink(const QString& caption, const char* name, QWidget* parent) {
    // QLabel reports a click only for an anchor, hence the dummy href. Escaping keeps the arrows
    // of "Search Options >>" from being read as markup.
    auto* label = new QLabel("<a href=\"#\">" + caption.toHtmlEscaped() + "</a>", parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    return label;
}

} // namespace

TframeSearchFilter::TframeSearchFilter(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    sbFilter = new QScrollArea(this);
    sbFilter->setObjectName("sbFilter");
    sbFilter->setWidgetResizable(true);
    outer->addWidget(sbFilter);
    FBox = new QWidget(sbFilter);
    sbFilter->setWidget(FBox);
    FLayout = new QVBoxLayout(FBox);

    FLayout->addWidget(new QLabel("Name", FBox));
    edObjectName = new QLineEdit(FBox);
    edObjectName->setObjectName("edObjectName");
    FLayout->addWidget(edObjectName);
    auto* links = new QHBoxLayout;
    lblSearchOptions = SearchFilterLink(SSearchOptionsShow, "lblSearchOptions", FBox);
    links->addWidget(lblSearchOptions);
    lblReset = SearchFilterLink("Reset", "lblReset", FBox);
    links->addWidget(lblReset);
    links->addStretch();
    FLayout->addLayout(links);

    pnlSearchOptions = new QWidget(FBox);
    pnlSearchOptions->setObjectName("pnlSearchOptions");
    FOptionsLayout = new QVBoxLayout(pnlSearchOptions);
    FOptionsLayout->setContentsMargins(0, 0, 0, 0);
    auto* innerLinks = new QHBoxLayout;
    lblSearchOptionsInBox = SearchFilterLink(SSearchOptionsHide, "lblSearchOptionsInBox", pnlSearchOptions);
    innerLinks->addWidget(lblSearchOptionsInBox);
    lblReset2 = SearchFilterLink("Reset", "lblReset2", pnlSearchOptions);
    innerLinks->addWidget(lblReset2);
    innerLinks->addStretch();
    FOptionsLayout->addLayout(innerLinks);
    FLayout->addWidget(pnlSearchOptions);
    // Same state as lblSearchOptionsInBoxClick leaves: the options hidden, the link that opens
    // them visible.
    pnlSearchOptions->hide();
}

// Call it once: a second call would add another button and connect each link twice, so one click
// on Reset would reset twice.
void TframeSearchFilter::AddApply() {
    btnApply = new QPushButton("Apply", FBox);
    btnApply->setObjectName("btnApply");
    btnApply->setDefault(true);
    FLayout->addWidget(btnApply);
    FLayout->addStretch();

    QObject::connect(btnApply, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when called, so Apply does nothing until an owner has set
        // OnApply.
        if (OnApply) OnApply();
    });
    // Enter goes through the button's click, so a disabled Apply ignores Enter too.
    QObject::connect(edObjectName, &QLineEdit::returnPressed, btnApply, &QPushButton::click);
    QObject::connect(lblSearchOptions, &QLabel::linkActivated, this, [this] { lblSearchOptionsClick(); });
    QObject::connect(lblSearchOptionsInBox, &QLabel::linkActivated, this,
                     [this] { lblSearchOptionsInBoxClick(); });
    QObject::connect(lblReset, &QLabel::linkActivated, this, [this] { lblResetClick(); });
    QObject::connect(lblReset2, &QLabel::linkActivated, this, [this] { lblResetClick(); });
}

void TframeSearchFilter::lblSearchOptionsClick() {
    lblSearchOptions->hide();
    pnlSearchOptions->show();
}

void TframeSearchFilter::lblSearchOptionsInBoxClick() {
    pnlSearchOptions->hide();
    lblSearchOptions->show();
}

// Takes its height from the same call as sizeHint, so the two heights agree and only the widths
// may differ.
QSize TframeSearchFilter::minimumSizeHint() const {
    return {QWidget::minimumSizeHint().width(), ScrolledHeightWithout(sbFilter, pnlSearchOptions)};
}

QSize TframeSearchFilter::sizeHint() const {
    return {QWidget::sizeHint().width(), ScrolledHeightWithout(sbFilter, pnlSearchOptions)};
}

} // namespace kord
