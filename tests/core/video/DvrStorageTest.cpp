// Recorders, cameras and reactions as stored and as the DVR list file carries them: what one
// workstation saves, another finds with its type, address, port, cameras and reactions.
#include "support/RootStorageFixture.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/hardware/Port.h"
#include "core/video/Dvr.h"
#include "core/video/NetworkDvrDriver.h"
#include "core/video/VideoReaction.h"
#include "core/video/Videocamera.h"
#include "rtl/ObjectMap.h"
#include "rtl/SecretBox.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace kord;
using namespace kord::test;

namespace {

// Takes recorders, cameras and reactions through three ways out of one workstation's memory: the
// database as a second client reads it, the DVR list file, and a separate process that deletes a
// camera. Each test opens a TClient, calls StartRoot and changes objects inside InTransaction,
// then looks at them through the globals Devices and VideoReactions. Those globals follow the
// client started last, so a pointer kept from the first client can be compared with what the
// second one loads.
class DvrStorageTest : public RootStorageTest {
protected:
    // KORD_DATA_DIR must be set before the call: getenv returns null otherwise, and a path cannot
    // be built from null.
    static std::filesystem::path DataFile(const std::string& name) {
        return std::filesystem::path(std::getenv("KORD_DATA_DIR")) / name;
    }
    // Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty
    // string, not as an error.
    static std::string ReadFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The stream is a temporary, so it is flushed and closed when the statement ends and the file
    // can be loaded at once. Truncating keeps a shorter text from leaving the tail of a longer one
    // when the same name is used again.
    static void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Counts derived classes too, since it asks InheritsFrom. Without a Devices collection the
    // count is 0.
    static int32_t CountOf(int32_t classId) {
        int32_t count = 0;
        for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
            count += Devices->GetDevice(i)->InheritsFrom(classId) ? 1 : 0;
        return count;
    }
};

} // namespace

TEST_F(DvrStorageTest, AnotherClientFindsTheRecorderWithItsCamerasAndReactions) {
    TClient a(ConnectionString());
    StartRoot(a);
    TDvr* dvr = nullptr;
    a.InTransaction([&] {
        dvr = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
        dvr->SetDvrType(dtDahua);
        dvr->SetIPAddress("127.0.0.1");
        dvr->SetIPPort(37778);
        dvr->SetSerial("admin");
        dvr->SetPassword("Recorder pass 1");
        dvr->SetEventClipDuration(30);
        dvr->SetChannelCount(8);
        // The cameras name no channel. They get 1 and 2 in the order of creation, which the second
        // client relies on to find them.
        auto* front = TVideocamera::Create(Devices, "Front door", dvr);
        auto* gate = TVideocamera::Create(Devices, "Gate", dvr);
        gate->SetPtzEnabled(true);
        gate->SetExternalId("channel-2");
        auto* reaction =
            TModelObject::Create<TVideoReaction>(VideoReactions, "Front door on the gate camera");
        // The target is what the reaction is looked up by, the camera is what it shows. They
        // differ here so that a mix-up of the two would be noticed.
        reaction->SetTarget(front);
        reaction->SetVideocamera(gate);
        reaction->SetPtzCommand("GotoPreset&PresetID=3");
    });
    TKeepAlive keep(dvr);
    // The password is stored sealed, never in the clear.
    const auto stored = std::get<std::string>(GetFieldValue(*dvr, _Dvr_Password));
    EXPECT_TRUE(TSecretBox::IsSealed(stored));
    EXPECT_EQ(stored.find("Recorder pass"), std::string::npos);

    TClient b(ConnectionString());
    StartRoot(b);
    TDvr* loaded = nullptr;
    b.InTransaction([&] { loaded = TDvr::DvrByIPAddress(Devices, "127.0.0.1"); });
    ASSERT_NE(loaded, nullptr);
    // A different object proves that the values below came from the database and not from the
    // first client's memory.
    ASSERT_NE(loaded, dvr);
    EXPECT_EQ(loaded->GetName(), "Tessornet_01 DVR");
    EXPECT_EQ(loaded->GetDvrType(), dtDahua);
    EXPECT_EQ(loaded->GetIPPort(), 37778);
    EXPECT_EQ(loaded->GetSerial(), "admin");
    EXPECT_EQ(loaded->GetPassword(), "Recorder pass 1");
    EXPECT_EQ(loaded->GetEventClipDuration(), 30);
    EXPECT_EQ(loaded->GetChannelCount(), 8);
    // This address starts with the recorder's whole address, so a search by prefix would wrongly
    // find it.
    EXPECT_EQ(TDvr::DvrByIPAddress(Devices, "127.0.0.10"), nullptr);
    TVideocamera* front = loaded->GetCameras(1);
    TVideocamera* gate = loaded->GetCameras(2);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(front->GetName(), "Front door");
    EXPECT_EQ(gate->GetName(), "Gate");
    EXPECT_EQ(gate->GetDvr(), loaded);
    EXPECT_TRUE(gate->GetPtzEnabled());
    EXPECT_EQ(gate->GetPresets()->GetCount(), DefaultPresetCount);
    EXPECT_EQ(gate->GetExternalId(), "channel-2");
    // Channels 1 and 2 of 8 are taken, so the lowest free one is 3.
    EXPECT_EQ(loaded->GetFreeChannelIndex(), 3);
    TVideoReaction* reaction = TVideoReaction::GetReaction(front);
    ASSERT_NE(reaction, nullptr);
    EXPECT_EQ(reaction->GetVideocamera(), gate);
    EXPECT_EQ(reaction->GetPtzCommand(), "GotoPreset&PresetID=3");
    // The gate camera is shown by the reaction but is not its target, so looking it up finds
    // nothing.
    EXPECT_EQ(TVideoReaction::GetReaction(gate), nullptr);

    // Deleting the recorder deletes its cameras and the reactions that show them.
    b.InTransaction([&] { loaded->Destroy(); });
    EXPECT_EQ(CountOf(_Dvr), 0);
    EXPECT_EQ(CountOf(_Videocamera), 0);
    EXPECT_EQ(VideoReactions->GetCount(), 0);
}

TEST_F(DvrStorageTest, ANewRecorderHasItsPortAndDefaultsAndCamerasNeverShareAChannel) {
    TClient a(ConnectionString());
    StartRoot(a);
    a.InTransaction([&] {
        TDvr* dvr = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
        // The defaults matter further down: with 4 channels, the fifth camera is the one too many.
        EXPECT_EQ(dvr->GetDvrType(), dtPinetron);
        EXPECT_EQ(dvr->GetChannelCount(), 4);
        EXPECT_EQ(dvr->GetIPPort(), 7000);
        ASSERT_EQ(dvr->GetPorts()->GetCount(), 1);
        EXPECT_EQ(dvr->GetVideoPort()->GetName(), "Analog Video In");

        // Channels 1 and 3 taken: 2 is free; all taken: none, and no camera can be added.
        TVideocamera* first = TVideocamera::Create(Devices, "Camera 1", dvr);
        TVideocamera* second = TVideocamera::Create(Devices, "Camera 2", dvr);
        TVideocamera* third = TVideocamera::Create(Devices, "Camera 3", dvr);
        EXPECT_EQ(third->GetChannelIndex(), 3);
        // Frees channel 2 at once, within the same open transaction. The next camera fills that
        // gap instead of going on to 4.
        second->Destroy();
        EXPECT_EQ(dvr->GetFreeChannelIndex(), 2);
        TVideocamera* refill = TVideocamera::Create(Devices, "Camera 2a", dvr);
        EXPECT_EQ(refill->GetChannelIndex(), 2);
        TVideocamera::Create(Devices, "Camera 4", dvr);
        // Channels count from 1, so 0 can stand for "none free".
        EXPECT_EQ(dvr->GetFreeChannelIndex(), 0);
        // Counted before the refused call, to show that a failed Create leaves no half-made camera
        // in Devices.
        const int32_t cameras = CountOf(_Videocamera);
        EXPECT_THROW(TVideocamera::Create(Devices, "Camera 5", dvr), EAssertionFailed);
        EXPECT_EQ(CountOf(_Videocamera), cameras);

        // Moving camera 1 onto camera 2a's channel puts 2a on channel 1.
        first->SetChannelIndex(2);
        EXPECT_EQ(first->GetChannelIndex(), 2);
        // The two swap: first goes from 1 to 2, refill from 2 to 1, so neither is left without a
        // channel.
        EXPECT_EQ(refill->GetChannelIndex(), 1);

        // Steering on gives presets "01" to "64" once; off or on again keeps them.
        first->SetPtzEnabled(true);
        // A failed ASSERT inside the lambda leaves only the lambda, not the test. Here it guards
        // the reads of items 0 and 63.
        ASSERT_EQ(first->GetPresets()->GetCount(), 64);
        EXPECT_EQ(first->GetPresets()->GetItemsAs<TModelObject>(0)->GetName(), "01");
        EXPECT_EQ(first->GetPresets()->GetItemsAs<TModelObject>(63)->GetName(), "64");
        // The new name marks the preset: if switching off and on rebuilt the list, item 0 would be
        // called "01" again.
        first->GetPresets()->GetItemsAs<TModelObject>(0)->SetName("Gate");
        first->SetPtzEnabled(false);
        first->SetPtzEnabled(true);
        EXPECT_EQ(first->GetPresets()->GetCount(), 64);
        EXPECT_EQ(first->GetPresets()->GetItemsAs<TModelObject>(0)->GetName(), "Gate");
    });
}

TEST_F(DvrStorageTest, TheDvrListFileMirrorsTheSupportedRecordersAndRefusesABrokenFile) {
    TClient a(ConnectionString());
    StartRoot(a);
    TDvr* devLine = nullptr;
    a.InTransaction([&] {
        devLine = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
        devLine->SetDvrType(dtDevLine);
        devLine->SetIPAddress("127.0.0.1");
        devLine->SetSerial("viewer");
        devLine->SetPassword("Viewer pass");
        TVideocamera::Create(Devices, "Front door", devLine)->SetExternalId("cam-1");
        TVideocamera::Create(Devices, "Gate", devLine)->SetPtzEnabled(true);
        // Two recorders the list must leave out. Each is named by its type's string, so the name
        // can be searched for in the file's bytes.
        for (TDvrType type : {dtIntellex, dtHunter})
            TDvr::Create(Devices, DvrTypeStrings[type], nullptr)->SetDvrType(type);
    });
    TKeepAlive keep(devLine);
    const auto file = DataFile("dvrs.dat");
    TDvr::SaveDvrInfo(file);
    // It carries the password in the clear for the viewer: its owner's alone.
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // st_mode also carries the kind of file; the mask keeps the permission bits, and 0600 is read
    // and write for the owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string bytes = ReadFile(file);
    EXPECT_NE(bytes.find("Viewer pass"), std::string::npos);
    EXPECT_EQ(bytes.find("Intellex"), std::string::npos);
    EXPECT_EQ(bytes.find("Hunter"), std::string::npos);

    // The same two maps go into each load below, as they hold what earlier loads made and what the
    // next one is compared with.
    TObjectMap dvrMap(8), cameraMap(8);
    TDvr* mirror = nullptr;
    a.InTransaction([&] { TDvr::LoadDvrInfo(file, dvrMap, cameraMap); });
    ASSERT_EQ(dvrMap.GetCount(), 1);
    const TObjectId id = devLine->GetObjectId();
    // The map is keyed by the id of the recorder that was saved, not by the mirror's own. Find
    // takes the key's address, hence the local id.
    mirror = dynamic_cast<TDvr*>(dvrMap.Find(&id.Value));
    ASSERT_NE(mirror, nullptr);
    // The saved recorder is still in Devices, yet loading makes a separate object for it.
    ASSERT_NE(mirror, devLine);
    EXPECT_EQ(mirror->GetName(), "Tessornet_01 DVR");
    EXPECT_EQ(mirror->GetDvrType(), dtDevLine);
    EXPECT_EQ(mirror->GetSerial(), "viewer");
    EXPECT_EQ(mirror->GetPassword(), "Viewer pass");
    EXPECT_EQ(mirror->GetIPPort(), 7000);
    EXPECT_EQ(cameraMap.GetCount(), 2);
    ASSERT_NE(mirror->GetCameras(1), nullptr);
    EXPECT_EQ(mirror->GetCameras(1)->GetExternalId(), "cam-1");
    ASSERT_NE(mirror->GetCameras(2), nullptr);
    EXPECT_EQ(mirror->GetCameras(2)->GetName(), "Gate");
    EXPECT_TRUE(mirror->GetCameras(2)->GetPtzEnabled());

    // Read again, it makes nothing new.
    const int32_t devices = Devices->GetCount();
    a.InTransaction([&] { TDvr::LoadDvrInfo(file, dvrMap, cameraMap); });
    EXPECT_EQ(Devices->GetCount(), devices);
    EXPECT_EQ(dvrMap.GetCount(), 1);
    EXPECT_EQ(cameraMap.GetCount(), 2);

    // Truncated anywhere, or not a DVR list at all: refused, and nothing changes.
    for (const std::string& broken : {bytes.substr(0, bytes.size() - 3), bytes.substr(0, 12),
                                      std::string("Tessornet_01 backup notes\n")}) {
        WriteFile(DataFile("broken.dat"), broken);
        a.InTransaction([&] {
            // The exception is caught inside the lambda, so it never reaches InTransaction. The
            // unchanged counts below are therefore the loader's own doing and not that of a
            // rollback.
            EXPECT_THROW(TDvr::LoadDvrInfo(DataFile("broken.dat"), dvrMap, cameraMap), EInvalidDvrList);
        });
        EXPECT_EQ(Devices->GetCount(), devices);
        EXPECT_EQ(dvrMap.GetCount(), 1);
        EXPECT_EQ(cameraMap.GetCount(), 2);
    }

    // A camera the list no longer names leaves the camera map; a recorder it no longer names leaves
    // the recorder map with its cameras.
    a.InTransaction([&] { devLine->GetCameras(2)->Destroy(); });
    TByteStream stream;
    // Builds a list by hand: an entry is the recorder's id followed by what SaveToStream writes.
    // The id must come first, and it is the same one, so the load meets the known mirror.
    stream.Put(id.Value);
    devLine->SaveToStream(stream);
    WriteFile(DataFile("one.dat"), std::string(stream.GetBytes().begin(), stream.GetBytes().end()));
    a.InTransaction([&] { TDvr::LoadDvrInfo(DataFile("one.dat"), dvrMap, cameraMap); });
    EXPECT_EQ(dvrMap.GetCount(), 1);
    // Only "Front door" is left on the recorder, so the mirror of "Gate" drops out while the
    // recorder's own entry stays.
    EXPECT_EQ(cameraMap.GetCount(), 1);
    WriteFile(DataFile("none.dat"), "");
    a.InTransaction([&] { TDvr::LoadDvrInfo(DataFile("none.dat"), dvrMap, cameraMap); });
    EXPECT_EQ(dvrMap.GetCount(), 0);
    EXPECT_EQ(cameraMap.GetCount(), 0);
    // A file that is not there is an error and is not taken for a list without recorders.
    EXPECT_THROW(TDvr::LoadDvrInfo(DataFile("missing.dat"), dvrMap, cameraMap), Exception);
}

TEST_F(DvrStorageTest, ACameraDeletedAtAnotherWorkstationLeavesItsChannel) {
    TClient a(ConnectionString());
    StartRoot(a);
    TDvr* dvr = nullptr;
    TVideocamera* lobby = nullptr;
    TVideocamera* yard = nullptr;
    a.InTransaction([&] {
        dvr = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
        dvr->SetDvrType(dtHikvision);
        lobby = TVideocamera::Create(Devices, "Lobby", dvr);
        yard = TVideocamera::Create(Devices, "Yard", dvr);
    });
    // Declared before the driver that is given it, so it is destroyed after the driver.
    TNullVideoSurface surface;
    TNetworkDvrDriver driver(dtHikvision, surface);
    // The driver's virtual channels are chosen apart from the recorder's: lobby is camera 1 there
    // but sits on 2 here, and yard is 2 there and 3 here.
    driver.SetVirtualChannel(2, lobby);
    driver.SetVirtualChannel(3, yard);

    // The cameras' transaction has ended, so another process can find lobby by its id. The id is
    // read before that process starts, while the object still exists here.
    ASSERT_TRUE(ClientProcessSucceeded(StartClientProcess(
        {ConnectionString(), "tester", "secret", "--destroy", std::to_string(lobby->GetObjectId().Value)})));
    // The deletion arrives some time after the other process ends, so the channel is polled. The
    // lock is taken anew for each look and let go between looks, since holding it throughout could
    // keep the change from being applied.
    EXPECT_TRUE(WaitFor([&] {
        TWindowNotifierLock lock;
        return driver.GetVirtualChannel(2) == nullptr;
    }));
    TWindowNotifierLock lock;
    // Only the deleted camera's channel is emptied; its neighbour keeps the very same object.
    EXPECT_EQ(driver.GetVirtualChannel(3), yard);
}
