/*
 * Builds the personnel model for tests on top of ModelTest: SetUp fills the global root
 * collections inside one transaction, and TearDown clears them again. The model code and the tests
 * reach each other through these globals, so a test that touches them has to derive from this
 * fixture. The helpers create holders and cards in the global collections and are meant to be
 * called inside InTransaction. Issues reads the card history back as plain strings that can be
 * compared in one go.
 */
#pragma once
// The personnel model in the in-memory storage: the root collections and the personnel trash, made as
// the personnel start-up makes them in a new database.
#include "support/ModelFixture.h"

#include "core/graphics/PersistentBitmap.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardIssue.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTScheme.h"
#include "core/registry/KordRegistry.h"

#include <string>
#include <vector>

namespace kord::test {

class PersonnelTest : public ModelTest {
protected:
    // The base comes first, because the collections are made in the Storage it provides.
    void SetUp() override {
        ModelTest::SetUp();
        // A new database makes the installation's key file with its settings; card PINs are sealed
        // under it.
        KordRegistry().GetSecretBox(true);
        // The order matters: the trash is itself a holder in Personnel, so that collection must
        // exist before it, as must Accesses and WorktimeSchemes, where holders at the root keep
        // their own objects.
        InTransaction([&] {
            Accesses = NewCollection<TAccessGroupSet>(true, _AccessGroup);
            WorktimeSchemes = NewCollection<TWTSchemeSet>(true, _WTScheme);
            WorktimeSchemeTemplates = NewCollection<TWTSchemeSet>(true, _WTSchemeTemplate);
            Cards = NewCollection<TCardSet>(true, _Card);
            Personnel = NewCollection<TCardHolderSet>(true, _CardHolder);
            // The leading blank is part of the name and the tests compare it.
            PersonnelTrash = TCardHolder::Create<TPersonnelTrash>(Personnel, " Dismissed", nullptr);
            CardIssueHistory = TCardIssueSet::Create(Storage.get());
            VisitorAccessGroups = TVisitorAccessGroupSet::Create(nullptr);
            // This set is created without a storage and attached to it in a second step, unlike
            // the collections around it.
            VisitorAccessGroups->SetStorage(Storage.get());
            Assignments = NewCollection<TAssignmentSet>(false, _Assignment);
            TimeRegistrationExceptions = NewCollection<TTRRuleSingleSet>(false, _TRRuleSingle);
            WorktimeExceptionTypes = NewCollection<TTRRuleSingleSet>(false, _WorktimeExceptionType);
            PersonLocationAdjustments =
                NewCollection<TPersonLocationAdjustmentSet>(false, _PersonLocationAdjustment);
        });
    }
    // The globals outlive the fixture object, so they are cleared before the base is torn down;
    // otherwise the next test could meet pointers into this one's model. A collection added to
    // SetUp needs its line here too.
    void TearDown() override {
        Accesses = nullptr;
        WorktimeSchemes = nullptr;
        WorktimeSchemeTemplates = nullptr;
        TimeRegistrationExceptions = nullptr;
        WorktimeExceptionTypes = nullptr;
        PersonLocationAdjustments = nullptr;
        Cards = nullptr;
        Personnel = nullptr;
        PersonnelTrash = nullptr;
        CardIssueHistory = nullptr;
        VisitorAccessGroups = nullptr;
        Assignments = nullptr;
        ModelTest::TearDown();
    }

    // Without a parent the person stands at the root and owns its access group, worktime scheme
    // and rooms; with one it shares those of the group.
    static TPerson* NewPerson(const std::string& name, TPersonGroup* parent = nullptr) {
        return TCardHolder::Create<TPerson>(Personnel, name, parent);
    }
    static TPersonGroup* NewGroup(const std::string& name, TPersonGroup* parent = nullptr) {
        return TCardHolder::Create<TPersonGroup>(Personnel, name, parent);
    }
    // An invalid code throws, and no card is left in Cards.
    static TCard* NewCard(const std::string& name, const std::string& code) {
        return TCard::Create(Cards, name, code);
    }

    // The issue records as "card/code/holder", oldest first.
    static std::vector<std::string> Issues() {
        std::vector<std::string> issues;
        // The history is read in its own order, so a test can address the newest record by the
        // last index. A record without a holder ends in a slash.
        for (int32_t i = 0; i < CardIssueHistory->GetCount(); ++i) {
            TCardIssue* issue = CardIssueHistory->GetCardIssue(i);
            issues.push_back(issue->GetCardName() + "/" + issue->GetCardCode() + "/" +
                             issue->GetCardHolderName());
        }
        return issues;
    }
};

using TNames = std::vector<std::string>;

} // namespace kord::test
