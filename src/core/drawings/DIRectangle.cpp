/*
 * Implements the plain rectangle, the text item and the text field, each extending the one before
 * it in metadata and stream body. The base class's DrawCurrent puts pen and brush on the canvas
 * before the Draw overrides here run, and these do nothing without a canvas. Text is painted,
 * measured and streamed through the virtual GetText, so a text field changes what is shown by
 * overriding that one method. Property setters call DoChange after writing a field, while the
 * stream readers write fields without it. A reader must take values in exactly the order its
 * writer puts them, base part first.
 */
#include "core/drawings/DIRectangle.h"

#include "core/database/objects/OBStorage.h"
#include "core/drawings/DILink.h"
#include "core/drawings/FieldProvider.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/graphics/Canvas.h"
#include "core/graphics/PersistentBrush.h"
#include "core/graphics/PersistentFont.h"
#include "core/graphics/PersistentPen.h"
#include "core/graphics/PersistentRect.h"
#include "core/model/ModelUtils.h"

#include <algorithm>
#include <cmath>

namespace kord {

// The ids start at -1 and are handed to the registration calls in InitMetadata; SetField later
// takes them to tell which field is being written.
int32_t _DIRectangle = -1;
int32_t _DIRectangle_RotateAngle = -1;
int32_t _DIText = -1;
int32_t _DIText_Text = -1;
int32_t _DIText_LinkedItem = -1;
int32_t _DIText_Font = -1;
int32_t _DIText_AutoSize = -1;
int32_t _DIText_Align = -1;
int32_t _DIText_WordBreak = -1;
int32_t _DITextField = -1;
int32_t _DITextField_Field = -1;

static TAutoInitMetadata<TDIRectangle> DIRectangleMetadata;
static TAutoInitMetadata<TDIText> DITextMetadata;
static TAutoInitMetadata<TDITextField> DITextFieldMetadata;

namespace {

bool IsBreak(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// "Front door key" becomes "Front", CR LF, "door key". With two trailing blanks, "Front  " gives
// "Front", CR LF and one blank. A text that starts with a blank gets an empty first line.
std::string BreakAfterFirstWord(const std::string& text) {
    const auto first = std::find_if(text.begin(), text.end(), IsBreak);
    if (first == text.end()) return text;
    auto rest = std::find_if_not(first, text.end(), IsBreak);
    // A run that reaches the end leaves its own second character onwards.
    if (rest == text.end()) rest = first + 1;
    return std::string(text.begin(), first) + "\r\n" + std::string(rest, text.end());
}

// ---- TDIRectangle ----

void TDIRectangle::InitMetadata() {
    // The parent comes first because the registration below builds on it. Derived classes call
    // this too, so it can run more than once.
    TDrawingItem::InitMetadata();
    RegisterModelClass<TDIRectangle, TDrawingItem>(_DIRectangle, "TDIRectangle")
        .Integer(_DIRectangle_RotateAngle, &TDIRectangle::FRotateAngle, "FRotateAngle");
}

void TDIRectangle::DoCreate(TModelSet* set, const std::string& name) {
    TDrawingItem::DoCreate(set, name);
    // The base class has just set a solid brush; keeping its colour but clearing the style leaves
    // the inside of the rectangle unfilled.
    GetBrush()->SetBrush({GetBrush()->GetBrush().Color, bsClear});
}

void TDIRectangle::SetRotateAngle(int32_t value) {
    if (SetField(_DIRectangle_RotateAngle, FRotateAngle, value)) DoChange(nmChanged);
}

void TDIRectangle::Draw() {
    if (TCanvas* canvas = GetCanvas()) canvas->Rectangle(GetRect());
}

void TDIRectangle::PutToByteStream(TByteStreamAbstract& stream) const {
    TDrawingItem::PutToByteStream(stream);
    stream.Put(FRotateAngle);
}

void TDIRectangle::GetFromByteStream(TByteStreamAbstract& stream) {
    TDrawingItem::GetFromByteStream(stream);
    int32_t angle = 0;
    stream.Get(angle);
    SetField(_DIRectangle_RotateAngle, FRotateAngle, angle);
}

// ---- TDIText ----

void TDIText::InitMetadata() {
    TDIRectangle::InitMetadata();
    TPersistentFont::InitMetadata();
    RegisterModelClass<TDIText, TDIRectangle>(_DIText, "TDIText")
        .String(_DIText_Text, &TDIText::FText, "FText")
        .Object<TDrawingItem>(_DIText_LinkedItem, &TDIText::FLinkedItem, "FLinkedItem")
        .Object<TPersistentFont>(_DIText_Font, &TDIText::FFont, "FFont")
        .Boolean(_DIText_AutoSize, &TDIText::FAutoSize, "FAutoSize")
        .Integer(_DIText_Align, &TDIText::FAlign, "FAlign")
        .Integer(_DIText_WordBreak, &TDIText::FWordBreak, "FWordBreak");
}

void TDIText::DoCreate(TModelSet* set, const std::string& name) {
    TDIRectangle::DoCreate(set, name);
    TPen pen = GetPen()->GetPen();
    // Draw outlines the item with canvas->Rectangle, so a clear pen is what keeps a new text free
    // of a border.
    pen.Style = psClear;
    GetPen()->SetPen(pen);
    FFont = TPersistentFont::Create(GetStorage());
    FAutoSize = false;
}

void TDIText::AfterConstruction() {
    TDIRectangle::AfterConstruction();
    // The font is a separate object, so a change made directly on it reaches the item's listeners
    // only through this handler.
    if (FFont) FFont->SetOnChange([this](TPersistentFont&) { DoChange(nmChanged); });
}

void TDIText::DoDestroy() {
    // The link holds a pointer to its caption, so it must let go before this item disappears. The
    // state tests leave alone an owner or link that is itself being destroyed, and the comparison
    // spares a link that has another caption by now.
    if (FLinkedItem && FLinkedItem->GetState() != osDestruction)
        if (TDILink* link = FLinkedItem->GetLink();
            link && link->GetState() != osDestruction && link->GetCaption() == this)
            link->SetCaption(nullptr);
    TDIRectangle::DoDestroy();
    if (FFont && FFont->GetState() != osDestruction) FFont->Destroy();
}

void TDIText::SetText(const std::string& text) {
    if (text == FText) return;
    // Held across all the steps because SetSizeToFit ends in SetBaseRect, which calls DoChange on
    // its own.
    TNotificationLock lock(*this);
    SetField(_DIText_Text, FText, text);
    if (FAutoSize) SetSizeToFit();
    DoChange(nmChanged);
}

void TDIText::SetAlign(TTextAlign align) {
    if (SetField(_DIText_Align, FAlign, static_cast<int32_t>(align))) DoChange(nmChanged);
}

void TDIText::SetWordBreak(TTextWordBreak mode) {
    if (SetField(_DIText_WordBreak, FWordBreak, static_cast<int32_t>(mode))) DoChange(nmChanged);
}

void TDIText::SetAutoSize(bool value) {
    if (value == FAutoSize) return;
    TNotificationLock lock(*this);
    SetField(_DIText_AutoSize, FAutoSize, value);
    if (value) SetSizeToFit();
    DoChange(nmChanged);
}

void TDIText::SetSizeToFit() {
    TCanvas* canvas = GetCanvas();
    const TFont font = FFont ? FFont->GetFont() : TFont{};
    // Measuring a fixed sample with a tall letter and a descender makes the height independent of
    // the text, so an empty text still gets a full line. A text 60 wide with a sample height of 13
    // at left 10, top 20 gives the rectangle 10, 20, 74, 37; the extra 4 is the margin of 2 per
    // side that Draw leaves.
    const int32_t height = MeasureText(canvas, font, "Wg").Cy;
    const int32_t width = MeasureText(canvas, font, GetText()).Cx;
    const TRect r = GetRect();
    SetRect({r.Left, r.Top, r.Left + width + 4, r.Top + height + 4});
}

void TDIText::SetParent(TDrawingItem* item) {
    if (SetField(_DIText_LinkedItem, FLinkedItem, item)) DoChange(nmChanged);
}

void TDIText::Draw() {
    TCanvas* canvas = GetCanvas();
    if (!canvas) return;
    const TRect r = GetRect();
    canvas->Rectangle(r);
    const TPaintContext& paint = GetMyDrawing()->GetPaintContext();
    TFont font = FFont ? FFont->GetFont() : TFont{};
    // The smaller of the two axis factors is taken so that the font does not outgrow the tighter
    // direction. The result is cut towards zero: size 9 with factors 1.25 and 2 and a font scale
    // of 1 gives 11.25, so 11.
    const double scale = std::min(paint.Transform[0], paint.Transform[3]) * paint.FontScale;
    font.Size = static_cast<int32_t>(std::trunc(font.Size * scale));
    canvas->SetFont(font);
    // Left alignment adds no flag, and neither does a word break mode other than the three tested
    // below.
    uint32_t flags = tfEndEllipsis;
    if (FAlign == taCenter) flags |= tfCenter;
    if (FAlign == taRight) flags |= tfRight;
    if (FWordBreak == twbAutomaticWordBreak || FWordBreak == twbAutomaticFirstWordBreak) flags |= tfWordBreak;
    if (FWordBreak == twbSinleLine) flags |= tfSingleLine;
    // The first-word mode also sets tfWordBreak above, so the part after the inserted line break
    // can still wrap.
    const std::string text =
        FWordBreak == twbAutomaticFirstWordBreak ? BreakAfterFirstWord(GetText()) : GetText();
    canvas->TextRect({r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2}, text, flags);
}

void TDIText::PutToByteStream(TByteStreamAbstract& stream) const {
    TDIRectangle::PutToByteStream(stream);
    stream.Put(GetText());
    // The owner is written as its place in the item list, since pointers mean nothing in a copy; 0
    // stands for no owner.
    stream.Put(FLinkedItem ? FLinkedItem->GetStreamNumber() : int32_t{0});
    FFont->PutToByteStream(stream);
    stream.Put(FAutoSize);
    stream.Put(FAlign);
    stream.Put(FWordBreak);
}

void TDIText::GetFromByteStream(TByteStreamAbstract& stream) {
    TDIRectangle::GetFromByteStream(stream);
    std::string text;
    stream.Get(text);
    int32_t number = 0;
    stream.Get(number);
    TDrawingItem* owner = GetMyDrawing() ? GetMyDrawing()->GetStreamItem(number) : nullptr;
    FFont->GetFromByteStream(stream);
    bool autoSize = false;
    stream.Get(autoSize);
    // Taken before the value is read, so that an error names where the bad value starts.
    std::size_t position = stream.GetPosition();
    int32_t align = 0;
    stream.Get(align);
    // Checked as a plain integer because GetAlign later casts it to the enum unchecked: 0 to 2
    // pass, while -1 or 3 raise an error.
    if (align < taLeft || align > taRight)
        RaiseDrawingStreamError(position, "text alignment " + std::to_string(align));
    position = stream.GetPosition();
    int32_t wordBreak = 0;
    stream.Get(wordBreak);
    if (wordBreak < 0 || wordBreak > static_cast<int32_t>(twbSinleLine))
        RaiseDrawingStreamError(position, "word break mode " + std::to_string(wordBreak));
    // These fields are assigned only after the checks above, so a bad alignment or word break mode
    // leaves them as they were; the base part and the font have been read by then. An item that
    // names itself as owner gets none, or GetParent would return the item itself.
    SetField(_DIText_Text, FText, text);
    SetField(_DIText_LinkedItem, FLinkedItem, owner == this ? nullptr : owner);
    SetField(_DIText_AutoSize, FAutoSize, autoSize);
    SetField(_DIText_Align, FAlign, align);
    SetField(_DIText_WordBreak, FWordBreak, wordBreak);
}

// ---- TDITextField ----

void TDITextField::InitMetadata() {
    TDIText::InitMetadata();
    RegisterModelClass<TDITextField, TDIText>(_DITextField, "TDITextField")
        .Object<TOBPersistent>(_DITextField_Field, &TDITextField::FField, "FField")
        .Indexed();
}

void TDITextField::SetField(TOBPersistent* field) {
    // The qualified name selects the inherited field writer rather than this one-argument
    // overload.
    if (TDIText::SetField(_DITextField_Field, FField, field)) DoChange(nmChanged);
}

std::string TDITextField::GetFieldName() const {
    // The cast yields null for a missing field or one of another class, and the provider receives
    // that null. Without a provider the name is empty, so GetText shows "[]".
    return FieldProvider ? FieldProvider->GetFieldName(dynamic_cast<const TOBField*>(FField)) : std::string();
}

std::string TDITextField::GetFieldValue() const {
    const TModelObject* object = GetMyDrawing() ? GetMyDrawing()->GetPaintContext().LinkedObject : nullptr;
    return FieldProvider ? FieldProvider->GetFieldValue(dynamic_cast<const TOBField*>(FField), object)
                         : std::string();
}

std::string TDITextField::GetText() const {
    const TMyDrawing* drawing = GetMyDrawing();
    // The paint context decides, so the same item can give a different text, and a different
    // fitted width, from one call to the next.
    if (!drawing || drawing->GetPaintContext().EditMode || !drawing->GetPaintContext().LinkedObject)
        return "[" + GetFieldName() + "]";
    return GetFieldValue();
}

void TDITextField::PutToByteStream(TByteStreamAbstract& stream) const {
    TDIText::PutToByteStream(stream);
    stream.Put(GetPersistentObjectId(FField).Value);
}

void TDITextField::GetFromByteStream(TByteStreamAbstract& stream) {
    TDIText::GetFromByteStream(stream);
    const std::size_t position = stream.GetPosition();
    int64_t id = 0;
    stream.Get(id);
    TOBPersistent* field = nullptr;
    // An empty id is a valid "no field". Any other id must lead to a data field in the storage, or
    // reading stops with an error instead of dropping the field.
    if (TObjectId(id) != EmptyObjectId) {
        TOBStorage* storage = GetStorage();
        if (!storage) RaiseDrawingStreamError(position, "data field cannot be found without a database");
        field = dynamic_cast<TOBField*>(storage->GetObject(TObjectId(id)));
        if (!field) RaiseDrawingStreamError(position, "object " + std::to_string(id) + " is no data field");
    }
    TDIText::SetField(_DITextField_Field, FField, field);
}

} // namespace kord
