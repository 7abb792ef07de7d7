// Changing many people at once and narrowing them by access and worktime: the quick change of personnel
// parameters from the personnel tree (what it offers for the chosen cards, what one OK writes, in one
// save that a second client reads, and its refusal without the rights), the field filter dialog, and the
// filter's access and worktime criteria.
#include "desk/controls/TreeFrameFixture.h"

#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBStringField.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "core/reports/PersonnelFilter.h"
#include "core/settings/User.h"
#include "core/time/AccessException.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/filters/frmEditFieldsFilter.h"
#include "desk/trees/framePersonnelView.h"
#include "desk/trees/frmQuickChangePersonnelParameters.h"
#include "rtl/Exception.h"

#include <QtCore/QDate>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

using namespace kord;
using namespace kord::test;

namespace {

class PersonnelParametersTest : public TreeFrameTest {
protected:
    void SetUp() override {
        TreeFrameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OperatorRights().PermitEverything();
        Save([&] {
            staff = TCardHolder::Create<TPersonGroup>(Personnel, "Tessornet staff", nullptr);
            anna = TCardHolder::Create<TPerson>(Personnel, "Anna", staff);
            ben = TCardHolder::Create<TPerson>(Personnel, "Ben", staff);
            annaCard = NewCard("Anna card", "00A1B2C3D4", anna, ctBlocked);
            annaCard->SetVIP(true);
            annaCard->SetIsExpiredUsed(true);
            annaCard->SetExpired(annaExpiry);
            benCard = NewCard("Ben card", "00A1B2C3D5", ben, ctBlocked);
            benCard->SetSecurity(true);
            mainDoor = TModelObject::Create<TDoor>(Doors, "Main door");
            sideDoor = TModelObject::Create<TDoor>(Doors, "Side door");
            weekly = TModelObject::Create<TSchedule>(Schedules, "Office week");
            weekly->SetIsWeek(true);
            weekly->SetPeriod(7);
            shifts = TModelObject::Create<TSchedule>(Schedules, "Three shifts");
            shifts->SetPeriod(3);
        });
        ProcessPendingEvents();
    }
    void TearDown() override {
        if (FDispatcher) OperatorRights().Clear();
        TreeFrameTest::TearDown();
    }

    static TCard* NewCard(const std::string& name, const std::string& code, TCardHolder* holder,
                          TCardType type) {
        TCard* card = TCard::Create(Cards, name, code);
        card->SetCardHolder(holder);
        card->SetCardType(type);
        return card;
    }
    static void Choose(QComboBox* list, const std::string& text) {
        const int index = list->findText(QString::fromStdString(text), Qt::MatchEndsWith);
        ASSERT_GE(index, 0) << text;
        list->setCurrentIndex(index);
    }
    static void Select(TframePersonnelView& tree, std::initializer_list<const TOBPersistent*> objects) {
        tree.GetTreeControl()->clearSelection();
        for (const TOBPersistent* object : objects)
            tree.FindNodeInfo(object)->Node->setSelected(true);
    }
    static bool Shown(const QCheckBox* header, const QWidget& form) {
        return header->parentWidget()->isVisibleTo(&form);
    }

    TPersonGroup* staff = nullptr;
    TPerson *anna = nullptr, *ben = nullptr;
    TCard *annaCard = nullptr, *benCard = nullptr;
    TDoor *mainDoor = nullptr, *sideDoor = nullptr;
    TSchedule *weekly = nullptr, *shifts = nullptr;
    const double annaExpiry = EncodeDate(2031, 6, 30);
};

} // namespace

TEST_F(PersonnelParametersTest, CardsOfOneStateOfferOnlyThatStateAndOneOkWritesEveryCardInOneSave) {
    TfrmQuickChangePersonnelParameters form;
    form.SetObjects({anna, ben}, {}, {});
    form.Prepare();
    // Holders only: their sections, not the recipients'.
    EXPECT_TRUE(Shown(form.cbChangeCardParameters, form));
    EXPECT_TRUE(Shown(form.cbChangeAccess, form));
    EXPECT_FALSE(Shown(form.cbChangeEmailNotificationTemplate, form));
    // First use in this run: the expiry proposed is the last day of this month.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(form.dtpExpired->date(), QDate(today.year(), today.month(), today.daysInMonth()));
    // Both cards blocked: "Do not change" is gone, "Blocked" chosen, the five boxes off and unchecked.
    EXPECT_FALSE(form.DoNotChangePresent());
    EXPECT_EQ(form.cbCardType->count(), 5);
    EXPECT_EQ(form.cbCardType->currentText(), "Blocked");
    for (QCheckBox* box :
         {form.cbExpired, form.cbDisalarm, form.cbSecurity, form.cbVIP, form.cbAntipassbackDisabled}) {
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
        EXPECT_EQ(box->checkState(), Qt::Unchecked) << box->objectName().toStdString();
    }
    // Choosing "Enabled" gives the boxes back as the cards had them: VIP and security differ, so mixed.
    Choose(form.cbCardType, "Enabled");
    EXPECT_TRUE(form.cbVIP->isEnabled());
    EXPECT_EQ(form.cbVIP->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(form.cbDisalarm->checkState(), Qt::Unchecked);
    Choose(form.cbCardType, "Blocked");

    form.cbChangeCardParameters->setChecked(true);
    EXPECT_TRUE(form.cbCardType->isVisibleTo(&form));
    form.Apply();
    for (TCard* card : {annaCard, benCard}) {
        EXPECT_EQ(card->GetCardType(), ctBlocked);
        EXPECT_FALSE(card->GetVIP());
        EXPECT_FALSE(card->GetSecurity());
    }
    // The disabled expiry box changes no card's expiry: Anna's stays, Ben's stays off.
    EXPECT_TRUE(annaCard->GetIsExpiredUsed());
    EXPECT_EQ(annaCard->GetExpired(), annaExpiry);
    EXPECT_FALSE(benCard->GetIsExpiredUsed());
    TClient second(ConnectionString());
    TCard* secondsAnnaCard = second.LoadIn(static_cast<TCard*>(annaCard));
    TCard* secondsBenCard = second.LoadIn(static_cast<TCard*>(benCard));
    EXPECT_TRUE(WaitInStorage(*second.Storage,
                              [&] { return !secondsAnnaCard->GetVIP() && !secondsBenCard->GetSecurity(); }));
    EXPECT_TRUE(secondsAnnaCard->GetIsExpiredUsed());
    EXPECT_EQ(secondsAnnaCard->GetExpired(), annaExpiry);
    EXPECT_FALSE(secondsBenCard->GetIsExpiredUsed());
}

TEST_F(PersonnelParametersTest, DifferingStatesKeepTheirsAndAGroupReachesItsMembersOnce) {
    Save([&] { benCard->SetCardType(ctEnabled); });
    TfrmQuickChangePersonnelParameters form;
    // The group and one of its members: Ben comes in through the group.
    form.SetObjects({staff, anna}, {}, {});
    form.Prepare();
    // Only Anna's card is held directly by the chosen holders: one state, so it stands alone.
    EXPECT_EQ(form.cbCardType->currentText(), "Blocked");
    TfrmQuickChangePersonnelParameters both;
    both.SetObjects({anna, ben}, {}, {});
    both.Prepare();
    EXPECT_TRUE(both.DoNotChangePresent());
    EXPECT_EQ(both.cbCardType->currentText(), "Do not change");
    EXPECT_TRUE(both.cbVIP->isEnabled());
    EXPECT_EQ(both.cbVIP->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(both.cbExpired->checkState(), Qt::PartiallyChecked);
    both.cbChangeCardParameters->setChecked(true);
    both.cbDisalarm->setCheckState(Qt::Checked);
    both.Apply();
    EXPECT_EQ(annaCard->GetCardType(), ctBlocked);
    EXPECT_EQ(benCard->GetCardType(), ctEnabled);
    // Only the enabled card takes a flag; mixed boxes leave each card's own.
    EXPECT_FALSE(annaCard->GetDisalarm());
    EXPECT_TRUE(benCard->GetDisalarm());
    EXPECT_TRUE(benCard->GetSecurity());
    EXPECT_TRUE(annaCard->GetIsExpiredUsed());
    EXPECT_FALSE(benCard->GetIsExpiredUsed());

    // A group without cards of its own chooses no state: every member's card keeps its state.
    TfrmQuickChangePersonnelParameters group;
    group.SetObjects({staff}, {}, {});
    group.Prepare();
    EXPECT_EQ(group.cbCardType->currentText(), "Do not change");
    group.cbChangeCardParameters->setChecked(true);
    group.Apply();
    EXPECT_EQ(annaCard->GetCardType(), ctBlocked);
    EXPECT_EQ(benCard->GetCardType(), ctEnabled);
}

TEST_F(PersonnelParametersTest, AccessChangesAddChangeAndDeleteOneAccessOfEachOwnGroup) {
    Save([&] {
        anna->SetOwnAccess(true);
        TModelObject::Create<TAccess>(anna->GetAccess()->GetAccesses(), std::string())
            ->SetAccessPoint(sideDoor->GetEntrance());
    });
    const auto accessTo = [](TCardHolder* holder, TDoor* door) {
        return holder->GetAccess()->GetAccesses()->GetAccessByPoint(door->GetEntrance());
    };
    const auto run = [&](int accessCase, TDoor* door, TSchedule* schedule, TDoor* to = nullptr) {
        TfrmQuickChangePersonnelParameters form;
        form.SetObjects({anna, ben}, {}, {});
        form.Prepare();
        form.cbChangeAccess->setChecked(true);
        form.cbChangeAccessCase->setCurrentIndex(accessCase);
        Choose(form.cbAccessPoint, door->GetEntrance()->GetName());
        if (schedule) Choose(form.cbSchedule, schedule->GetName());
        if (to) Choose(form.cbNewAccessPoint, to->GetEntrance()->GetName());
        form.dtpStartDate->setDate(QDate(2031, 1, 15));
        form.Apply();
    };
    const double chosenStart = EncodeDate(2031, 1, 15);
    // A point the group has no access to: the access is made; a weekly schedule gets no start date.
    run(TfrmQuickChangePersonnelParameters::acAddOrChangeSchedule, mainDoor, weekly);
    ASSERT_NE(accessTo(anna, mainDoor), nullptr);
    EXPECT_EQ(accessTo(anna, mainDoor)->GetSchedule(), weekly);
    {
        // The next dialog proposes the same point and schedule in its lists of the model's objects.
        TfrmQuickChangePersonnelParameters next;
        next.SetObjects({anna}, {}, {});
        next.Prepare();
        EXPECT_EQ(next.cbAccessPoint->GetSelectedObject(), mainDoor->GetEntrance());
        EXPECT_EQ(next.cbSchedule->GetSelectedObject(), weekly);
        EXPECT_EQ(next.cbNewAccessPoint->count(), next.cbAccessPoint->count());
    }
    EXPECT_NE(accessTo(anna, mainDoor)->GetStoredStartDate(), chosenStart);
    // Ben shares the group's access: not his to change.
    EXPECT_EQ(accessTo(ben, mainDoor), nullptr);
    // A three-day cycle counts from the chosen date.
    run(TfrmQuickChangePersonnelParameters::acAddOrChangeSchedule, mainDoor, shifts);
    EXPECT_EQ(anna->GetAccess()->GetAccesses()->GetCount(), 2);
    EXPECT_EQ(accessTo(anna, mainDoor)->GetSchedule(), shifts);
    EXPECT_EQ(accessTo(anna, mainDoor)->GetStoredStartDate(), chosenStart);
    // Deleting an access the group lacks changes nothing; deleting one it has removes it.
    Save([&] { anna->GetAccess()->GetAccesses()->RemoveAccessPoint(sideDoor->GetEntrance()); });
    run(TfrmQuickChangePersonnelParameters::acDeleteAccess, sideDoor, nullptr);
    EXPECT_EQ(anna->GetAccess()->GetAccesses()->GetCount(), 1);
    run(TfrmQuickChangePersonnelParameters::acChangeAccessPoint, mainDoor, nullptr, sideDoor);
    EXPECT_EQ(accessTo(anna, mainDoor), nullptr);
    ASSERT_NE(accessTo(anna, sideDoor), nullptr);
    run(TfrmQuickChangePersonnelParameters::acDeleteAccess, sideDoor, nullptr);
    EXPECT_EQ(anna->GetAccess()->GetAccesses()->GetCount(), 0);
    // Inheriting gives up the own group.
    run(TfrmQuickChangePersonnelParameters::acInheritParentAccess, sideDoor, nullptr);
    EXPECT_FALSE(anna->GetOwnAccess());
    EXPECT_EQ(anna->GetAccess(), staff->GetAccess());
}

TEST_F(PersonnelParametersTest, AFailedSaveLeavesEveryObjectAsItWas) {
    TOBFieldGroup* group = nullptr;
    TOBField* phone = nullptr;
    Save([&] {
        phone = TModelObject::Create<TOBStringField>(Fields, "Phone");
        group = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff fields");
        group->GetFields()->Add(phone);
    });
    TfrmQuickChangePersonnelParameters form;
    form.SetObjects({anna, ben}, {}, {});
    form.Prepare();
    form.cbChangeFieldGroup->setChecked(true);
    Choose(form.cbFieldGroup, "Staff fields");
    form.cbChangeField->setChecked(true);
    Choose(form.cbField, "Phone");
    form.edFieldValue->setText("555-0100");
    form.cbChangeCardParameters->setChecked(true);
    Choose(form.cbCardType, "Lost");
    // The database refuses the save once every object has been changed.
    TOBTransaction& transaction = DatabaseClient().GetStorage().GetTransaction();
    transaction.SetOnBeforeCommit([](TOBTransaction&) { throw Exception("Tessornet_01 refuses the save"); });
    EXPECT_THROW(form.Apply(), std::exception);
    transaction.SetOnBeforeCommit(nullptr);
    for (TCardHolder* holder : std::initializer_list<TCardHolder*>{anna, ben})
        EXPECT_EQ(holder->GetFieldGroup(), nullptr);
    EXPECT_EQ(annaCard->GetCardType(), ctBlocked);
    EXPECT_EQ(benCard->GetCardType(), ctBlocked);

    // Once the database takes it: both holders get the group and the value, a second client reads
    // them, and the next dialog offers the same choices.
    form.Apply();
    for (TCardHolder* holder : std::initializer_list<TCardHolder*>{anna, ben}) {
        EXPECT_EQ(holder->GetFieldGroup(), group);
        ASSERT_NE(holder->GetFields()->GetFieldByParent(phone), nullptr);
        EXPECT_EQ(holder->GetFields()->GetFieldByParent(phone)->GetAsString(), "555-0100");
    }
    EXPECT_EQ(benCard->GetCardType(), ctLost);
    TClient second(ConnectionString());
    TCardHolder* secondsBen = second.LoadIn(static_cast<TCardHolder*>(ben));
    EXPECT_TRUE(WaitInStorage(*second.Storage, [&] {
        return secondsBen->GetFieldGroup() && secondsBen->GetFieldGroup()->GetName() == "Staff fields";
    }));
    TfrmQuickChangePersonnelParameters next;
    next.SetObjects({anna}, {}, {});
    next.Prepare();
    EXPECT_EQ(next.cbFieldGroup->currentText(), "Staff fields");
    EXPECT_EQ(next.cbField->currentText(), "Phone");
    EXPECT_EQ(next.edFieldValue->text(), "555-0100");
}

TEST_F(PersonnelParametersTest, TheTreeOffersItsSelectionOnlyToAnOperatorWithBothRights) {
    TNotificationRecipient* recipient = nullptr;
    TNotificationTemplate* letter = nullptr;
    Save([&] {
        recipient = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Tessornet_01 desk");
        letter = TModelObject::Create<TNotificationTemplate>(NotificationTemplates, "Tessornet_01 letter");
    });
    TframePersonnelView tree;
    tree.SetFolders(DefaultPersonnelFolders | pfNotificationRecipients);
    tree.Activate();
    std::vector<TCardHolder*> holders;
    std::vector<TNotificationRecipient*> recipients;
    std::vector<TAccessGroup*> accessGroups;
    // A group with its member: the group alone.
    Select(tree, {staff, anna, recipient});
    tree.CollectQuickChangeObjects(holders, recipients, accessGroups);
    EXPECT_EQ(holders, std::vector<TCardHolder*>{staff});
    EXPECT_EQ(recipients, std::vector<TNotificationRecipient*>{recipient});
    EXPECT_TRUE(accessGroups.empty());
    // The "Personnel" folder stands for everybody.
    tree.GetTreeControl()->clearSelection();
    tree.GetFolderNode(TframePersonnelView::fPersonnel)->setSelected(true);
    tree.CollectQuickChangeObjects(holders, recipients, accessGroups);
    EXPECT_EQ(static_cast<int32_t>(holders.size()), Personnel->GetCount());
    EXPECT_TRUE(recipients.empty());

    // Only recipients: only the two template sections, and OK sets the template.
    TfrmQuickChangePersonnelParameters form;
    form.SetObjects({}, {recipient}, {});
    form.Prepare();
    for (QCheckBox* header : {form.cbChangeAccess, form.cbChangeCardParameters, form.cbChangeBadge,
                              form.cbChangeFieldGroup, form.cbChangeField})
        EXPECT_FALSE(Shown(header, form)) << header->objectName().toStdString();
    EXPECT_TRUE(Shown(form.cbChangeEmailNotificationTemplate, form));
    EXPECT_TRUE(Shown(form.cbChangeSmsNotificationTemplate, form));
    EXPECT_EQ(form.ConfirmationText(),
              "Parameters of all selected recipients will be changed.\nAre you sure?");
    form.cbChangeEmailNotificationTemplate->setChecked(true);
    Choose(form.cbEmailNotificationTemplate, "Tessornet_01 letter");
    form.Apply();
    EXPECT_EQ(recipient->GetEmailTemplate(), letter);

    // The command opens the dialog for the selection; OK asks first, and anything but Yes writes nothing.
    Select(tree, {anna, ben});
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto* quickChange = static_cast<TfrmQuickChangePersonnelParameters*>(&dialog);
        EXPECT_EQ(quickChange->windowTitle(), "Quick Change Personnel Parameters");
        EXPECT_EQ(quickChange->cbCardType->currentText(), "Blocked");
        quickChange->cbChangeCardParameters->setChecked(true);
        Choose(quickChange->cbCardType, "Lost");
        // Clicked from the dialog's own loop, so that the driver can answer the confirmation.
        QTimer::singleShot(0, quickChange, [quickChange] {
            quickChange->btnOk->click();
            EXPECT_TRUE(quickChange->isVisible());
            quickChange->reject();
        });
    });
    tree.QuickChangeSelected();
    EXPECT_TRUE(driver.Done());
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Caption, "Confirm changing of personnel parameters");
    EXPECT_EQ(
        driver.Boxes[0].Text,
        "Parameters of all selected and subordered employees and groups will be changed.\nAre you sure?");
    EXPECT_EQ(annaCard->GetCardType(), ctBlocked);

    // Without the access right: the command is disabled and refused when run, and nothing is written.
    Save([&] {
        auto* account = TModelObject::Create<TUser>(Users, "Tessornet_01 clerk");
        account->SetPermissions(MakeUserPermissions({upPersonnel}));
    });
    OperatorRights().LoadUserPermissions("Tessornet_01 clerk");
    Select(tree, {ben});
    std::unique_ptr<QMenu> menu(tree.CreatePopupMenu());
    EXPECT_FALSE(tree.mnQuickChangePersonnelParameters->isEnabled());
    form.cbChangeEmailNotificationTemplate->setChecked(false);
    form.cbChangeSmsNotificationTemplate->setChecked(true);
    Choose(form.cbSmsNotificationTemplate, "Tessornet_01 letter");
    EXPECT_THROW(form.Apply(), std::exception);
    EXPECT_EQ(recipient->GetSmsTemplate(), nullptr);
}

// The field filter dialog: its rows, its lists gathered once, and what OK writes into the filter.
TEST_F(PersonnelParametersTest, TheFieldFilterDialogWritesFieldAndTextCriteria) {
    TOBField *phone = nullptr, *room = nullptr;
    Save([&] {
        phone = TModelObject::Create<TOBStringField>(Fields, "Phone");
        room = TModelObject::Create<TOBStringField>(Fields, "Room number");
        auto* group = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff fields");
        group->GetFields()->Add(phone);
        anna->SetFieldGroup(group);
        anna->GetFields()->GetFieldByParent(phone)->SetAsString("555-0100");
        staff->SetOwnAccess(true);
        TAccess* access = TModelObject::Create<TAccess>(staff->GetAccess()->GetAccesses(), std::string());
        access->SetAccessPoint(mainDoor->GetEntrance());
        access->SetSchedule(weekly);
    });
    TPersonnelFilter personnel;
    TCardHolderFilter& filter = personnel.CardHolderFilter;
    filter.SetFieldCriteria({{room->GetObjectId(), "12"}});
    filter.SetCardHolderFields(chffAccessSchedulePeriod, "7");

    TfrmEditFieldsFilter form;
    form.Load(filter);
    EXPECT_EQ(form.windowTitle(), "Select employees by additional fields");
    // One row per field at its index in Fields; the name field is a row too.
    const int phoneRow = static_cast<int>(Fields->IndexOf(phone));
    const int roomRow = static_cast<int>(Fields->IndexOf(room));
    ASSERT_EQ(form.GetRowCount(), Fields->GetCount());
    EXPECT_EQ(form.GetRowLabel(phoneRow)->text(), "Phone");
    EXPECT_EQ(form.GetRowBox(roomRow)->currentText(), "12");
    EXPECT_EQ(form.GetCriterionBox(chffAccessSchedulePeriod)->currentText(), "7");
    form.FillFieldValues(phoneRow);
    EXPECT_EQ(form.GetRowBox(phoneRow)->findText("555-0100"), 0);

    // A weekly schedule offers "Weekly" and "7" but no start date; a second drop-down adds nothing.
    form.FillAccessLists();
    form.FillAccessLists();
    EXPECT_EQ(form.cbAccessPoint->count(), 1);
    EXPECT_EQ(form.cbAccessPoint->itemText(0).toStdString(), mainDoor->GetEntrance()->GetName());
    EXPECT_EQ(form.cbAccessSchedule->count(), 1);
    EXPECT_EQ(form.cbAccessScheduleStartDate->count(), 0);
    ASSERT_EQ(form.cbAccessSchedulePeriod->count(), 2);
    EXPECT_EQ(form.cbAccessSchedulePeriod->itemText(0), "7");
    EXPECT_EQ(form.cbAccessSchedulePeriod->itemText(1), "Weekly");

    // Clearing a row drops its criterion, a value adds one; the texts go to their indexes.
    form.GetRowBox(roomRow)->setEditText("");
    form.GetRowBox(phoneRow)->setEditText("0100");
    form.cbAccessPoint->setEditText("main");
    form.cbAccessSchedulePeriod->setEditText("weekly");
    form.dtpWorktimeDate->setDate(QDate(2031, 1, 15));
    form.Save(filter);
    ASSERT_EQ(filter.GetFieldCriteria().size(), 1u);
    EXPECT_EQ(filter.GetFieldCriteria()[0].Definition, phone->GetObjectId());
    EXPECT_EQ(filter.GetCardHolderFields(chffAccessPoint), "main");
    EXPECT_EQ(filter.GetCardHolderFields(chffAccessSchedulePeriod), "weekly");
    EXPECT_EQ(filter.GetReferenceDate(), EncodeDate(2031, 1, 15));
    // Anna holds the phone and shares the staff's access to the main door.
    filter.SetFilterType(ftCustom);
    EXPECT_TRUE(personnel.Accept(anna));
    EXPECT_FALSE(personnel.Accept(ben));

    form.Reset();
    EXPECT_TRUE(form.GetRowBox(phoneRow)->currentText().isEmpty());
    EXPECT_TRUE(form.cbAccessPoint->currentText().isEmpty());
    EXPECT_EQ(form.dtpWorktimeDate->date(), QDate::currentDate());

    // Many fields: the form grows for its rows, but not beyond eight tenths of the screen.
    Save([&] {
        for (int i = 0; i < 30; ++i)
            TModelObject::Create<TOBStringField>(Fields, "Tessornet_01 field " + std::to_string(i));
    });
    TfrmEditFieldsFilter tall;
    tall.Load(filter);
    tall.show();
    ProcessPendingEvents();
    EXPECT_GT(tall.height(), tall.minimumHeight());
    EXPECT_LE(tall.height(), tall.screen()->availableGeometry().height() * 8 / 10);
}

// The access and worktime criteria, one case a row.
TEST_F(PersonnelParametersTest, TheAccessAndWorktimeCriteriaJudgeEachHolder) {
    TRoom *office = nullptr, *hall = nullptr;
    const double day = EncodeDate(2031, 1, 15);
    Save([&] {
        office = TModelObject::Create<TRoom>(Rooms, "Office");
        hall = TModelObject::Create<TRoom>(Rooms, "Hall");
        anna->SetOwnAccess(true);
        TAccess* access = TModelObject::Create<TAccess>(anna->GetAccess()->GetAccesses(), std::string());
        access->SetAccessPoint(mainDoor->GetEntrance());
        access->SetSchedule(shifts);
        access->SetStartDate(EncodeDate(2031, 1, 10));
        auto* holidayHours = TModelObject::Create<TSchedule>(Schedules, "Holiday hours");
        holidayHours->SetPeriod(1);
        auto* exception = TModelObject::Create<TAccessException>(access->GetExceptions(), std::string());
        exception->SetSchedule(holidayHours);
        // Anna's own scheme: the office on a three-day cycle; Ben's assignment on the day: the hall.
        anna->SetOwnWorktimeScheme(true);
        auto* rule = TModelObject::Create<TTRRulePeriodic>(anna->GetWorktimeScheme()->GetTRRules(), "");
        rule->SetRoom(office);
        rule->SetSubject(trsRequiredStayingIn);
        rule->SetSchedule(shifts);
        rule->SetStartDate(EncodeDate(2031, 1, 10));
        TAssignment* assignment =
            TAssignment::Create(Assignments, "Tessornet_01 hall week", nullptr, TInterval{day - 3, day + 3});
        auto* hallRule =
            TModelObject::Create<TTRRulePeriodic>(assignment->GetWorktimeScheme()->GetTRRules(), "");
        hallRule->SetRoom(hall);
        hallRule->SetSubject(trsBreak);
        hallRule->SetSchedule(weekly);
        assignment->GetCardHolders()->Add(ben);
        // And a single exception of Anna's on the day, in the hall.
        auto* single = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "Tessornet_01 visit");
        single->SetRoom(hall);
        single->SetSubject(trsReasonedStayingOut);
        single->SetInterval(TInterval{day + 0.25, day + 0.5});
        single->GetCardHolders()->Add(anna);
    });
    struct TCase {
        const char* What;
        std::vector<std::pair<TCardHolderFilterField, std::string>> Texts;
        const TCardHolder* Holder;
        bool Passes;
    };
    const std::string entrance = mainDoor->GetEntrance()->GetName();
    const std::vector<TCase> cases = {
        {"no text criteria pass", {}, ben, true},
        {"a part of the point's name, any case", {{chffAccessPoint, "MAIN"}}, anna, true},
        {"a holder whose group lacks the point", {{chffAccessPoint, "main"}}, ben, false},
        {"the period of a cycle", {{chffAccessPoint, "main"}, {chffAccessSchedulePeriod, " 3 "}}, anna, true},
        {"the start date of a cycle", {{chffAccessScheduleStartDate, "10.01.31"}}, anna, true},
        {"another start date",
         {{chffAccessSchedule, "shifts"}, {chffAccessScheduleStartDate, "11.01.31"}},
         anna,
         false},
        {"an exception's one-day schedule",
         {{chffAccessSchedule, "holiday"}, {chffAccessSchedulePeriod, "1"}},
         anna,
         true},
        {"an exception's schedule has no start date",
         {{chffAccessSchedule, "holiday"}, {chffAccessScheduleStartDate, "10.01.31"}},
         anna,
         false},
        {"a period nobody has", {{chffAccessSchedulePeriod, "5"}}, anna, false},
        {"the own scheme's room", {{chffWorktimeRoom, "office"}}, anna, true},
        {"the own scheme's subject and schedule",
         {{chffWorktimeSubject, "Obligatory"}, {chffWorktimeSchedulePeriod, "3"}},
         anna,
         true},
        {"the assignment's scheme covers Ben's day",
         {{chffWorktimeRoom, "hall"}, {chffWorktimeSchedulePeriod, "7"}},
         ben,
         true},
        {"the assignment's scheme replaces the own one", {{chffWorktimeRoom, "office"}}, ben, false},
        {"a single exception of the day counts without schedule criteria",
         {{chffWorktimeRoom, "hall"}, {chffWorktimeSubject, "Legal absence"}},
         anna,
         true},
        {"but not with one", {{chffWorktimeRoom, "hall"}, {chffWorktimeSchedule, "week"}}, anna, false},
    };
    for (const TCase& c : cases) {
        TCardHolderFilter filter;
        filter.SetFilterType(ftCustom);
        filter.SetReferenceDate(day + 0.5);
        for (const auto& [field, text] : c.Texts)
            filter.SetCardHolderFields(field, text);
        EXPECT_EQ(filter.Accept(c.Holder), c.Passes) << c.What;
    }
    // On another day the assignment no longer covers Ben, and his group shares no scheme with a hall.
    TCardHolderFilter later;
    later.SetFilterType(ftCustom);
    later.SetReferenceDate(day + 10);
    later.SetCardHolderFields(chffWorktimeRoom, "hall");
    EXPECT_FALSE(later.Accept(ben));
}
