/*
 * Holds plans and badges as sets of drawing items, paints them, copies items through a byte stream
 * and clears references to objects that go away. Painting keeps the caller's context in FPaint
 * just for the duration of PaintTo. The stream has a count, then a header per item, then a body
 * per item, so that the items exist before the first body is read; Assign copies a drawing this
 * way, and the clipboard functions turn such bytes into text and back. AcceptDrawingItemClass
 * decides which classes a drawing takes from a stream. UnlinkObject works on one loaded drawing,
 * UnlinkDrawingItems on the stored items of a whole database.
 */
#include "core/drawings/MyDrawing.h"

#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/drawings/DILink.h"
#include "core/drawings/DIRectangle.h"
#include "core/drawings/FieldProvider.h"
#include "core/graphics/Canvas.h"
#include "core/graphics/PersistentBrush.h"
#include "core/graphics/PersistentFont.h"
#include "core/graphics/PersistentPen.h"
#include "core/model/Root.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <mutex>
#include <string_view>

namespace kord {

int32_t _MyDrawing = -1;
int32_t _MyDrawing_Brush = -1;
int32_t _MyDrawing_Pen = -1;
int32_t _MyDrawing_Font = -1;
int32_t _MyDrawing_Items = -1;
int32_t _MyDrawing_Height = -1;
int32_t _MyDrawing_Width = -1;
int32_t _Plan = -1;
int32_t _PlanSet = -1;
int32_t _Badge = -1;
int32_t _BadgeSet = -1;

TPlanSet* Plans = nullptr;
TBadgeSet* Badges = nullptr;

static TAutoInitMetadata<TMyDrawing> MyDrawingMetadata;
static TAutoInitMetadata<TPlan> PlanMetadata;
static TAutoInitMetadata<TPlanSet> PlanSetMetadata;
static TAutoInitMetadata<TBadge> BadgeMetadata;
static TAutoInitMetadata<TBadgeSet> BadgeSetMetadata;
// The set pointers are just cleared, while the reset gives up this variable's share of the
// provider.
static TRootInitialization DrawingCollectionsInitialization(InitializeDrawingCollections, [] {
    Plans = nullptr;
    Badges = nullptr;
    FieldProvider.reset();
});

void TMyDrawing::InitMetadata() {
    TPersistentBrush::InitMetadata();
    TPersistentPen::InitMetadata();
    TPersistentFont::InitMetadata();
    TDrawingItemSet::InitMetadata();
    RegisterModelClass<TMyDrawing, TModelObject>(_MyDrawing, "TMyDrawing")
        .Object<TPersistentBrush>(_MyDrawing_Brush, &TMyDrawing::FBrush, "FBrush")
        .Object<TPersistentPen>(_MyDrawing_Pen, &TMyDrawing::FPen, "FPen")
        .Object<TPersistentFont>(_MyDrawing_Font, &TMyDrawing::FFont, "FFont")
        .Object<TDrawingItemSet>(_MyDrawing_Items, &TMyDrawing::FItems, "FItems")
        .Integer(_MyDrawing_Height, &TMyDrawing::FHeight, "FHeight")
        .Integer(_MyDrawing_Width, &TMyDrawing::FWidth, "FWidth");
}

// The brush, pen and font are created on the storage, the item set with this drawing as owner;
// DoDestroy ends the four of them.
void TMyDrawing::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FWidth = 700;
    FHeight = 500;
    FPen = TPersistentPen::Create(GetStorage());
    FBrush = TPersistentBrush::Create(GetStorage());
    FBrush->SetBrush({clBlack, bsSolid});
    FFont = TPersistentFont::Create(GetStorage());
    TFont font = FFont->GetFont();
    font.Size = 8;
    FFont->SetFont(font);
    FItems = TDrawingItemSet::Create(this);
}

void TMyDrawing::AfterConstruction() {
    TModelObject::AfterConstruction();
    // Set after construction and not in DoCreate, so the handler does not depend on the item set
    // having been made there.
    if (FItems)
        FItems->SetOnModify([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
            ItemsOnModify(object, action);
        });
}

void TMyDrawing::ItemsOnModify(TOBPersistent* object, TOBSetModifyAction action) {
    if (action != maAdd) return;
    // An item drawn first is added at the end of the set but painted before the ordinary ones, so
    // its place in the painting order is not its index and it has to be told.
    if (auto* item = dynamic_cast<TDrawingItem*>(object); item && item->IsDrawnFirst())
        item->ReflectOrderChange();
}

void TMyDrawing::PaintTo(const TPaintContext& context) {
    FPaint = context;
    // The canvas is the painter's: no item may reach it once this painting is over.
    struct TReleaseCanvas {
        TPaintContext& Paint;
        ~TReleaseCanvas() { Paint.Canvas = nullptr; }
    } release{FPaint};
    // Leaving here is covered by the release above as well.
    if (!FPaint.Canvas || !FItems) return;
    RestoreDefaultCanvas();
    // Two passes that keep the set's order within each group: with A, B, C, D in the set, of which
    // B and D are drawn first, the painting order is B, D, A, C.
    std::vector<TDrawingItem*> first, others;
    for (int32_t i = 0; i < FItems->GetCount(); ++i)
        if (TDrawingItem* item = FItems->GetDrawingItem(i))
            (item->IsDrawnFirst() ? first : others).push_back(item);
    for (TDrawingItem* item : first)
        item->DrawCurrent();
    for (TDrawingItem* item : others)
        item->DrawCurrent();
    // Handles come after the items so that they lie on top. The canvas is restored after each
    // item's handles, because drawing them may leave another pen or brush behind.
    if (TDrawingItemSet* selection = FPaint.Selection)
        for (int32_t i = 0; i < selection->GetCount(); ++i)
            if (TDrawingItem* item = selection->GetDrawingItem(i)) {
                item->DrawHandles();
                RestoreDefaultCanvas();
            }
}

void TMyDrawing::RestoreDefaultCanvas() {
    TCanvas* canvas = FPaint.Canvas;
    if (!canvas) return;
    // The brush and pen are fixed values; the font is the drawing's own, or a default one when
    // there is none.
    canvas->SetBrush({clWhite, bsSolid});
    canvas->SetPen({1, psSolid, clBlack, pmCopy});
    canvas->SetFont(FFont ? FFont->GetFont() : TFont{});
}

void TMyDrawing::DoDestroy() {
    TModelObject::DoDestroy();
    // The items go while the brush, pen and font still exist. Parts already in destruction are
    // left alone.
    if (FItems && FItems->GetState() != osDestruction) FItems->Destroy();
    for (TOBPersistent* part : std::initializer_list<TOBPersistent*>{FBrush, FPen, FFont})
        if (part && part->GetState() != osDestruction) part->Destroy();
}

void TMyDrawing::SetWidth(int32_t value) {
    if (SetField(_MyDrawing_Width, FWidth, value)) DoChange(nmChanged);
}

void TMyDrawing::SetHeight(int32_t value) {
    if (SetField(_MyDrawing_Height, FHeight, value)) DoChange(nmChanged);
}

bool TMyDrawing::AcceptDrawingItemClass(int32_t classId) const {
    return classId >= 0;
}

namespace {

// The class is exactly one of the named ones (a name not registered matches nothing).
bool IsOneOf(int32_t classId, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
        const int32_t id = FindClassIdByName(name);
        // Without the test for id >= 0, an unregistered name and an invalid class of -1 would
        // compare equal and be accepted.
        return id >= 0 && id == classId;
    });
}

} // namespace

bool TPlan::AcceptDrawingItemClass(int32_t classId) const {
    // Derived classes are not accepted here: a class that inherits from TDIText needs its own
    // entry in this list.
    return IsOneOf(classId, {"TDIBitmap", "TDILine", "TDIRectangle", "TDIText", "TDIWall", "TDIRoom",
                             "TDIAperture", "TDIDevice"});
}

bool TBadge::AcceptDrawingItemClass(int32_t classId) const {
    if (IsOneOf(classId, {"TDIBitmap", "TDIBitmapField", "TDILine", "TDIRectangle"})) return true;
    // Unlike a plan, a badge takes TDIText together with the classes derived from it. Both ids are
    // tested first because ClassInheritsFrom needs registered classes.
    const int32_t text = FindClassIdByName("TDIText");
    return text >= 0 && classId >= 0 && ClassInheritsFrom(classId, text);
}

TDrawingItem* TMyDrawing::FindObject(const TModelObject* object) const {
    // Null has to be refused here, or the first item without a linked object would count as a
    // match.
    if (!object || !FItems) return nullptr;
    for (int32_t i = 0; i < FItems->GetCount(); ++i)
        if (TDrawingItem* item = FItems->GetDrawingItem(i); item && item->GetLinkedObject() == object)
            return item;
    return nullptr;
}

TDrawingItem* TMyDrawing::GetStreamItem(int32_t number) const {
    // 0 is the number of an item that is not being streamed, so it would match nearly any item.
    // The numbers hold just while PutItemsToByteStream or GetItemsFromByteStream runs.
    if (number == 0 || !FItems) return nullptr;
    for (int32_t i = 0; i < FItems->GetCount(); ++i)
        if (TDrawingItem* item = FItems->GetDrawingItem(i); item && item->GetStreamNumber() == number)
            return item;
    return nullptr;
}

void TMyDrawing::Assign(TModelObject* source) {
    TNotificationLock lock(*this);
    TModelObject::Assign(source);
    auto* drawing = dynamic_cast<TMyDrawing*>(source);
    // Copying a drawing to itself must end here, since the items are deleted further down.
    if (!drawing || drawing == this) return;
    FBrush->SetBrush(drawing->FBrush->GetBrush());
    FPen->SetPen(drawing->FPen->GetPen());
    FFont->SetFont(drawing->FFont->GetFont());
    bool sized = SetField(_MyDrawing_Height, FHeight, drawing->FHeight);
    // SetField stands on the left so that it runs even when the height has changed; with the
    // operands swapped, || would skip the width.
    sized = SetField(_MyDrawing_Width, FWidth, drawing->FWidth) || sized;
    if (sized) DoChange(nmChanged);
    std::vector<TDrawingItem*> items;
    for (int32_t i = 0; i < drawing->FItems->GetCount(); ++i)
        if (TDrawingItem* item = drawing->FItems->GetDrawingItem(i)) items.push_back(item);
    TByteStream stream;
    // The source is written out completely before this drawing loses its items. Reading them back
    // creates new objects, and item classes this drawing does not accept are dropped, such as a
    // badge's TDIBitmapField copied to a plan.
    PutItemsToByteStream(items, stream);
    // Deleting from the end keeps the remaining indexes valid.
    while (FItems->GetCount() > 0)
        FItems->Delete(FItems->GetCount() - 1);
    stream.SetPosition(0);
    GetItemsFromByteStream(stream, *this);
}

void TMyDrawing::UnlinkObject(const TModelObject* object) {
    if (!object || !FItems) return;
    // The items are collected first, so that changing the links cannot disturb the walk through
    // the set.
    std::vector<TDrawingItem*> linked;
    for (int32_t i = 0; i < FItems->GetCount(); ++i)
        if (TDrawingItem* item = FItems->GetDrawingItem(i); item && item->GetLinkedObject() == object)
            linked.push_back(item);
    for (TDrawingItem* item : linked)
        item->SetLinkedObject(nullptr);
    // A text field showing the deleted field shows the name instead.
    for (int32_t i = 0; i < FItems->GetCount(); ++i)
        if (auto* field = dynamic_cast<TDITextField*>(FItems->GetItems(i));
            field && field->GetField() == object)
            field->SetField(FieldProvider ? FieldProvider->GetNameField() : nullptr);
}

void TMyDrawing::PutItemsToByteStream(const std::vector<TDrawingItem*>& items, TByteStreamAbstract& stream) {
    // Numbers run from 1, as 0 means none. They are set before any body is written, so a body can
    // name an item that comes later in the list.
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i]->SetStreamNumber(static_cast<int32_t>(i + 1));
    // The numbers are cleared on leaving, also when writing throws; a leftover number would make
    // GetStreamItem find the wrong item later.
    struct TResetNumbers {
        const std::vector<TDrawingItem*>& Items;
        ~TResetNumbers() {
            for (TDrawingItem* item : Items)
                item->SetStreamNumber(0);
        }
    } reset{items};
    stream.Put(static_cast<int32_t>(items.size()));
    for (TDrawingItem* item : items) {
        stream.Put(static_cast<int32_t>(GetTypeId(item->GetClassId())));
        stream.Put(item->GetName());
    }
    for (TDrawingItem* item : items) {
        const std::size_t p = stream.GetPosition();
        // Holds the place of the end position, which is known once the body is written. The
        // position counts from the start of the stream, not of the body: one item with an empty
        // name in a new stream has its header at 4 to 11, this field at 12 and its body at 16, so
        // a body of 20 bytes puts 36 here. The last step returns to the end for the next item.
        stream.Put(int32_t{0});
        item->PutToByteStream(stream);
        const std::size_t q = stream.GetPosition();
        stream.SetPosition(p);
        stream.Put(static_cast<int32_t>(q));
        stream.SetPosition(q);
    }
}

namespace {

// The smallest header (class number, empty name) and body (end position) an entry can have.
constexpr std::size_t MinimumEntrySize = 4 + 4 + 4;

// The class a stored type id names; -1 for none.
int32_t ClassOfTypeId(int32_t typeId) {
    if (typeId <= 0) return -1;
    // An unknown type id becomes -1 instead of an exception, so the reader can stop at it and keep
    // the items made so far.
    try {
        return ConvertTypeIdToClassId(typeId);
    } catch (const Exception&) {
        return -1;
    }
}

[[noreturn]] void StreamFault(std::size_t position, const std::string& fault) {
    RaiseDrawingStreamError(position, fault);
}

} // namespace

void RaiseDrawingStreamError(std::size_t position, const std::string& fault) {
    throw EDrawingStreamError("Drawing item stream fault at position " + std::to_string(position) + ": " +
                              fault);
}

std::vector<TDrawingItem*> TMyDrawing::GetItemsFromByteStream(TByteStreamAbstract& stream,
                                                              TMyDrawing& drawing) {
    std::vector<TDrawingItem*> created;
    std::vector<TDrawingItem*> result;
    std::size_t position = stream.GetPosition();
    auto resetNumbers = [&] {
        for (TDrawingItem* item : created)
            item->SetStreamNumber(0);
    };
    // A stream that fails leaves none of the items read so far in the drawing.
    TUndoOnFailure undoOnFailure([&] {
        // The numbers are cleared while the items still exist; then the newest item is destroyed
        // first.
        resetNumbers();
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            if ((*it)->GetState() != osDestruction) (*it)->Destroy();
    });
    try {
        // The test below divides the bytes left after the count by 12, the size of the smallest
        // entry: with 30 bytes left at most 2 items are believed. This also bounds the vector that
        // is allocated from the count.
        int32_t count = 0;
        stream.Get(count);
        // Every entry takes bytes: a count the rest of the stream cannot hold is refused before
        // anything is allocated.
        if (count < 0 ||
            static_cast<std::size_t>(count) > (stream.GetSize() - stream.GetPosition()) / MinimumEntrySize)
            StreamFault(position, "item count " + std::to_string(count) + " does not fit the stream");
        // The result has one place per stored item and stays null where no item was made, so
        // callers must expect null entries.
        result.assign(static_cast<std::size_t>(count), nullptr);
        int32_t headers = 0;
        for (; headers < count; ++headers) {
            position = stream.GetPosition();
            int32_t typeId = 0;
            stream.Get(typeId);
            const int32_t classId = ClassOfTypeId(typeId);
            // A class that is unknown or no drawing item ends the reading of headers without an
            // error.
            if (classId < LowClassId || classId > HighClassId() || !ClassInheritsFrom(classId, _DrawingItem))
                break;
            position = stream.GetPosition();
            std::string name;
            stream.Get(name);
            // The name has been read by now, so the stream stands at the next header. The place in
            // the result stays null and the later items keep their numbers: if the second of three
            // is refused, the others remain 1 and 3, as the writer numbered them.
            if (!drawing.AcceptDrawingItemClass(classId)) continue;
            position = stream.GetPosition();
            auto* item =
                dynamic_cast<TDrawingItem*>(TModelObject::CreateOfClass(classId, drawing.FItems, name));
            if (!item) StreamFault(position, "class " + std::to_string(typeId) + " makes no drawing item");
            created.push_back(item);
            // Matches the i + 1 of the writer, so numbers stored in the bodies lead to the same
            // items through GetStreamItem.
            item->SetStreamNumber(headers + 1);
            result[static_cast<std::size_t>(headers)] = item;
        }
        // An early end leaves the items made so far with their defaults; their bodies are not read.
        if (headers == count) {
            std::size_t previousEnd = stream.GetPosition();
            for (int32_t i = 0; i < count; ++i) {
                position = stream.GetPosition();
                int32_t end = 0;
                stream.Get(end);
                const std::size_t bodyStart = stream.GetPosition();
                // The end must not lie before the body or beyond the stream; it is tested before
                // it is used as a position to jump to.
                if (end < 0 || static_cast<std::size_t>(end) < bodyStart ||
                    static_cast<std::size_t>(end) > stream.GetSize() ||
                    static_cast<std::size_t>(end) <= previousEnd)
                    StreamFault(position, "end position " + std::to_string(end) + " is out of order");
                previousEnd = static_cast<std::size_t>(end);
                TDrawingItem* item = result[static_cast<std::size_t>(i)];
                if (!item) {
                    // The body of an item that was not accepted is passed over unread with the
                    // help of its end position.
                    stream.SetPosition(static_cast<std::size_t>(end));
                    continue;
                }
                item->GetFromByteStream(stream);
                // An item has to consume exactly its own body. Reading less or more would shift
                // the start of the entries after it.
                if (stream.GetPosition() != static_cast<std::size_t>(end))
                    StreamFault(bodyStart, "body ends at " + std::to_string(stream.GetPosition()) +
                                               ", not at its end position " + std::to_string(end));
            }
        }
    } catch (const EDrawingStreamError&) {
        // Passed on unchanged, or the handler below would wrap the message again and replace its
        // position.
        throw;
    } catch (const std::exception& e) {
        // Other failures, such as a read past the end, are reported at the start of the element
        // being read, which is why position is renewed before the reads.
        StreamFault(position, e.what());
    }
    resetNumbers();
    return result;
}
void TPlan::InitMetadata() {
    TMyDrawing::InitMetadata();
    RegisterModelClass<TPlan, TMyDrawing>(_Plan, "TPlan");
}

void TBadge::InitMetadata() {
    TMyDrawing::InitMetadata();
    RegisterModelClass<TBadge, TMyDrawing>(_Badge, "TBadge");
}

void TPlanSet::InitMetadata() {
    RegisterClass<TPlanSet, TModelSet>(_PlanSet, "TPlanSet");
}

TPlanSet* TPlanSet::Create(TModelObject* owner) {
    TPlan::InitMetadata();
    return TModelSet::Create<TPlanSet>(owner, _Plan, true);
}

void TBadgeSet::InitMetadata() {
    RegisterClass<TBadgeSet, TModelSet>(_BadgeSet, "TBadgeSet");
}

TBadgeSet* TBadgeSet::Create(TModelObject* owner) {
    TBadge::InitMetadata();
    return TModelSet::Create<TBadgeSet>(owner, _Badge, true);
}

namespace {

// The ids of the stored links to an object.
class TLinksToObjectQuery : public TOBADOQuery {
public:
    TLinksToObjectQuery(TOBADOStorage& storage, TObjectId object)
        : TOBADOQuery(storage.GetConnection(), storage.GetMainMetadata(), {}) {
        // Selects the link objects, not the items; the owning item is found through the loaded
        // link.
        SetSelection(_DILink, {TSqlColumnRef::ObjectId()});
        Where(TSqlCondition::Field(_DILink_LinkedObject, soEqual, TSqlValue(object.Value)));
    }
};

// The ids of the stored text fields that show an object.
class TTextFieldsOfObjectQuery : public TOBADOQuery {
public:
    TTextFieldsOfObjectQuery(TOBADOStorage& storage, TObjectId object)
        : TOBADOQuery(storage.GetConnection(), storage.GetMainMetadata(), {}) {
        SetSelection(_DITextField, {TSqlColumnRef::ObjectId()});
        Where(TSqlCondition::Field(_DITextField_Field, soEqual, TSqlValue(object.Value)));
    }
};

} // namespace

// The stored links and text fields name the items to change: no plan or badge is loaded for it.
void UnlinkDrawingItems(const TModelObject* object) {
    // An object with a temporary id has no stored row, so no stored link or field can refer to it.
    if (!object || object->GetObjectId().IsTemporary()) return;
    auto* database = dynamic_cast<TOBADOStorage*>(object->GetStorage());
    if (!database) return;
    std::vector<TObjectId> ids, fieldIds;
    {
        // The storage is locked just while both queries run and their ids are copied; the objects
        // are loaded after the queries are closed.
        std::lock_guard lock(*database);
        TLinksToObjectQuery query(*database, object->GetObjectId());
        for (query.Execute(); !query.IsEof(); query.MoveNext())
            ids.emplace_back(query.GetRecordset().GetInt64(0));
        TTextFieldsOfObjectQuery fields(*database, object->GetObjectId());
        for (fields.Execute(); !fields.IsEof(); fields.MoveNext())
            fieldIds.emplace_back(fields.GetRecordset().GetInt64(0));
    }
    std::vector<TDrawingItem*> items;
    // The rows show what was stored, while a loaded link may have been changed since. The link in
    // memory is therefore compared again, and a link without an owner item is passed over.
    for (const TObjectId id : ids)
        if (auto* link = dynamic_cast<TDILink*>(database->GetObject(id));
            link && link->GetLinkedObject() == object && link->GetOwnerItem())
            items.push_back(link->GetOwnerItem());
    for (TDrawingItem* item : items)
        item->SetLinkedObject(nullptr);
    // A field that still shows the object is switched to the name field, or to none when no
    // provider is installed.
    for (const TObjectId id : fieldIds)
        if (auto* field = dynamic_cast<TDITextField*>(database->GetObject(id));
            field && field->GetField() == object)
            field->SetField(FieldProvider ? FieldProvider->GetNameField() : nullptr);
}

const char* const DrawingClipboardMarker = "{FC8C664D-3E0F-442F-B5A7-EE3E790F03C3}";

std::string DrawingStreamToClipboardText(const std::vector<unsigned char>& bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text(DrawingClipboardMarker);
    text.reserve(text.size() + bytes.size() * 2);
    // The high half comes first: the byte 0x2F becomes the characters 2 and F.
    for (const unsigned char b : bytes) {
        text.push_back(Digits[b >> 4]);
        text.push_back(Digits[b & 0x0F]);
    }
    return text;
}

bool DrawingStreamFromClipboardText(std::string_view text, std::vector<unsigned char>& bytes) {
    const std::string_view marker(DrawingClipboardMarker);
    // The marker has 38 characters, so an even total length means that the digits after it form
    // whole pairs.
    if (text.size() % 2 != 0 || !text.starts_with(marker)) return false;
    auto digit = [](char c) -> int {
        // Lower-case digits are refused, as the writer produces upper-case ones.
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Decoded into a local vector, so the caller's bytes stay untouched when a bad digit turns up
    // halfway. A marker with nothing after it succeeds and gives an empty vector.
    std::vector<unsigned char> out;
    out.reserve((text.size() - marker.size()) / 2);
    for (std::size_t i = marker.size(); i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    bytes = std::move(out);
    return true;
}

void InitializeDrawingCollections() {
    Plans = ProvideRootCollection<TPlanSet>(_Plan, [] { return TPlanSet::Create(nullptr); });
    Badges = ProvideRootCollection<TBadgeSet>(_Badge, [] { return TBadgeSet::Create(nullptr); });
    // Installs the default provider and replaces one set earlier, so another unit has to install
    // its own after this has run.
    FieldProvider = std::make_shared<TOBFieldProvider>();
}

} // namespace kord
