/*
 * Checks the rules of cards: which codes are accepted and how they are normalised, how lookups
 * keep up with changes, when a change of reader types is refused, how card and holder stay linked,
 * what the issue history records and how the PIN is stored. Codes are kept as ten hexadecimal
 * digits, while a 26-bit reader reports the last six, and much of the lookup behaviour rests on
 * that difference. Tests ask before and after a change, or roll one back, so that an index that
 * missed the change would show.
 */
#include "PersonnelFixture.h"

#include "core/hardware/Device.h"
#include "rtl/SecretBox.h"

using namespace kord;
using namespace kord::test;

namespace {

using CardTest = PersonnelTest;

// Reader types are combined as bits of a mask; 0 means no reader type at all.
constexpr TReaderTypes Readers42 = ReaderTypeBit(rt42Bit);
constexpr TReaderTypes Readers26 = ReaderTypeBit(rt26Bit);
constexpr TReaderTypes ReadersBoth = ReaderTypeBit(rt42Bit) | ReaderTypeBit(rt26Bit);

} // namespace

TEST_F(CardTest, AnInvalidCodeMakesNoCard) {
    InTransaction([&] {
        // Five digits are refused, and so are four once the blanks around them are dropped. The
        // message quotes the text as it was given, blanks included.
        EXPECT_EQ(MessageOf([&] { NewCard("Tessornet_01 card", "12345"); }), "Invalid card code: 12345");
        EXPECT_EQ(MessageOf([&] { NewCard("Tessornet_01 card", " FFFF "); }), "Invalid card code:  FFFF ");
        // Long or binary input is quoted in short.
        EXPECT_EQ(MessageOf([&] { NewCard("Tessornet_01 card", "\x01\xfe" + std::string(100000, 'A')); }),
                  "Invalid card code: \\x01\\xFE" + std::string(30, 'A') + "...");
    });
    EXPECT_EQ(Cards->GetCount(), 0);

    TCard* card = nullptr;
    InTransaction([&] { card = NewCard("Tessornet_01 card", "  00ab12 "); });
    // The input is trimmed, turned to upper case and filled up to ten digits with F in front:
    // 00ab12 becomes FFFF00AB12.
    EXPECT_EQ(card->GetCardCode(), "FFFF00AB12");
    EXPECT_EQ(card->GetCardType(), ctDisabled);
    ASSERT_NE(card->GetLoadedControllers(), nullptr);
    EXPECT_EQ(card->GetLoadedControllers()->GetCount(), 0);
    // A 26-bit reader does not see the first four digits, so they are replaced by zeros and the
    // last six are kept.
    EXPECT_EQ(card->GetCardCodeForReaderType(rt26Bit), "000000AB12");
}

TEST_F(CardTest, LookupsByCodeFollowTheCardsThatComeAndGo) {
    TCard *first = nullptr, *second = nullptr, *shortOne = nullptr;
    // The codes differ in the first two digits and share the last six, 345678, so a 26-bit report
    // cannot tell the cards apart.
    InTransaction([&] {
        first = NewCard("First", "AB12345678");
        second = NewCard("Second", "CD12345678");
    });
    // Asked once, so that the index exists before the set changes.
    EXPECT_EQ(Cards->GetCardByCode("ab12345678"), first);
    // This lookup compares the whole code, so equal final digits are not enough; a malformed code
    // gives null instead of an exception.
    EXPECT_EQ(Cards->GetCardByCode("0012345678"), nullptr);
    EXPECT_EQ(Cards->GetCardByCode("FFFF"), nullptr);
    // A 26-bit report of the last six digits: both cards share them, the first in set order wins.
    EXPECT_EQ(Cards->GetCardByCodeEx("0000345678", ReadersBoth), first);
    // With 42-bit readers alone all ten digits count, and no card has four zeros in front.
    EXPECT_EQ(Cards->GetCardByCodeEx("0000345678", Readers42), nullptr);
    EXPECT_EQ(Cards->GetCardByCodeEx("CD12345678", Readers42), second);

    InTransaction([&] {
        shortOne = NewCard("Short", "123456");
        first->Destroy();
    });
    EXPECT_EQ(Cards->GetCardByCode("AB12345678"), nullptr);
    // Second was hidden behind First for these six digits; once First is gone the index must bring
    // it up.
    EXPECT_EQ(Cards->GetCardByCodeEx("0000345678", ReadersBoth), second);
    // The six digits asked for are normalised as at creation, so they match the stored FFFF123456.
    EXPECT_EQ(Cards->GetCardByCode("123456"), shortOne);
    EXPECT_EQ(Cards->GetCardByCodeEx("0000123456", Readers26), shortOne);

    // A code that an editor's copy brings in is found under it, and no longer under the old one.
    TCard* edited = TCard::Create(nullptr, "Second", "EE12345678");
    InTransaction([&] { second->Assign(edited); });
    TOBPersistent::FreeDetached(edited);
    EXPECT_EQ(second->GetCardCode(), "EE12345678");
    EXPECT_EQ(Cards->GetCardByCode("CD12345678"), nullptr);
    EXPECT_EQ(Cards->GetCardByCode("EE12345678"), second);
    // The edit changed the leading digits only, so the short form 345678 still leads to this card.
    EXPECT_EQ(Cards->GetCardByCodeEx("0000345678", ReadersBoth), second);

    // A rolled-back card leaves no trace in the index.
    EXPECT_ANY_THROW(InTransaction([&] {
        NewCard("Gone", "EE00000001");
        // The card can already be found inside the open transaction, so the index has an entry
        // that the rollback must take out again.
        EXPECT_NE(Cards->GetCardByCode("EE00000001"), nullptr);
        throw Exception("undo");
    }));
    EXPECT_EQ(Cards->GetCardByCode("EE00000001"), nullptr);
}

TEST_F(CardTest, AReaderTypeChangeIsRefusedWhenCardsWouldLookAlike) {
    // With all ten digits the two cards are distinct; by the last six they are the same.
    InTransaction([&] {
        NewCard("First", "AB12345678");
        NewCard("Second", "CD12345678");
    });
    // Going from 26 to 42 bits adds digits, so no cards become alike through it.
    EXPECT_TRUE(Cards->IsReaderTypeChangeAcceptable(Readers26, Readers42));
    EXPECT_FALSE(Cards->IsReaderTypeChangeAcceptable(Readers42, ReadersBoth | ReaderTypeBit(rtAutomatic)));
    // Leaving the 42-bit readers for 26-bit ones would merge the two cards, and so would any mask
    // that includes the 26-bit type.
    EXPECT_FALSE(Cards->IsReaderTypeChangeAcceptable(Readers42, Readers26));
    EXPECT_FALSE(Cards->IsReaderTypeChangeAcceptable(Readers42, 0));
    // From no reader type at all the change is accepted, although the two cards look alike to a
    // 26-bit reader.
    EXPECT_TRUE(Cards->IsReaderTypeChangeAcceptable(0, Readers26));

    InTransaction([&] { Cards->GetCard(1)->Destroy(); });
    // One card cannot be confused with another, but an empty mask is still refused because nothing
    // could read it.
    EXPECT_TRUE(Cards->IsReaderTypeChangeAcceptable(Readers42, Readers26));
    EXPECT_FALSE(Cards->IsReaderTypeChangeAcceptable(Readers42, 0));
    // Without cards even no reader at all is acceptable.
    InTransaction([&] { Cards->GetCard(0)->Destroy(); });
    EXPECT_TRUE(Cards->IsReaderTypeChangeAcceptable(Readers42, 0));
}

TEST_F(CardTest, HolderAndCardSeeOneLinkFromEitherSide) {
    TPerson *anna = nullptr, *boris = nullptr;
    TCard* card = nullptr;
    InTransaction([&] {
        anna = NewPerson("Anna");
        boris = NewPerson("Boris");
        card = NewCard("Tessornet_01 card", "123456");
        card->SetCardHolder(anna);
    });
    EXPECT_EQ(card->GetCardHolder(), anna);
    EXPECT_TRUE(anna->GetCards()->IsContain(card));
    EXPECT_TRUE(Cards->IsContainCardOfCardHolder(anna));

    // Put into the other holder's set: the card follows and leaves the first set.
    InTransaction([&] { boris->GetCards()->Add(card); });
    // The link has two ends, the card's holder and the holder's set; a change at either end must
    // update the other and the previous holder.
    EXPECT_EQ(card->GetCardHolder(), boris);
    EXPECT_FALSE(anna->GetCards()->IsContain(card));
    EXPECT_FALSE(Cards->IsContainCardOfCardHolder(anna));

    InTransaction([&] { boris->GetCards()->Delete(card); });
    EXPECT_EQ(card->GetCardHolder(), nullptr);

    // A holder that goes leaves its cards without a holder; a card that goes leaves its holder's set.
    TCard* spare = nullptr;
    InTransaction([&] {
        card->SetCardHolder(anna);
        spare = NewCard("Spare", "ABCDEF");
        spare->SetCardHolder(boris);
    });
    InTransaction([&] { anna->Destroy(); });
    EXPECT_EQ(card->GetCardHolder(), nullptr);
    // Losing the holder does not remove the card: it stays in Cards and can be found by its code.
    EXPECT_EQ(Cards->GetCardByCode("123456"), card);
    InTransaction([&] { spare->Destroy(); });
    EXPECT_EQ(boris->GetCards()->GetCount(), 0);
}

TEST_F(CardTest, TheIssueHistoryRecordsEachNewNameCodeOrHolderOnce) {
    TPerson* anna = nullptr;
    TCard *one = nullptr, *two = nullptr;
    InTransaction([&] {
        anna = NewPerson("Anna");
        one = NewCard("One", "111111");
        two = NewCard("Two", "222222");
        one->SetCardHolder(anna);
        two->SetCardHolder(anna);
    });
    // Name, code and holder were set by separate calls, yet there is one record per card, with the
    // holder already in it.
    EXPECT_EQ(Issues(), (TNames{"One/FFFF111111/Anna", "Two/FFFF222222/Anna"}));
    EXPECT_EQ(one->GetLastCardIssue(), CardIssueHistory->GetCardIssue(0));

    // Renaming the holder: a record per card; the same name again adds none.
    InTransaction([&] { anna->SetName("Anna Berg"); });
    // The explicit calls to RegisterCardIssue must add nothing either, since name, code and holder
    // equal those of the last record.
    InTransaction([&] {
        anna->SetName("Anna Berg");
        for (int32_t i = 0; i < anna->GetCards()->GetCount(); ++i)
            anna->GetCards()->GetCard(i)->RegisterCardIssue();
    });
    EXPECT_EQ(Issues(), (TNames{"One/FFFF111111/Anna", "Two/FFFF222222/Anna", "One/FFFF111111/Anna Berg",
                                "Two/FFFF222222/Anna Berg"}));

    InTransaction([&] {
        one->SetName("One bis");
        two->SetCardHolder(nullptr);
    });
    // Four records were there; the new card name and the removed holder add one each. The second
    // has nothing after the last slash.
    EXPECT_EQ(Issues().size(), 6u);
    EXPECT_EQ(Issues()[4], "One bis/FFFF111111/Anna Berg");
    EXPECT_EQ(Issues()[5], "Two/FFFF222222/");

    // A card without storage has no history.
    TCard* loose = TCard::Create(nullptr, "Loose", "333333");
    loose->RegisterCardIssue();
    EXPECT_EQ(loose->GetLastCardIssue(), nullptr);
    TOBPersistent::FreeDetached(loose);
}

TEST_F(CardTest, ThePinIsKeptSealed) {
    TCard* card = nullptr;
    InTransaction([&] {
        card = NewCard("Tessornet_01 card", "123456");
        card->SetPIN("4711");
    });
    EXPECT_EQ(card->GetPIN(), "4711");
    // GetPIN returns the plain digits, so the stored field is read directly to see what would
    // reach the database.
    const auto stored = std::get<std::string>(GetFieldValue(*card, _Card_PIN));
    EXPECT_TRUE(TSecretBox::IsSealed(stored));
    EXPECT_EQ(stored.find("4711"), std::string::npos);

    // The same PIN again changes nothing; an editor's copy carries the sealed text.
    InTransaction([&] { card->SetPIN("4711"); });
    EXPECT_EQ(std::get<std::string>(GetFieldValue(*card, _Card_PIN)), stored);
    TCard* copy = TCard::Create(nullptr, "Copy", "654321");
    copy->Assign(card);
    // The sealed text is copied as it is and not sealed anew, and the copy can open it although it
    // has no storage.
    EXPECT_EQ(std::get<std::string>(GetFieldValue(*copy, _Card_PIN)), stored);
    EXPECT_EQ(copy->GetPIN(), "4711");
    TOBPersistent::FreeDetached(copy);

    InTransaction([&] { card->SetPIN(""); });
    EXPECT_FALSE(card->HasPIN());
    EXPECT_EQ(card->GetPIN(), "");
}
