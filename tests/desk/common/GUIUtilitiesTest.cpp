/*
 * Builds small widget trees in memory, without showing them, and checks two helpers that walk such
 * trees. One climbs from a widget through its parents to form a dotted path; the other descends
 * from a form and turns on background filling for panels with their own colour.
 */
#include "desk/common/GUIUtilities.h"
#include "support/DeskTestSupport.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace kord;
using namespace kord::test;

TEST(GUIUtilitiesTest, AComponentPathNamesItsParentsOutermostFirst) {
    // Qt requires an application object before the first widget is constructed.
    TestApplication();
    QWidget form;
    form.setObjectName("frmObjectView");
    // A widget without a name adds nothing to the path, not even an empty part between dots; its
    // own path is that of its nearest named ancestor.
    auto* unnamed = new QWidget(&form);
    auto* panel = new QFrame(unnamed);
    panel->setObjectName("pnlTop");
    auto* label = new QLabel(panel);
    label->setObjectName("lblTessornet_01");
    EXPECT_EQ(GetComponentPath(label), "frmObjectView.pnlTop.lblTessornet_01");
    EXPECT_EQ(GetComponentPath(&form), "frmObjectView");
    EXPECT_EQ(GetComponentPath(unnamed), "frmObjectView");
    EXPECT_EQ(GetComponentPath(nullptr), "");
}

TEST(GUIUtilitiesTest, PanelsWithAColourOfTheirOwnGetTheirBackgroundFilled) {
    TestApplication();
    QWidget form;
    auto withColour = [](QFrame* frame, QColor colour) {
        QPalette palette = frame->palette();
        // Setting the Window role on the frame itself is what separates it from a frame that
        // merely shows its parent's colour.
        palette.setColor(QPalette::Window, colour);
        frame->setPalette(palette);
        return frame;
    };
    QFrame* coloured = withColour(new QFrame(&form), QColor(0x20, 0x60, 0xa0));
    auto* inherited = new QFrame(coloured); // takes its parent's colour
    auto* frame = new QWidget(&form);       // a frame placed on the form, with its own panels
    // Sits below a plain QWidget, so it is reached only if the walk goes deeper than the form's
    // direct children.
    QFrame* framePanel = withColour(new QFrame(frame), Qt::white);
    QLabel* label = new QLabel(&form); // a QFrame too, but no panel
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::Window, Qt::red);
    label->setPalette(labelPalette);

    SetPanelBackgrounds(&form);

    EXPECT_TRUE(coloured->autoFillBackground());
    EXPECT_EQ(coloured->palette().color(QPalette::Window), QColor(0x20, 0x60, 0xa0));
    EXPECT_FALSE(inherited->autoFillBackground());
    EXPECT_TRUE(framePanel->autoFillBackground());
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_FALSE(form.autoFillBackground());
    // A null form must be accepted and do nothing.
    SetPanelBackgrounds(nullptr);
}
