/*
 * Builds a small site in the test database and gives the editor tests ways to drive widgets and
 * check what was stored. BuildSite runs first in a test, as it fills the object pointers that the
 * other helpers and the tests take as arguments. Edits then go through the editor's lists and
 * boxes by way of Row and Choose. StoredAccesses reads the result back through a client of its
 * own, so unsaved edits don't show. A TBoxAnswers must be alive while the code under test opens a
 * message box, because its timer answers from inside the box's event loop.
 */
#pragma once
// A small site for the cardholder, card and access editors: three one-sided doors, a door group of the
// first two, schedules (two daily, one weekly, a one-day one for exceptions), a holiday list, the group
// "Staff" at the root with an access of its own and "Anna" in it sharing Staff's. What another
// workstation stores is read by a second client of the same database.
#include "desk/editors/EditorFixture.h"

#include "core/access/AccessPointGroup.h"
#include "core/access/DoorGroup.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/time/AccessException.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/frameEditCardSet.h"
#include "desk/editors/frmEditObject.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTreeWidget>

#include <deque>
#include <string>
#include <vector>

namespace kord::test {

class CardHolderEditorTest : public EditorTest {
protected:
    // Both hooks are static and would outlive the test. Their lambdas may capture its locals by
    // reference, so they are cleared here even when an ASSERT left the test early.
    void BeforeDisconnect() override {
        TfrmEditObject::SetBeforeCommit(nullptr);
        TframeEditCardSet::SetCardWizard(nullptr);
    }

    void BuildSite() {
        Change([&] {
            Front = NewDoor("Front door");
            Side = NewDoor("Side door");
            Yard = NewDoor("Yard gate");
            Wing = TModelObject::Create<TDoorGroup>(DoorGroups, "North wing");
            // Yard stays outside the group, so an access for Wing overlaps one for Front or Side
            // but not one for Yard.
            Front->SetParentGroup(Wing);
            Side->SetParentGroup(Wing);
            Office = NewSchedule("Office hours", 8);
            Night = NewSchedule("Night shift", 20);
            Weekdays = TModelObject::Create<TSchedule>(Schedules, "Weekdays");
            Weekdays->SetIsWeek(true);
            Holiday = NewSchedule("Holiday morning", 9);
            Staff = TCardHolder::Create<TPersonGroup>(Personnel, "Staff", nullptr);
            // Only Staff gets an access. Anna is created under Staff without one, which makes her
            // share Staff's.
            Grant(Staff, Front->GetEntrance(), Office);
            Anna = TCardHolder::Create<TPerson>(Personnel, "Anna", Staff);
        });
    }
    void AddHolidays() {
        Change([&] { Holidays = TModelObject::Create<THolidaysList>(DayLists, "Public holidays"); });
    }

    static TPhysicalDoor* NewDoor(const std::string& name) {
        return TModelObject::Create<TPhysicalDoor>(Doors, name);
    }
    // A daily schedule open from the hour for two hours.
    static TSchedule* NewSchedule(const std::string& name, int hour) {
        auto* schedule = TModelObject::Create<TSchedule>(Schedules, name);
        schedule->SetPeriod(1);
        // Times are fractions of a day: hour 8 gives 8/24 = 0.333 to 10/24 = 0.417. The divisor
        // must stay 24.0, since integer division would turn the start into 0. Hours above 22 would
        // end past 1.0, beyond the day.
        schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{hour / 24.0, (hour + 2) / 24.0});
        return schedule;
    }
    // Adds to whatever GetAccess returns. For a holder that inherits, this is the group's set, so
    // granting to Anna would change Staff's accesses too.
    static TAccess* Grant(TCardHolder* holder, TAccessPoint* point, TSchedule* schedule) {
        TAccess* access = holder->GetAccess()->GetAccesses()->AddAccessPoint(point);
        access->SetSchedule(schedule);
        return access;
    }

    // The holder's accesses as a second client reads them: "point / schedule" with " +N" for N
    // exceptions, in set order; "(own)" or "(shares Staff access)" first.
    std::vector<std::string> StoredAccesses(const TCardHolder* holder) {
        TClient other(ConnectionString());
        // Held until the return, as the loaded objects are read throughout. Declared after the
        // client, it is released before the client goes.
        std::lock_guard lock(*other.Storage);
        const TCardHolder* stored = other.LoadIn(holder);
        std::vector<std::string> lines;
        if (!stored || !stored->GetAccess()) return {"(none)"};
        // This marker is a line of its own, so a holder with one access yields two lines.
        lines.push_back(stored->GetOwnAccess() ? "(own)" : "(shares " + stored->GetAccess()->GetName() + ")");
        const TAccessSet* set = stored->GetAccess()->GetAccesses();
        for (int32_t i = 0; i < set->GetCount(); ++i) {
            const TAccess* access = set->GetAccess(i);
            std::string line = GetModelObjectName(access->GetAccessPoint(), "-") + " / " +
                               GetModelObjectName(access->GetSchedule(), "-");
            if (const int32_t exceptions = access->GetExceptions()->GetCount())
                line += " +" + std::to_string(exceptions);
            lines.push_back(line);
        }
        return lines;
    }

    static std::vector<std::string> Rows(const QTreeWidget* list, int column = 0) {
        std::vector<std::string> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows.push_back(list->topLevelItem(i)->text(column).toStdString());
        return rows;
    }
    // Compares the first column of top-level rows exactly and returns the first match, or null
    // when there is none.
    static QTreeWidgetItem* Row(const QTreeWidget* list, const std::string& text) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).toStdString() == text) return list->topLevelItem(i);
        return nullptr;
    }
    static void Choose(QComboBox* list, const TModelObject* object) {
        // The item data holds the object's address, so entries with equal names are still told
        // apart.
        for (int i = 0; i < list->count(); ++i)
            if (reinterpret_cast<const TModelObject*>(list->itemData(i).value<quintptr>()) == object)
                return list->setCurrentIndex(i);
        ADD_FAILURE() << "not listed: " << object->GetName();
    }
    static void Choose(TCustomModelObjectBox* box, TModelObject* object) {
        const int index = box->IndexOfObject(object);
        // A failed ASSERT leaves only this helper; the calling step goes on with the old
        // selection.
        ASSERT_GE(index, 0) << "not listed: " << object->GetName();
        box->setCurrentIndex(index);
    }
    // Returns an empty string when nothing is thrown. Exceptions not derived from std::exception
    // pass through.
    static std::string MessageOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // Null until BuildSite has run; Holidays stays null until AddHolidays.
    TPhysicalDoor* Front = nullptr;
    TPhysicalDoor* Side = nullptr;
    TPhysicalDoor* Yard = nullptr;
    TDoorGroup* Wing = nullptr;
    TSchedule* Office = nullptr;
    TSchedule* Night = nullptr;
    TSchedule* Weekdays = nullptr;
    TSchedule* Holiday = nullptr;
    THolidaysList* Holidays = nullptr;
    TPersonGroup* Staff = nullptr;
    TPerson* Anna = nullptr;
};

// Answers the program's message boxes in turn with the buttons given (then OK) and records their texts.
class TBoxAnswers {
public:
    explicit TBoxAnswers(std::deque<QMessageBox::StandardButton> answers) : FAnswers(std::move(answers)) {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box can still be the active one on the next tick after its answer. Without the
            // FAnswered check its text would be recorded twice and the next box's answer used up.
            if (!box || !box->isVisible() || box == FAnswered) return;
            FAnswered = box;
            Texts.push_back(box->text().toStdString());
            QMessageBox::StandardButton answer = QMessageBox::Ok;
            if (!FAnswers.empty()) {
                answer = FAnswers.front();
                FAnswers.pop_front();
            }
            // A box without the wanted button is closed with the answer as its result code, so it
            // can't block the test.
            if (QAbstractButton* button = box->button(answer))
                button->click();
            else
                box->done(answer);
        });
        FTimer.start();
    }
    std::vector<std::string> Texts;

private:
    std::deque<QMessageBox::StandardButton> FAnswers;
    // Becomes null when the box is destroyed, so a later box at the same address is not taken for
    // the answered one.
    QPointer<QMessageBox> FAnswered;
    // Declared last and so destroyed first: no tick can reach the other members after they are
    // gone.
    QTimer FTimer;
};

} // namespace kord::test
