// What a recorder needs of this computer: the families whose driver is built in, and the time zone's
// standard offset for the recorders' clocks.
#include "core/video/Dvr.h"
#include "core/video/GenericDvrDriver.h"
#include "core/video/LocalStandardTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

using namespace kord;

namespace {

TDvrTypes Types(std::initializer_list<TDvrType> types) {
    TDvrTypes set;
    for (TDvrType type : types)
        set.set(type);
    return set;
}

// Sets TZ for the scope.
class TTimeZone {
public:
    explicit TTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) FOld = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TTimeZone() {
        if (FOld)
            setenv("TZ", FOld->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> FOld;
};

} // namespace

TEST(DvrTest, TheBuiltInDriversTellWhichFamiliesAreSupported) {
    // DevLine needs no driver, Dahua's is built in; a family is supported once its driver class is
    // registered.
    EXPECT_EQ(SupportedDvrTypes(), Types({dtDevLine, dtDahua}));
    TGenericDvrDriver::RegisterDvrDriverClass(dtTecsar, [](IVideoSurface&) { return nullptr; });
    EXPECT_EQ(SupportedDvrTypes(), Types({dtDevLine, dtDahua, dtTecsar}));
    TGenericDvrDriver::RegisterDvrDriverClass(dtTecsar, {});
    EXPECT_EQ(SupportedDvrTypes(), Types({dtDevLine, dtDahua}));
    // Tests may set the set, and bring the built-in one back.
    SetSupportedDvrTypes(Types({dtPinetron, dtPartizan}));
    EXPECT_TRUE(IsRegisteredPntrClass());
    EXPECT_TRUE(IsRegisteredPrtzClass());
    SetSupportedDvrTypes(std::nullopt);
    EXPECT_FALSE(IsRegisteredPntrClass());
    // No class registry here; Intellex and Hunter are never supported.
    EXPECT_FALSE(IsRegisteredCLSID(CLASS_PdvrOcx));
    EXPECT_FALSE(IsRegisteredNtlxClass());
    EXPECT_FALSE(IsRegisteredHuntClass());
    EXPECT_FALSE(SupportedDvrTypes().test(dtIntellex));
    EXPECT_FALSE(SupportedDvrTypes().test(dtHunter));
}

TEST(DvrTest, RecorderClocksKeepStandardTimeAllYear) {
    // Three hours east of universal time, with summer time from March to October.
    TTimeZone zone("XST-3XDT,M3.5.0,M10.5.0");
    const double winter = 46024.25; // 2026-01-02 06:00 UT
    const double summer = 46205.25; // 2026-07-02 06:00 UT
    for (double universal : {winter, summer}) {
        const double local = DateTimeToLocalStandardDateTime(universal);
        EXPECT_NEAR(local - universal, 3.0 / 24.0, 1e-9);
        EXPECT_NEAR(LocalStandardDateTimeToDateTime(local), universal, 1e-9);
    }
    TTimeZone west("WST+5");
    EXPECT_NEAR(DateTimeToLocalStandardDateTime(winter) - winter, -5.0 / 24.0, 1e-9);
}
