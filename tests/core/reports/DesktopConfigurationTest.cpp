// The stored window configurations of a workstation's desktop: what one workstation keeps, another
// finds; a video view follows the deletion of its cameras, here or elsewhere, and travels as a stream.
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/access/Room.h"
#include "core/database/objects/OBModification.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/drawings/MyDrawing.h"
#include "core/events/EventMessage.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/reports/ADEWindowConfiguration.h"
#include "core/reports/BadgePrintConfiguration.h"
#include "core/reports/DesktopConfiguration.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/reports/PersonnelLocationWindowConfiguration.h"
#include "core/reports/PhotoVerificationMultipleWindowConfiguration.h"
#include "core/reports/PlanWindowConfiguration.h"
#include "core/reports/ReportPrintConfiguration.h"
#include "core/reports/VideoViewConfiguration.h"
#include "core/video/Dvr.h"
#include "core/video/Videocamera.h"
#include "rtl/ObjectMap.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>

using namespace kord;
using namespace kord::test;

namespace {

// The tests share one pattern: client a stores window configurations in a transaction, then client
// b starts on the same database and looks them up by form name. The globals such as
// DesktopConfiguration and Devices follow the client started last, while pointers taken earlier
// still refer to objects of client a. The helpers that add and find windows go through those
// globals, so they work on whichever client is current.
class DesktopConfigurationTest : public RootStorageTest {
protected:
    // The desktops of the client started before are forgotten, so that the globals are this client's.
    static void StartAnotherWorkstation(TClient& client) {
        Root().Reset();
        StartRoot(client);
        // If the globals still belonged to the earlier client, later checks could pass on objects
        // in its memory without anything having been stored.
        ASSERT_EQ(DesktopConfiguration->GetStorage(), client.Storage);
    }
    template <class T>
    static T* AddWindow(const std::string& formName) {
        // The text given to Create becomes only the name. FindWindow searches by form name, so
        // that is set as well.
        auto* window = TModelObject::Create<T>(DesktopConfiguration->GetWindowConfigurations(), formName);
        window->SetFormName(formName);
        return window;
    }
    template <class T>
    static T* FindWindow(const std::string& formName) {
        // The cast gives null for a window of another class, so a configuration that came back as
        // the wrong kind shows up like a missing one.
        return dynamic_cast<T*>(
            DesktopConfiguration->GetWindowConfigurations()->ConfigurationByFormName(formName));
    }
    // The fields the running transaction recorded for the object.
    static std::vector<int32_t> RecordedFields(TOBStorage& storage, const TOBPersistent* object) {
        // Goes through the running list and collects the field ids of each entry whose target is
        // the object, in the order recorded and with repeats kept. It must be called inside the
        // transaction, while the list still describes it.
        std::vector<int32_t> fields;
        TOBModificationList& list = storage.GetTransaction().GetRunningList();
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (list.GetItem(i).GetTarget() == object)
                for (const TModificationRecord& record : list.GetItem(i).Records())
                    fields.push_back(record.FieldId);
        return fields;
    }
    static int32_t CountOf(TAnnouncements& announcements, const TObject* object, TNotificationMessage kind) {
        // Only announcements of the given kind are counted; others for the same object are passed
        // over.
        int32_t count = 0;
        for (TNotificationMessage announced : announcements.Of(object))
            count += announced == kind ? 1 : 0;
        return count;
    }
};

// Frees a configuration made outside any storage.
struct TFreeStandingView {
    explicit TFreeStandingView(TVideoViewConfiguration* view) : View(view) {}
    // Runs at the end of the scope, also when a failed ASSERT leaves the test early.
    ~TFreeStandingView() { View->Destroy(); }
    TVideoViewConfiguration* View;
};

// Writes 16 bytes to a line, parted by spaces, and ends the last line with a line feed even when
// it is short. The 540 bytes of a video view give 33 full lines and one of 12 bytes, so a
// difference in the golden file can be traced to its offset.
std::string StreamHexDump(const std::vector<unsigned char>& bytes) {
    std::string text;
    // Two digits and the closing zero that snprintf writes need three of these characters.
    char cell[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%02x", bytes[i]);
        text += cell;
        text += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
    }
    return text;
}

// A KORD_SOURCE_DIR that is set and not empty wins over the folder fixed at build time, so the
// tests can run against sources in another place.
std::filesystem::path VideoGoldenFile(const std::string& name) {
    const char* source = std::getenv("KORD_SOURCE_DIR");
    return std::filesystem::path(source && *source ? source : KORD_SOURCE_FOLDER) /
           "tests/core/reports/golden" / name;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so a missing golden file fails in the comparison and not here.
std::string ReadWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// The camera is destroyed by a separate process, so client a can learn of it only through the
// database and has to correct a view it already holds in memory.
TEST_F(DesktopConfigurationTest, ACameraDeletedAtAnotherWorkstationLeavesEveryChannelThatShowedIt) {
    TClient a(ConnectionString());
    StartRoot(a);
    TVideocamera *lobby = nullptr, *yard = nullptr;
    TVideoViewConfiguration* view = nullptr;
    a.InTransaction([&] {
        TDvr* dvr = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
        lobby = TVideocamera::Create(Devices, "Lobby", dvr);
        yard = TVideocamera::Create(Devices, "Yard", dvr);
        view = AddWindow<TVideoViewConfiguration>("frmLiveVideo");
        view->SetSpliteMode(pdsm4);
        // Yard is there to show that other channels are left alone. Lobby takes two channels,
        // because clearing only the first one found would not be enough.
        view->SetChannel(1, yard);
        view->SetChannel(2, lobby);
        view->SetChannel(3, lobby);
    });
    // The view is used outside the transaction from here to the end of the waiting, so it is held
    // for that time.
    TKeepAlive keep(view);
    // The view has 64 slots in each mode, while the channel count follows the split mode: pdsm4
    // shows 4 of them.
    EXPECT_EQ(view->GetSlotCount(), 64);
    EXPECT_EQ(view->GetChannelCount(), 4);
    TAnnouncements announcements;

    // The other process is given the database, a user, a password and the id of the Lobby camera
    // to destroy. If it fails there is nothing to wait for, hence the ASSERT.
    ASSERT_TRUE(ClientProcessSucceeded(StartClientProcess(
        {ConnectionString(), "tester", "secret", "--destroy", std::to_string(lobby->GetObjectId().Value)})));
    // The change arrives in its own time after the other process has ended, so the channel is
    // polled and not read once.
    EXPECT_TRUE(WaitInStorage(*a.Storage, [&] { return view->GetChannel(2) == nullptr; }));
    {
        // No transaction is open here, and changes from elsewhere may be applied meanwhile, so the
        // storage is locked while the channels are read.
        std::lock_guard lock(*a.Storage);
        EXPECT_EQ(view->GetChannel(1), yard);
        EXPECT_EQ(view->GetChannel(3), nullptr);
    }
    // The announcement is waited for separately, since it need not have come by the time the
    // channel is seen empty.
    EXPECT_TRUE(WaitFor([&] { return CountOf(announcements, view, nmChanged) > 0; }));

    // A workstation that starts afterwards finds the same channels.
    TClient b(ConnectionString());
    StartAnotherWorkstation(b);
    b.InTransaction([&] {
        auto* loaded = FindWindow<TVideoViewConfiguration>("frmLiveVideo");
        // A failed ASSERT leaves the lambda, which keeps the following lines from using a null
        // window.
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->GetChannel(1), nullptr);
        EXPECT_EQ(loaded->GetChannel(1)->GetName(), "Yard");
        EXPECT_EQ(loaded->GetChannel(2), nullptr);
        EXPECT_EQ(loaded->GetChannel(3), nullptr);
        EXPECT_EQ(loaded->GetSpliteMode(), pdsm4);
    });
}

TEST_F(DesktopConfigurationTest, ADeletedRecorderTakesItsCamerasOutOfEveryChannelAndItsSlotsStayBounded) {
    TClient a(ConnectionString());
    StartRoot(a);
    TVideocamera *front = nullptr, *gate = nullptr, *other = nullptr;
    TDvr* dvr = nullptr;
    TVideoViewConfiguration* view = nullptr;
    TAnnouncements announcements;
    a.InTransaction([&] {
        dvr = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
        front = TVideocamera::Create(Devices, "Front", dvr);
        gate = TVideocamera::Create(Devices, "Gate", dvr);
        // This camera hangs on a second recorder, so it must survive the deletion of the first
        // one.
        other = TVideocamera::Create(Devices, "Yard", TDvr::Create(Devices, "Tessornet_02 DVR", nullptr));
        view = AddWindow<TVideoViewConfiguration>("frmLiveVideo");
        view->SetSpliteMode(pdsm9);
        view->SetChannel(1, front);
        view->SetChannel(5, other);
        // A channel the mode does not show still lets go of its camera.
        view->SetChannel(64, gate);
        // Valid channels run from 1 to the 64 slots, not to the 9 that pdsm9 shows: 64 is accepted
        // above, while its neighbour 65 and the 0 below the first channel throw.
        EXPECT_THROW(view->SetChannel(0, front), EInvalidOperation);
        EXPECT_THROW(view->SetChannel(65, front), EInvalidOperation);
    });
    // At this point 61 of the 64 channels are empty. Asking for a null recorder must not match
    // them, so the answer is false.
    EXPECT_FALSE(view->DeleteDvr(nullptr));
    // Drops what the setup announced, so the changes counted below come from the deletion.
    announcements.Clear();
    // Only the recorder is destroyed by name. Its cameras in channels 1 and 64 must go from the
    // view with it, and the camera of the other recorder must stay in channel 5.
    a.InTransaction([&] { dvr->Destroy(); });
    EXPECT_EQ(view->GetChannel(1), nullptr);
    EXPECT_EQ(view->GetChannel(64), nullptr);
    EXPECT_EQ(view->GetChannel(5), other);
    EXPECT_GT(CountOf(announcements, view, nmChanged), 0);

    // DeleteDvr clears the channels of the recorder's cameras and nothing else.
    a.InTransaction([&] {
        // Yard now sits in channels 2 and 5. DeleteDvr clears both and answers true, so
        // DeleteCamera for the same camera finds nothing left and answers false.
        view->SetChannel(2, other);
        EXPECT_TRUE(view->DeleteDvr(other->GetDvr()));
        EXPECT_FALSE(view->DeleteCamera(other));
    });
    EXPECT_EQ(view->GetChannel(2), nullptr);
    EXPECT_EQ(view->GetChannel(5), nullptr);

    TClient b(ConnectionString());
    StartAnotherWorkstation(b);
    b.InTransaction([&] {
        auto* loaded = FindWindow<TVideoViewConfiguration>("frmLiveVideo");
        ASSERT_NE(loaded, nullptr);
        // Goes through all the slots and not just the nine shown, because channel 64 had been used
        // as well.
        for (int32_t channel = 1; channel <= loaded->GetSlotCount(); ++channel)
            EXPECT_EQ(loaded->GetChannel(channel), nullptr) << channel;
        EXPECT_EQ(loaded->GetSpliteMode(), pdsm9);
    });
}

TEST_F(DesktopConfigurationTest, TheVideoViewStreamIsTheGoldenOneAndLoadsBackThroughAFile) {
    TClient a(ConnectionString());
    StartRoot(a);
    TVideocamera *front = nullptr, *gate = nullptr, *unmapped = nullptr;
    a.InTransaction([&] {
        TDvr* dvr = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
        dvr->SetChannelCount(8);
        front = TVideocamera::Create(Devices, "Front", dvr);
        gate = TVideocamera::Create(Devices, "Gate", dvr);
        unmapped = TVideocamera::Create(Devices, "Yard", dvr);
    });
    // The map ties identifiers of 8 bytes to objects, the width each slot has in the stream. The
    // third camera is left out on purpose.
    TObjectMap map(8);
    // Eight different bytes make the byte order visible in the dump. The second id has a value in
    // its upper half, so cutting it to 32 bits would show too.
    const int64_t frontId = 0x0102030405060708;
    const int64_t gateId = 0x00000007000000ff;
    map.Add(&frontId, front);
    map.Add(&gateId, gate);

    // A view made without a set belongs to no storage, so its values are set below without a
    // transaction.
    TFreeStandingView view(TModelObject::Create<TVideoViewConfiguration>(nullptr, "frmLiveVideo"));
    view.View->SetLeft(10);
    // A negative position checks that the value keeps its sign on the way out and back.
    view.View->SetTop(-20);
    view.View->SetWidth(640);
    view.View->SetHeight(480);
    view.View->SetVisible(true);
    view.View->SetWindowState(wsMaximized);
    view.View->SetSpliteMode(pdsm16);
    view.View->SetChannel(1, front);
    view.View->SetChannel(3, gate);
    view.View->SetChannel(64, unmapped);
    TByteStream stream;
    view.View->SaveToStream(stream, map);
    // Seven values of 4 bytes and 64 slots of 8 bytes: 28 + 512 = 540. All slots are written,
    // although the mode shows only 16.
    ASSERT_EQ(stream.GetSize(), 540u);
    const std::string dump = StreamHexDump(stream.GetBytes());
    const std::filesystem::path golden = VideoGoldenFile("VideoViewStream.txt");
    // KORD_WRITE_GOLDEN=1 writes the file anew (to look at before it is committed).
    if (const char* write = std::getenv("KORD_WRITE_GOLDEN"); write && std::string(write) == "1")
        std::ofstream(golden) << dump;
    // When the golden file has just been rewritten, the temporary stream is already closed here,
    // so the comparison reads the finished file.
    EXPECT_EQ(dump, ReadWholeFile(golden)) << "golden " << golden;

    // Through a file, with bytes after the stream that are not read.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kord-video-view-" + std::to_string(getpid()) + ".dat");
    view.View->SaveToFile(file, map);
    // The file holds exactly the bytes of the stream, with no header of its own.
    EXPECT_EQ(ReadWholeFile(file), std::string(stream.GetBytes().begin(), stream.GetBytes().end()));
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(4096, '\x7f');
    TFreeStandingView loaded(TModelObject::Create<TVideoViewConfiguration>(nullptr, "frmLiveVideo"));
    // The stream has no camera for channel 2. Filling it first shows that loading clears such a
    // channel and does not merely set those that are named.
    loaded.View->SetChannel(2, front);
    loaded.View->LoadFromFile(file, map);
    std::filesystem::remove(file);
    EXPECT_EQ(loaded.View->GetLeft(), 10);
    EXPECT_EQ(loaded.View->GetTop(), -20);
    EXPECT_EQ(loaded.View->GetWidth(), 640);
    EXPECT_EQ(loaded.View->GetHeight(), 480);
    EXPECT_TRUE(loaded.View->GetVisible());
    EXPECT_EQ(loaded.View->GetWindowState(), wsMaximized);
    EXPECT_EQ(loaded.View->GetSpliteMode(), pdsm16);
    EXPECT_EQ(loaded.View->GetChannel(1), front);
    EXPECT_EQ(loaded.View->GetChannel(2), nullptr);
    EXPECT_EQ(loaded.View->GetChannel(3), gate);
    // The map did not know it: the channel is cleared.
    EXPECT_EQ(loaded.View->GetChannel(64), nullptr);
    // The file was removed above, so loading must throw and not pass for an empty stream.
    EXPECT_THROW(loaded.View->LoadFromFile(file, map), Exception);
}

// Cuts a full stream at each possible length, then tries unknown modes and random bytes. The rule
// behind the checks is that up to 24 bytes change nothing, and that beyond them whatever is
// incomplete or unknown to the map ends as an empty channel.
TEST_F(DesktopConfigurationTest, ACutOrRandomStreamChangesOnlyWhatItHolds) {
    TClient a(ConnectionString());
    StartRoot(a);
    TVideocamera *front = nullptr, *gate = nullptr;
    a.InTransaction([&] {
        TDvr* dvr = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
        front = TVideocamera::Create(Devices, "Front", dvr);
        gate = TVideocamera::Create(Devices, "Gate", dvr);
    });
    TObjectMap map(8);
    const int64_t frontId = 11;
    const int64_t gateId = 12;
    const int64_t dvrId = 13;
    map.Add(&frontId, front);
    map.Add(&gateId, gate);
    // Not a camera: a channel naming it is cleared.
    map.Add(&dvrId, gate->GetDvr());

    // The full stream: window values 1..6, split mode 4 channels, every slot the gate camera but the
    // last, which names the recorder.
    TByteStream full;
    // Six window values and the split mode, 4 bytes each, fill the first 28 bytes. The numbers 1
    // to 6 make each field recognisable by its value.
    for (int32_t value : {1, 2, 3, 4, 5, 6, static_cast<int32_t>(pdsm4)})
        full.Put(value);
    for (int32_t slot = 1; slot <= 64; ++slot)
        full.Put(slot == 64 ? dvrId : gateId);
    ASSERT_EQ(full.GetSize(), 540u);

    // Before each load: values that no stream above sets.
    const auto prepare = [&](TVideoViewConfiguration& view) {
        // Each value differs from what the full stream holds, and the channels show front where
        // the stream names gate. A field left alone can so be told from one that was loaded or
        // cleared.
        view.SetLeft(100);
        view.SetTop(200);
        view.SetWidth(300);
        view.SetHeight(400);
        view.SetVisible(false);
        view.SetWindowState(wsMinimized);
        view.SetSpliteMode(pdsm9);
        for (int32_t channel = 1; channel <= 64; ++channel)
            view.SetChannel(channel, front);
    };
    TFreeStandingView view(TModelObject::Create<TVideoViewConfiguration>(nullptr, "frmLiveVideo"));
    // Both ends are included, from the empty stream to all 540 bytes, which makes 541 loads.
    for (std::size_t length = 0; length <= full.GetSize(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        prepare(*view.View);
        // Maps the first length bytes of the full stream, so the loader meets its end at exactly
        // that point.
        TByteStreamMapped cut(static_cast<const void*>(full.GetBytes().data()), length);
        view.View->LoadFromStream(cut, map);
        // A value cut off reads as 0; a stream that ends after the window values applies nothing.
        const auto value = [&](std::size_t index, int32_t unchanged) {
            if (length <= 24) return unchanged;
            return length >= 4 * (index + 1) ? static_cast<int32_t>(index + 1) : 0;
        };
        EXPECT_EQ(view.View->GetLeft(), value(0, 100));
        EXPECT_EQ(view.View->GetTop(), value(1, 200));
        EXPECT_EQ(view.View->GetWidth(), value(2, 300));
        EXPECT_EQ(view.View->GetHeight(), value(3, 400));
        // The fifth value in the stream is 5, and any value but 0 reads as visible, so the flag
        // turns true as soon as the window values are applied.
        EXPECT_EQ(view.View->GetVisible(), length > 24);
        EXPECT_EQ(view.View->GetWindowState(), value(5, wsMinimized));
        // With 24 bytes the mode stays pdsm9, with 25 to 27 only part of it is there and it
        // becomes pdsmUnknown, and from 28 on it is pdsm4.
        EXPECT_EQ(view.View->GetSpliteMode(), length <= 24 ? pdsm9 : length < 28 ? pdsmUnknown : pdsm4);
        for (int32_t channel = 1; channel <= 64; ++channel) {
            // Channel n needs the bytes up to 28 + 8n. At length 44 channels 1 and 2 show gate and
            // the others are empty; at 43 the second id is cut, so channel 2 is empty too. Channel
            // 64 is empty even in the full stream, because its id names the recorder.
            TVideocamera* expected = length <= 24                                              ? front
                                     : channel < 64 && length >= 28 + 8 * std::size_t(channel) ? gate
                                                                                               : nullptr;
            ASSERT_EQ(view.View->GetChannel(channel), expected) << "channel " << channel;
        }
    }

    // Exactly 24 bytes change nothing; 28 apply the window values and the mode and clear every channel.
    prepare(*view.View);
    // All six window values are complete in these 24 bytes, yet they are not applied, because
    // nothing follows them.
    TByteStreamMapped window(static_cast<const void*>(full.GetBytes().data()), 24);
    view.View->LoadFromStream(window, map);
    EXPECT_EQ(view.View->GetLeft(), 100);
    EXPECT_EQ(view.View->GetChannel(1), front);
    // The view needs no new preparation: the load before left it as it was, so what changes now
    // comes from these 28 bytes.
    TByteStreamMapped mode(static_cast<const void*>(full.GetBytes().data()), 28);
    view.View->LoadFromStream(mode, map);
    EXPECT_EQ(view.View->GetLeft(), 1);
    // The number from the stream is taken over as it stands.
    EXPECT_EQ(view.View->GetWindowState(), 6);
    EXPECT_EQ(view.View->GetSpliteMode(), pdsm4);
    for (int32_t channel = 1; channel <= 64; ++channel)
        EXPECT_EQ(view.View->GetChannel(channel), nullptr);

    // A split mode outside the known ones is ignored.
    for (int32_t unknown : {-1, 13, 1000}) {
        prepare(*view.View);
        std::vector<unsigned char> bytes = full.GetBytes();
        // The first mapping is writable and lies over a copy of the bytes. From position 24 it
        // replaces only the 4 bytes of the mode; the window values before it and the ids after it
        // stay valid.
        TByteStreamMapped patch(static_cast<void*>(bytes.data()), bytes.size());
        patch.SetPosition(24);
        patch.Put(unknown);
        TByteStreamMapped stream(static_cast<const void*>(bytes.data()), bytes.size());
        view.View->LoadFromStream(stream, map);
        // An unknown mode keeps the one the view had, here pdsm9, unlike a cut one, which becomes
        // pdsmUnknown. The rest of the stream is still applied, as the left edge shows.
        EXPECT_EQ(view.View->GetSpliteMode(), pdsm9) << unknown;
        EXPECT_EQ(view.View->GetLeft(), 1);
    }

    // Random bytes of any length: loaded without a failure, into a known mode and mapped cameras only.
    std::mt19937 random(20261217);
    // The generator starts from a fixed seed, so a failing round comes back on the next run.
    // Lengths run from 0 to 599, thus also past the 540 bytes a view reads. The view is not
    // prepared between rounds, so each load meets the state the last one left.
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> bytes(random() % 600);
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>(random());
        // Some identifiers the map knows, at random places.
        for (std::size_t at = 28; at + 8 <= bytes.size(); at += 8)
            if (random() % 4 == 0) std::memcpy(&bytes[at], random() % 2 ? &frontId : &dvrId, 8);
        TByteStreamMapped stream(static_cast<const void*>(bytes.data()), bytes.size());
        ASSERT_NO_THROW(view.View->LoadFromStream(stream, map)) << round;
        EXPECT_TRUE(IsKnownSpliteMode(view.View->GetSpliteMode()));
        // Front can come from an id planted above. Gate can only remain from the loads before the
        // loop, as streams too short to apply keep the channels. The planted id of the recorder
        // must never appear as a camera.
        for (int32_t channel = 1; channel <= 64; ++channel) {
            TVideocamera* camera = view.View->GetChannel(channel);
            EXPECT_TRUE(camera == nullptr || camera == front || camera == gate);
        }
    }
}

TEST_F(DesktopConfigurationTest, SavedColumnsForgetRemovedCaptionsAndLeaveNewColumnsAlone) {
    TClient a(ConnectionString());
    StartRoot(a);
    a.InTransaction([&] {
        TWindowConfiguration* window = AddWindow<TStateWindowConfiguration>("frmStateInformation");
        // The list is stored under the window, so the other workstation reaches it again through
        // the window's list configurations.
        TListViewConfiguration* list =
            window->GetListViewConfigurations()->AddListViewConfiguration("frmStateInformation.lvDevices");
        // The first argument is the tag. The second save passes 4, and that is the one found
        // later.
        list->SaveColumns(3, {{"Name", 120}, {"State", 80}, {"Address", 60}});
        // "State" went; "Name" shows twice, the last width winning.
        list->SaveColumns(4, {{"Name", 90}, {"Address", 70}, {"Name", 150}});
    });

    TClient b(ConnectionString());
    StartAnotherWorkstation(b);
    b.InTransaction([&] {
        // The list configurations are reached through the common base class, so the exact kind of
        // window does not matter here.
        TWindowConfiguration* window = FindWindow<TWindowConfiguration>("frmStateInformation");
        ASSERT_NE(window, nullptr);
        auto* list = window->GetListViewConfigurations()->GetListViewConfiguration(0);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetTag(), 4);
        // The second save passed three columns, but "Name" appeared twice and is kept once, which
        // leaves two.
        ASSERT_EQ(list->GetColumns()->GetCount(), 2);
        EXPECT_EQ(list->StoredWidth("Name"), 150);
        EXPECT_EQ(list->StoredWidth("Address"), 70);
        // -1 means that no width is stored. "State" had 80 after the first save and lost it
        // because the second save did not name it.
        EXPECT_EQ(list->StoredWidth("State"), -1);
        // A column the list did not have when it was saved keeps the width it has.
        EXPECT_EQ(list->StoredWidth("Comment"), -1);
    });
}

TEST_F(DesktopConfigurationTest, EqualBadgeSettingsRecordNothingButReportSettingsAlwaysDo) {
    TClient a(ConnectionString());
    StartRoot(a);
    TBadgePrintConfiguration* badge = nullptr;
    TReportPrintConfiguration* report = nullptr;
    // The first record has ten values and the second seven, which are the numbers of recorded
    // fields expected below.
    const TBadgePrintSettingsRecord badgeSettings{true, 54, 10, 86, 12, 10, 5, 2, 12, 100};
    const TReportPrintSettingsRecord reportSettings{true, 20, 15, 20, 15, 10, 10};
    a.InTransaction([&] {
        // The windows are created in a transaction of their own, so the next one records only the
        // settings and not the fields of the creation.
        badge = AddWindow<TBadgePrintConfiguration>("frmBadgePrint");
        report = AddWindow<TReportPrintConfiguration>("frmReportPrintSettings");
    });
    a.InTransaction([&] {
        badge->SetBadgePrintSettings(badgeSettings);
        EXPECT_EQ(RecordedFields(*a.Storage, badge).size(), 10u);
        report->SetReportPrintSettings(reportSettings);
        EXPECT_EQ(RecordedFields(*a.Storage, report).size(), 7u);
    });
    TAnnouncements announcements;
    a.InTransaction([&] {
        // The same records are set a second time. The badge window compares them with what it has
        // and records nothing, while the report window writes all seven fields again, in the order
        // listed.
        badge->SetBadgePrintSettings(badgeSettings);
        EXPECT_TRUE(RecordedFields(*a.Storage, badge).empty());
        report->SetReportPrintSettings(reportSettings);
        EXPECT_EQ(RecordedFields(*a.Storage, report),
                  (std::vector<int32_t>{_ReportPrintConfiguration_ReportPrintSettings_rInitialized,
                                        _ReportPrintConfiguration_ReportPrintSettings_rBottomMargin,
                                        _ReportPrintConfiguration_ReportPrintSettings_rLeftMargin,
                                        _ReportPrintConfiguration_ReportPrintSettings_rTopMargin,
                                        _ReportPrintConfiguration_ReportPrintSettings_rRightMargin,
                                        _ReportPrintConfiguration_ReportPrintSettings_rHeaderMargin,
                                        _ReportPrintConfiguration_ReportPrintSettings_rFooterMargin}));
    });
    // Without a recorded field the badge window must not be announced as changed, although it was
    // set in the same transaction as the report window.
    EXPECT_EQ(CountOf(announcements, badge, nmChanged), 0);
    EXPECT_GT(CountOf(announcements, report, nmChanged), 0);
}

TEST_F(DesktopConfigurationTest, EveryWindowKindKeepsItsOwnSettingsForAnotherWorkstation) {
    // Make runs in a transaction of client a and Check later in one of client b. Check therefore
    // looks its window up anew and must not use an object that Make created.
    struct TCase {
        std::string FormName;
        std::function<void(TClient&)> Make;
        std::function<void()> Check;
    };
    // Some of the cases refer to these two records by reference, for storing and for comparing, so
    // they are declared before the list and outlive it. The six margins of the report record all
    // differ, so two swapped fields would be noticed.
    const TBadgePrintSettingsRecord badgeSettings{true, 54, 10, 86, 12, 10, 5, 2, 12, 100};
    const TReportPrintSettingsRecord reportSettings{true, 20, 15, 25, 16, 10, 11};
    const std::vector<TCase> cases = {
        {"frmPlan",
         [](TClient&) {
             AddWindow<TPlanWindowConfiguration>("frmPlan")->SetPlan(
                 TModelObject::Create<TPlan>(Plans, "Tessornet_01 ground floor"));
         },
         [] {
             auto* window = FindWindow<TPlanWindowConfiguration>("frmPlan");
             ASSERT_NE(window->GetPlan(), nullptr);
             EXPECT_EQ(window->GetPlan()->GetName(), "Tessornet_01 ground floor");
         }},
        {"frmPersonnelLocation",
         [](TClient& client) {
             auto* window = AddWindow<TPersonnelLocationWindowConfiguration>("frmPersonnelLocation");
             // The sets made here stand alone, so each is given the client's storage by hand
             // before anything is put into it.
             TModelSet* tables = TModelSet::Create(nullptr, _TableDescriptor, false);
             tables->SetStorage(client.Storage);
             TRoomSet* rooms = TRoomSet::Create(nullptr, false);
             rooms->SetStorage(client.Storage);
             rooms->Add(TModelObject::Create<TRoom>(Rooms, "Tessornet_01 hall"));
             TCardHolderSet* people = TCardHolderSet::Create(nullptr, false);
             people->SetStorage(client.Storage);
             people->Add(TCardHolder::Create<TPerson>(Personnel, "Anna Berg", nullptr));
             window->Initialize(nullptr, TModelObject::Create<TTableDescriptor>(tables, "Who is where"),
                                rooms, people, 0.25, 5, true);
             window->SetLocked(true);
         },
         [] {
             auto* window = FindWindow<TPersonnelLocationWindowConfiguration>("frmPersonnelLocation");
             // The window was created under its form name and has since taken the name of the
             // table passed to Initialize. The lookup by form name finds it all the same.
             EXPECT_EQ(window->GetName(), "Who is where");
             // Initialize was given no filter, and it must come back as null and not as an empty
             // filter.
             EXPECT_EQ(window->GetHardwareEventFilter(), nullptr);
             ASSERT_NE(window->GetTableDescriptor(), nullptr);
             EXPECT_EQ(window->GetTableDescriptor()->GetName(), "Who is where");
             ASSERT_EQ(window->GetRooms()->GetCount(), 1);
             EXPECT_EQ(window->GetRooms()->GetItemsAs<TRoom>(0)->GetName(), "Tessornet_01 hall");
             ASSERT_EQ(window->GetCardHolders()->GetCount(), 1);
             EXPECT_EQ(window->GetCardHolders()->GetItemsAs<TCardHolder>(0)->GetName(), "Anna Berg");
             EXPECT_DOUBLE_EQ(window->GetPeriodLength(), 0.25);
             EXPECT_EQ(window->GetWorktimeFilter(), 5u);
             EXPECT_TRUE(window->GetAllRoomsSelected());
             EXPECT_TRUE(window->GetLocked());
         }},
        // Stored without its people: the next start gives it an empty set.
        {"frmPersonnelLocation2",
         [](TClient&) { AddWindow<TPersonnelLocationWindowConfiguration>("frmPersonnelLocation2"); },
         [] {
             auto* window = FindWindow<TPersonnelLocationWindowConfiguration>("frmPersonnelLocation2");
             ASSERT_NE(window->GetCardHolders(), nullptr);
             EXPECT_EQ(window->GetCardHolders()->GetCount(), 0);
         }},
        {"frmPhotoVerificationMultiple",
         [](TClient&) {
             auto* window =
                 AddWindow<TPhotoVerificationMultipleWindowConfiguration>("frmPhotoVerificationMultiple");
             TModelSet* filters = TModelSet::Create(nullptr, _HardwareEventFilter, false);
             TModelObject::Create<THardwareEventFilter>(filters, "Main entrance");
             TModelObject::Create<THardwareEventFilter>(filters, "Car park");
             window->Initialize(filters);
             window->SetPopupMode(true);
             window->SetVideoEnabled(true);
             window->SetSplitterPositions({120, 240, 360});
         },
         [] {
             auto* window =
                 FindWindow<TPhotoVerificationMultipleWindowConfiguration>("frmPhotoVerificationMultiple");
             ASSERT_EQ(window->GetHardwareEventFilters()->GetCount(), 2);
             // The second filter is asked for, which shows that the set keeps the order in which
             // the filters were created.
             EXPECT_EQ(window->GetHardwareEventFilters()->GetItemsAs<THardwareEventFilter>(1)->GetName(),
                       "Car park");
             EXPECT_TRUE(window->GetPopupMode());
             EXPECT_TRUE(window->GetVideoEnabled());
             // The list starts with one foreign entry, so the comparison fails if the positions
             // are appended to it and do not replace it.
             std::vector<int32_t> positions{1};
             window->GetSplitterPositions(positions);
             EXPECT_EQ(positions, (std::vector<int32_t>{120, 240, 360}));
         }},
        {"frmAttendanceDataExport",
         [](TClient&) {
             auto* window = AddWindow<TADEWindowConfiguration>("frmAttendanceDataExport");
             // Nothing has been added yet: a new window of this kind already brings its event
             // messages with it.
             EXPECT_GT(window->GetEventMessages()->GetCount(), 0);
             window->SetAttendanceCalculationMethod(2);
             window->GetCardHolders()->Add(TCardHolder::Create<TPerson>(Personnel, "Ben Olsen", nullptr));
         },
         [] {
             auto* window = FindWindow<TADEWindowConfiguration>("frmAttendanceDataExport");
             EXPECT_EQ(window->GetAttendanceCalculationMethod(), 2);
             ASSERT_EQ(window->GetCardHolders()->GetCount(), 1);
             EXPECT_EQ(window->GetCardHolders()->GetItemsAs<TCardHolder>(0)->GetName(), "Ben Olsen");
             // The messages that grant a pass, as the catalogue has them.
             std::vector<int32_t> codes;
             for (int32_t i = 0; i < window->GetEventMessages()->GetCount(); ++i)
                 codes.push_back(window->GetEventMessages()->GetEventMessage(i)->GetCode());
             // The expected codes are filtered through the catalogue of the current client, so a
             // code it does not have is not demanded of the window either. The comparison covers
             // the order as well.
             std::vector<int32_t> granting;
             for (int32_t code : {8, 9, 20, 34, 46, 100})
                 if (Messages->GetEventMessageByCode(code)) granting.push_back(code);
             EXPECT_EQ(codes, granting);
         }},
        {"frmBadgePrint",
         [&](TClient&) {
             AddWindow<TBadgePrintConfiguration>("frmBadgePrint")->SetBadgePrintSettings(badgeSettings);
         },
         [&] {
             EXPECT_EQ(FindWindow<TBadgePrintConfiguration>("frmBadgePrint")->GetBadgePrintSettings(),
                       badgeSettings);
         }},
        {"frmReportPrintSettings",
         [&](TClient&) {
             AddWindow<TReportPrintConfiguration>("frmReportPrintSettings")
                 ->SetReportPrintSettings(reportSettings);
         },
         [&] {
             EXPECT_EQ(
                 FindWindow<TReportPrintConfiguration>("frmReportPrintSettings")->GetReportPrintSettings(),
                 reportSettings);
         }},
    };

    TClient a(ConnectionString());
    StartRoot(a);
    // Each window is stored in a transaction of its own, and all seven exist before the second
    // client starts. That client thus also has to tell apart the two windows of the same class by
    // their form names.
    for (const TCase& item : cases)
        a.InTransaction([&] { item.Make(a); });
    TClient b(ConnectionString());
    StartAnotherWorkstation(b);
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.FormName);
        b.InTransaction([&] {
            // The checks use the window they find straight away. A missing one ends the lambda
            // here, before Check runs, and the loop goes on with the next case.
            ASSERT_NE(DesktopConfiguration->GetWindowConfigurations()->ConfigurationByFormName(item.FormName),
                      nullptr);
            item.Check();
        });
    }
}
