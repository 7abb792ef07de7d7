#pragma once
// Recorders, cameras and reactions in one memory storage, and a panel-grid driver over a null surface
// that notes the pan-tilt-zoom commands it is asked to send.
#include "core/hardware/DoorFixture.h"

#include "core/video/Dvr.h"
#include "core/video/GenericDvrDriver.h"
#include "core/video/VideoReaction.h"
#include "core/video/Videocamera.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kord::test {

class TNotingDvrDriver final : public TPanelGridDvrDriver {
public:
    TNotingDvrDriver(TDvrType type, IVideoSurface& surface) : TPanelGridDvrDriver(type, surface) {}

    // (selected channel, command) of every command sent.
    std::vector<std::pair<int32_t, std::string>> Sent;
    int32_t ChannelUpdates = 0;
    // Panels whose stream does not start.
    std::set<int32_t> Failing;

    void UpdateChannels() override { ++ChannelUpdates; }
    TVideoTime GetPlaybackTime() override { return GetWinControl().GetPosition(1); }
    void SetPlaybackSpeed(int32_t speed) override { GetWinControl().SetRate(1, speed); }
    void StepStream(int32_t direction) override { GetWinControl().Step(1, direction); }
    void RepeatFragment() override {}
    bool SendPtzCommandActiveCamera(const std::string& command, int32_t) override {
        Sent.emplace_back(GetSelectedChannel(), command);
        return true;
    }
    void StartLive() override {
        TPanelGridDvrDriver::StartLive();
        StartVideo(
            [&](int32_t dvrIndex, int32_t channelIndex, int32_t panel) {
                if (Failing.contains(panel)) return false;
                const std::string url = "rtsp://127.0.0.1/" +
                                        GetDvrs()[static_cast<std::size_t>(dvrIndex)].Serial + "/" +
                                        std::to_string(channelIndex);
                return GetWinControl().PlayLive(panel, {url, "admin", ""});
            },
            "The channel does not start:");
    }
};

class DvrDriverTest : public DoorModelTest {
protected:
    void SetUp() override {
        DoorModelTest::SetUp();
        InTransaction([&] { VideoReactions = NewCollection<TModelSet>(true, _VideoReaction); });
        TDvrTypes supported;
        for (TDvrType type : {dtDahua, dtHikvision, dtDevLine})
            supported.set(type);
        SetSupportedDvrTypes(supported);
    }
    void TearDown() override {
        SetSupportedDvrTypes(std::nullopt);
        VideoReactions = nullptr;
        DoorModelTest::TearDown();
    }
    TDvr* AddDvr(const std::string& name, TDvrType type, int32_t channels) {
        TDvr* dvr = nullptr;
        InTransaction([&] {
            dvr = TDvr::Create(Devices, name, nullptr);
            dvr->SetDvrType(type);
            dvr->SetChannelCount(channels);
            dvr->SetSerial(name);
        });
        return dvr;
    }
    TVideocamera* AddCamera(const std::string& name, TDvr* dvr) {
        TVideocamera* camera = nullptr;
        InTransaction([&] { camera = TVideocamera::Create(Devices, name, dvr); });
        return camera;
    }
    TVideoReaction* AddReaction(const std::string& name, TModelObject* target, TVideocamera* camera,
                                const std::string& command) {
        TVideoReaction* reaction = nullptr;
        InTransaction([&] {
            reaction = TModelObject::Create<TVideoReaction>(VideoReactions, name);
            reaction->SetTarget(target);
            reaction->SetVideocamera(camera);
            reaction->SetPtzCommand(command);
        });
        return reaction;
    }
};

} // namespace kord::test
