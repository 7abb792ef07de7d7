#pragma once
// Straight items: plain lines, walls of floor plans, and the openings, windows and doors that sit in
// walls. An aperture keeps its ends as fractions of its wall's length, so it follows the wall when the
// wall moves; the geometry is stored with the plan and must come out the same on every workstation.
#include "core/drawings/DrawingItem.h"

#include <array>

namespace kord {

class TDIWall;
class TDIAperture;
class TDIApertureSet;

extern int32_t _DILine;
extern int32_t _DILine_StartX;
extern int32_t _DILine_StartY;
extern int32_t _DILine_FinishX;
extern int32_t _DILine_FinishY;
extern int32_t _DIWall;
extern int32_t _DIWall_Thickness;
extern int32_t _DIWall_Apertures;
extern int32_t _DIAperture;
extern int32_t _DIAperture_Wall;
extern int32_t _DIAperture_StartRatio;
extern int32_t _DIAperture_FinishRatio;
extern int32_t _DIAperture_ApertureType;
extern int32_t _DIApertureSet;

// The names the line tools give new items.
inline constexpr const char* NewLineName = "Line";
inline constexpr const char* NewWallName = "Wall";
inline constexpr const char* NewApertureName = "Line";

// x rounded to the nearest integer, halves to the even one (saturated to the 32-bit range).
int32_t RoundHalfEven(double x);

// What lines keep while they are dragged: the view rectangle and both ends in view coordinates.
struct TLineMotionData : TMotionData {
    TPoint Start;
    TPoint Finish;
};

class TDILine : public TDrawingItem {
public:
    static void InitMetadata();

    // A rectangle of width w around the segment, reaching w/2 beyond both ends; for equal points the
    // square of side w (w halved, truncated, each way) around them.
    static std::array<TPoint, 4> CreatePolygonForLine(int32_t width, const TPoint& p1, const TPoint& p2);

    // In drawing units.
    TPoint GetStart() const { return {FStartX, FStartY}; }
    TPoint GetFinish() const { return {FFinishX, FFinishY}; }
    TPoint GetDirection() const;
    // The direction turned by a right angle, of the same length.
    TPoint GetOrthogonalDirection() const;
    // How far from the segment a point still hits it, and how wide its region is.
    virtual int32_t GetHitTolerance() const { return 8; }
    virtual int32_t GetRegionWidth() const { return 2; }
    // The segment polygon of the width in view coordinates.
    TItemRegion CreateMyRegion(int32_t width) const;

    // The point is stored, the base rectangle spans both ends, one change is reported.
    virtual void SetStart(const TPoint& point);
    virtual void SetFinish(const TPoint& point);

    TPoint GetHandlePoint(int32_t index) const override;
    TItemRegion CreateItemRegion() const override;
    void Draw() override;
    void DrawHandles() override;
    void DrawFocusBorder() override {}
    TItemAreaType TestPoint(const TPoint& point, bool selected, int32_t& handle) const override;
    bool TestRect(const TRect& rect) const override;
    std::unique_ptr<TMotionData> CreateMotionData() const override;
    void DoStartMotion(TMotionInfo& info) override;
    void DoMotion(TMotionInfo& info) override;

    void PutToByteStream(TByteStreamAbstract& stream) const override;
    void GetFromByteStream(TByteStreamAbstract& stream) override;

protected:
    // The line's own setter: stores the point and spans the base rectangle.
    void StorePoint(bool start, const TPoint& point);
    // Handle 0 or 1 under the point, -1 for none.
    int32_t HandleAt(const TPoint& point) const;

private:
    int32_t FStartX = 0;
    int32_t FStartY = 0;
    int32_t FFinishX = 0;
    int32_t FFinishY = 0;
};

// The apertures of one wall; it only refers to them, the drawing's item set owns them.
class TDIApertureSet : public TModelSet {
public:
    static void InitMetadata();
    static TDIApertureSet* Create(TModelObject* owner);

    TDIAperture* GetDIAperture(int32_t index) const { return GetItemsAs<TDIAperture>(index); }
};

class TDIWall : public TDILine {
public:
    static void InitMetadata();

    int32_t GetThickness() const { return FThickness; }
    void SetThickness(int32_t value);
    TDIApertureSet* GetApertures() const { return FApertures; }
    // A wall is hit and outlined as wide as it is drawn.
    int32_t GetHitTolerance() const override { return FThickness; }
    int32_t GetRegionWidth() const override { return FThickness; }

    // The apertures follow the moved end.
    void SetStart(const TPoint& point) override;
    void SetFinish(const TPoint& point) override;
    void Draw() override;

    void PutToByteStream(TByteStreamAbstract& stream) const override;
    void GetFromByteStream(TByteStreamAbstract& stream) override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    friend class TDIAperture;
    void AperturesModify(TOBPersistent* object, TOBSetModifyAction action);
    void ReflectApertures();

    int32_t FThickness = 4;
    TDIApertureSet* FApertures = nullptr;
    // While set, the apertures set changes without the wall reacting (stream reading, destruction).
    bool FQuiet = false;
};

enum TDIApertureType : int32_t {
    atNone = 0,
    atWindow = 1,
    atDoor = 2
};

// Places along a wall: 0 its start, 65536 its finish.
inline constexpr int32_t ApertureRatioScale = 65536;

class TDIAperture : public TDILine {
public:
    static void InitMetadata();

    TDIWall* GetWall() const { return FWall; }
    int32_t GetStartRatio() const { return FStartRatio; }
    int32_t GetFinishRatio() const { return FFinishRatio; }
    TDIApertureType GetApertureType() const { return static_cast<TDIApertureType>(FApertureType); }

    // Leaves the old wall's set (both ratios 0), joins the new one and lies above it.
    void SetWall(TDIWall* wall);
    // Any type but a door drops the linked object.
    void SetApertureType(TDIApertureType type);
    void SetStartRatio(int32_t value);
    void SetFinishRatio(int32_t value);
    // The place of the point along the wall's longer axis; 0 without wall or for a wall of no length.
    int32_t CalculateRatio(const TPoint& point) const;
    // Takes the wall nearest to both points (summed), none when that is 15 units or more away.
    void CheckWall(const TPoint& a, const TPoint& b);
    // The point projected onto the wall, held between its ends; the point itself without wall.
    static TPoint ProjectPoint(const TPoint& point, const TDIWall* wall);
    // Both ends back to their fractions of the wall.
    void ReflectWallMotion();

    TDrawingItem* GetParent() const override;
    bool AcceptLinkedObject(const TModelObject& object) const override;
    // Projected onto the nearest wall, whose set it joins.
    void SetStart(const TPoint& point) override;
    void SetFinish(const TPoint& point) override;
    void Draw() override;

    void PutToByteStream(TByteStreamAbstract& stream) const override;
    void GetFromByteStream(TByteStreamAbstract& stream) override;

protected:
    void DoDestroy() override;

private:
    friend class TDIWall;
    void SetEnd(bool start, const TPoint& point);
    // Without notifications or wall search: the wall field and the sets follow.
    void MoveToWall(TDIWall* wall);

    TDIWall* FWall = nullptr;
    int32_t FStartRatio = 0;
    int32_t FFinishRatio = 0;
    int32_t FApertureType = atNone;
};

} // namespace kord
