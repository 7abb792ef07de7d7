#pragma once
// Rectangular items: plain rectangles, texts (also the captions under linked items) and text fields
// that show a data field of the object a badge is printed for.
#include "core/drawings/DrawingItem.h"

#include <array>
#include <string>

namespace kord {

// Declared with the model's display strings (core/model/ModelUtils.h), which their users include.
enum TTextWordBreak : uint8_t;

class TPersistentFont;

extern int32_t _DIRectangle;
extern int32_t _DIRectangle_RotateAngle;
extern int32_t _DIText;
extern int32_t _DIText_Text;
extern int32_t _DIText_LinkedItem;
extern int32_t _DIText_Font;
extern int32_t _DIText_AutoSize;
extern int32_t _DIText_Align;
extern int32_t _DIText_WordBreak;
extern int32_t _DITextField;
extern int32_t _DITextField_Field;

enum TTextAlign : int32_t {
    taLeft = 0,
    taCenter = 1,
    taRight = 2
};

// The part before the first blank, tab, CR or LF; then, when anything follows, CR LF and the rest from
// the first character after that run that is none of them.
std::string BreakAfterFirstWord(const std::string& text);

class TDIRectangle : public TDrawingItem {
public:
    static void InitMetadata();

    // Stored and edited; drawing does not turn the item.
    int32_t GetRotateAngle() const { return FRotateAngle; }
    void SetRotateAngle(int32_t value);

    void Draw() override;
    void PutToByteStream(TByteStreamAbstract& stream) const override;
    void GetFromByteStream(TByteStreamAbstract& stream) override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    int32_t FRotateAngle = 0;
};

class TDIText : public TDIRectangle {
public:
    static void InitMetadata();

    // What the item shows.
    virtual std::string GetText() const { return FText; }
    const std::string& GetStoredText() const { return FText; }
    void SetText(const std::string& text);
    TPersistentFont* GetFont() const { return FFont; }
    TTextAlign GetAlign() const { return static_cast<TTextAlign>(FAlign); }
    void SetAlign(TTextAlign align);
    TTextWordBreak GetWordBreak() const { return static_cast<TTextWordBreak>(FWordBreak); }
    void SetWordBreak(TTextWordBreak mode);
    bool GetAutoSize() const { return FAutoSize; }
    // Turning it on fits the size at once.
    void SetAutoSize(bool value);
    // The view rectangle keeps its left and top and takes the text's width and the height of "Wg", 4
    // more each way: measured on the canvas while the drawing paints, estimated otherwise.
    void SetSizeToFit();

    // The item whose caption this is.
    TDrawingItem* GetParent() const override { return FLinkedItem; }
    void SetParent(TDrawingItem* item) override;
    void Draw() override;
    void PutToByteStream(TByteStreamAbstract& stream) const override;
    void GetFromByteStream(TByteStreamAbstract& stream) override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    // The owner's link loses its caption; the font goes with the item.
    void DoDestroy() override;

private:
    std::string FText;
    TDrawingItem* FLinkedItem = nullptr;
    TPersistentFont* FFont = nullptr;
    bool FAutoSize = false;
    int32_t FAlign = taLeft;
    int32_t FWordBreak = 0; // twbCustomWordBreak
};

class TDITextField : public TDIText {
public:
    static void InitMetadata();

    // In edit mode or without a linked object of the drawing, the field name in brackets; else the
    // field's value for that object.
    std::string GetText() const override;
    TOBPersistent* GetField() const { return FField; }
    void SetField(TOBPersistent* field);
    std::string GetFieldName() const;
    std::string GetFieldValue() const;

    void PutToByteStream(TByteStreamAbstract& stream) const override;
    void GetFromByteStream(TByteStreamAbstract& stream) override;

protected:
    using TDIText::SetField;

private:
    TOBPersistent* FField = nullptr;
};

} // namespace kord
