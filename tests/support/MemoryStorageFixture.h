/*
 * Gives object-model tests a class with one field of each registered kind used here (string,
 * integer, object, object array, simple array) and a fixture that holds a new in-memory storage
 * for each test. A test creates items inside a transaction, by hand or through CreateSaved, and
 * then changes them through setters that report the field's id to the base class.
 */
#pragma once
// A small persistent class and an in-memory storage for the object-model tests.
#include "core/database/objects/OBMemoryStorage.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBTransaction.h"
#include "support/InTransaction.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kord::test {

// These start at -1 and are passed to the registration in InitMetadata; the setters use the same
// variables to say which field changes. Being inline, they are one set for all the sources of a
// test program.
inline int32_t _TestItem = -1, _TestItem_Name = -1, _TestItem_Number = -1, _TestItem_Other = -1,
               _TestItem_Others = -1, _TestItem_Codes = -1;

class TTestItem : public TOBPersistent {
public:
    // Ties each id to a member and its name. A new field needs an id, a line here and a setter
    // that uses that same id.
    static void InitMetadata() {
        RegisterClass<TTestItem, TOBPersistent>(_TestItem, "TTestItem")
            .String(_TestItem_Name, &TTestItem::FName, "FName")
            .Integer(_TestItem_Number, &TTestItem::FNumber, "FNumber")
            .Object(_TestItem_Other, &TTestItem::FOther, "FOther")
            .ObjectArray(_TestItem_Others, &TTestItem::FOthers, "FOthers")
            .SimpleArray(_TestItem_Codes, &TTestItem::FCodes, "FCodes");
    }

    const std::string& GetName() const { return FName; }
    void SetName(const std::string& value) { SetField(_TestItem_Name, FName, value); }
    int32_t GetNumber() const { return FNumber; }
    void SetNumber(int32_t value) { SetField(_TestItem_Number, FNumber, value); }
    TTestItem* GetOther() const { return FOther; }
    void SetOther(TTestItem* value) { SetField(_TestItem_Other, FOther, value); }
    // Adds to the array in place, so SetField cannot do the work; BeforeChange has to come first,
    // while the array still has its old content.
    void AddOther(TTestItem* value) {
        BeforeChange(_TestItem_Others);
        FOthers.push_back(value);
    }
    void SetCodes(std::vector<uint16_t> value) { SetField(_TestItem_Codes, FCodes, std::move(value)); }
    const std::vector<uint16_t>& GetCodes() const { return FCodes; }

    // Fills the fields directly in the callback given to New, not through the setters.
    static TTestItem* Create(TOBStorage* storage, const std::string& name, int32_t number = 0) {
        return New<TTestItem>(storage, [&](TTestItem& item) {
            item.FName = name;
            item.FNumber = number;
        });
    }

    // Tests can reach these directly, but a plain assignment skips SetField and what it does for a
    // change.
    std::string FName;
    int32_t FNumber = 0;
    TTestItem* FOther = nullptr;
    std::vector<TTestItem*> FOthers;
    std::vector<uint16_t> FCodes;
};

inline TAutoInitMetadata<TTestItem> TestItemMetadata;

class MemoryStorageTest : public ::testing::Test {
protected:
    void SetUp() override { Storage = std::make_unique<TOBMemoryStorage>(); }
    void TearDown() override { Storage.reset(); }

    // Runs fn in a committed transaction (rolled back and raised again on an exception).
    void InTransaction(const std::function<void()>& fn) { test::InTransaction(*Storage, fn); }

    // The pointer is set inside the transaction and returned after it has ended. If the creation
    // throws, the exception goes on to the test and nothing is returned.
    TTestItem* CreateSaved(const std::string& name, int32_t number = 0) {
        TTestItem* item = nullptr;
        InTransaction([&] { item = TTestItem::Create(Storage.get(), name, number); });
        return item;
    }

    std::unique_ptr<TOBMemoryStorage> Storage;
};

} // namespace kord::test
