#pragma once
// The stored layout of a workstation's desktop program: one desktop per workstation (named after it)
// holding a configuration per window it brings back, each with the window's placement and the column
// widths of its lists. The desktop program decides which window gets which configuration; these
// classes only keep what it writes.
#include "core/model/ModelSet.h"

#include <string>
#include <utility>
#include <vector>

namespace kord {

class TAlertConfiguration;

extern int32_t _ListColumnConfiguration;
extern int32_t _ListColumnConfiguration_Width;
extern int32_t _ListColumnConfigurationSet;
extern int32_t _ListViewConfiguration;
extern int32_t _ListViewConfiguration_Columns;
extern int32_t _ListViewConfiguration_Tag;
extern int32_t _ListViewConfigurationSet;
extern int32_t _WindowConfiguration;
extern int32_t _WindowConfiguration_Height;
extern int32_t _WindowConfiguration_Top;
extern int32_t _WindowConfiguration_Left;
extern int32_t _WindowConfiguration_Width;
extern int32_t _WindowConfiguration_Visible;
extern int32_t _WindowConfiguration_WindowState;
extern int32_t _WindowConfiguration_FormName;
extern int32_t _WindowConfiguration_ListViewConfigurations;
extern int32_t _WindowConfiguration_FontName;
extern int32_t _WindowConfiguration_FontSize;
extern int32_t _WindowConfigurationSet;
extern int32_t _MainWindowConfiguration;
extern int32_t _ObjectViewConfiguration;
extern int32_t _StateWindowConfiguration;
extern int32_t _DesktopConfiguration;
extern int32_t _DesktopConfiguration_WindowConfigurations;
extern int32_t _DesktopConfigurationSet;
extern int32_t _DesktopConfiguration_AlertConfiguration;

// The stored window states.
enum TStoredWindowState : int32_t {
    wsNormal = 0,
    wsMinimized = 1,
    wsMaximized = 2
};

class TListColumnConfiguration : public TModelObject {
public:
    static void InitMetadata();
    int32_t GetWidth() const { return FWidth; }
    void SetWidth(int32_t value);

private:
    int32_t FWidth = 0;
};

class TListColumnConfigurationSet : public TModelSet {
public:
    static void InitMetadata();
    static TListColumnConfigurationSet* Create(TModelObject* owner);
    TListColumnConfiguration* GetListColumnConfiguration(int32_t index) const {
        return GetItemsAs<TListColumnConfiguration>(index);
    }
};

// One list's columns as the program shows them: caption and width, in column order.
using TListColumns = std::vector<std::pair<std::string, int32_t>>;

class TListViewConfiguration : public TModelObject {
public:
    static void InitMetadata();

    TListColumnConfigurationSet* GetColumns() const { return FColumns; }
    int32_t GetTag() const { return FTag; }
    void SetTag(int32_t value);

    // Keeps the tag and each column's width by caption (equal captions share one entry, the last
    // width winning) and forgets the captions the list no longer has.
    void SaveColumns(int32_t tag, const TListColumns& columns);
    // The stored width of the column with that caption; -1 when none is stored.
    int32_t StoredWidth(const std::string& caption) const;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    TListColumnConfigurationSet* FColumns = nullptr;
    int32_t FTag = 0;
};

class TListViewConfigurationSet : public TModelSet {
public:
    static void InitMetadata();
    static TListViewConfigurationSet* Create(TModelObject* owner);
    TListViewConfiguration* AddListViewConfiguration(const std::string& name);
    TListViewConfiguration* GetListViewConfiguration(int32_t index) const {
        return GetItemsAs<TListViewConfiguration>(index);
    }
};

class TWindowConfiguration : public TModelObject {
public:
    static void InitMetadata();

    int32_t GetHeight() const { return FHeight; }
    int32_t GetTop() const { return FTop; }
    int32_t GetLeft() const { return FLeft; }
    int32_t GetWidth() const { return FWidth; }
    bool GetVisible() const { return FVisible; }
    int32_t GetWindowState() const { return FWindowState; }
    const std::string& GetFormName() const { return FFormName; }
    TListViewConfigurationSet* GetListViewConfigurations() const { return FListViewConfigurations; }
    const std::string& GetFontName() const { return FFontName; }
    int32_t GetFontSize() const { return FFontSize; }

    void SetHeight(int32_t value);
    void SetTop(int32_t value);
    void SetLeft(int32_t value);
    void SetWidth(int32_t value);
    void SetVisible(bool value);
    void SetWindowState(int32_t value);
    void SetFormName(const std::string& value);
    void SetFontName(const std::string& value);
    void SetFontSize(int32_t value);
    // A configuration stored without its list set gets an empty one.
    void EnsureListViewConfigurations();

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    int32_t FHeight = 0;
    int32_t FTop = 0;
    int32_t FLeft = 0;
    int32_t FWidth = 0;
    bool FVisible = false;
    int32_t FWindowState = wsNormal;
    std::string FFormName;
    TListViewConfigurationSet* FListViewConfigurations = nullptr;
    std::string FFontName;
    int32_t FFontSize = 0;
};

class TWindowConfigurationSet : public TModelSet {
public:
    static void InitMetadata();
    static TWindowConfigurationSet* Create(TModelObject* owner);
    TWindowConfiguration* GetWindowConfiguration(int32_t index) const {
        return GetItemsAs<TWindowConfiguration>(index);
    }
    // The first configuration, in set order, whose form name is exactly this; none when none.
    TWindowConfiguration* ConfigurationByFormName(const std::string& formName) const;
};

// The kinds that add nothing to the placement; the class tells the program which window it belongs to.
class TMainWindowConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();
};
class TObjectViewConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();
};
class TStateWindowConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();
};

class TDesktopConfiguration : public TModelObject {
public:
    static void InitMetadata();
    TWindowConfigurationSet* GetWindowConfigurations() const { return FWindowConfigurations; }
    TAlertConfiguration* GetAlertConfiguration() const { return FAlertConfiguration; }
    // A desktop stored before it kept alert settings gets the default ones.
    void EnsureAlertConfiguration();

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    TWindowConfigurationSet* FWindowConfigurations = nullptr;
    TAlertConfiguration* FAlertConfiguration = nullptr;
};

class TDesktopConfigurationSet : public TModelSet {
public:
    static void InitMetadata();
    static TDesktopConfigurationSet* Create(TModelObject* owner);
    TDesktopConfiguration* GetDesktopConfiguration(int32_t index) const {
        return GetItemsAs<TDesktopConfiguration>(index);
    }
};

// Every workstation's desktop, and this workstation's (found or made by the root's initialization).
extern TDesktopConfigurationSet* DesktopConfigurations;
extern TDesktopConfiguration* DesktopConfiguration;

// The root initialization of the desktops; safe to run again.
void InitializeDesktopConfigurations();
// Steps of it: the personnel location windows of the desktop get their people's set; every window of
// every desktop gets its list set.
void EnsurePersonnelLocationParts(TDesktopConfiguration& desktop);
void EnsureListViewConfigurationSets();

} // namespace kord
