/*
 * Serves a test pattern over RTSP and renders the same pattern into AVI clips, with a pad probe
 * drawing time and channel into the frames. AddServer prepares a server with its login and mount
 * points; Start then binds it and runs the loop. For an archive stream, PreDescribe keeps the
 * requested start in the server, MediaConfigure copies it into the new pipeline's probe, and
 * BurnIn adds each buffer's timestamp to it. MediaConfigure also lists the stream as open until
 * MediaUnprepared removes it, under a lock shared with OpenStreams. RecordClip uses no server and
 * blocks while its own pipeline runs.
 */
#include "video/simulator/RtspStreams.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace kord::video {

namespace {

constexpr std::array<uint32_t, 8> Colours = {0x2040c0, 0x20a040, 0xc03020, 0xc0a020,
                                             0x8030a0, 0x20a0a0, 0xa06020, 0x606060};

// The recorder's time as "YYYY-MM-DD HH:MM:SS" (universal time).
std::string FormatTime(int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r fills the local tm; pipelines formatting at the same moment share no static buffer.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The outer parentheses make the launch line a bin, and the RTSP server finds the stream's
// payloader by the name pay0. MediaConfigure looks up "overlay", so renaming that element would
// leave the frames without text. Or-ing in 0xff000000 makes the ARGB background opaque: channel 1
// gives 0xff2040c0.
std::string Launch(int32_t channel, bool live) {
    char launch[512];
    std::snprintf(
        launch, sizeof launch,
        "( videotestsrc is-live=%s pattern=ball background-color=0x%08x ! "
        "video/x-raw,width=320,height=240,framerate=10/1 ! "
        "textoverlay name=overlay font-desc=\"Sans 12\" valignment=top halignment=left ! "
        "videoconvert ! video/x-raw,format=I420 ! jpegenc quality=80 ! rtpjpegpay name=pay0 pt=26 )",
        live ? "true" : "false", 0xff000000u | ChannelColour(channel));
    return launch;
}

} // namespace

uint32_t ChannelColour(int32_t channel) {
    // Channel 8 takes index 7 and channel 9 wraps to index 0. Zero and negative numbers also take
    // index 0, since a negative remainder would become a huge index in the cast.
    return Colours[static_cast<std::size_t>((channel > 0 ? channel - 1 : 0) % 8)];
}

struct TRtspStreams::TLoop {
    GMainContext* Context = nullptr;
    GMainLoop* Loop = nullptr;
};

// The streams a server plays now; the loop's thread changes them, the console reads them.
struct TOpenStreams {
    // Guards Names, which holds one entry per open media, so a name occurs twice when two viewers
    // watch the same stream.
    std::mutex Lock;
    std::vector<std::string> Names;
};

// One channel's stream as it is being set up: what its frames show.
struct TChannelStream {
    int32_t Channel = 0;
    bool Live = true;
    TOpenStreams* Open = nullptr;
    // Borrowed from AddServer's caller; it must stay valid for as long as pipelines run, because
    // BurnIn loads it per frame.
    const std::atomic<int64_t>* ClockOffset = nullptr;
    // The archive's first moment, from the request that asked for it.
    const int64_t* PendingFrom = nullptr;
};

// Lives on the heap behind a unique_ptr, since signal handlers and streams keep raw pointers to it
// and its members; growing FServers does not move it.
struct TRtspStreams::TServer {
    GstRTSPServer* Server = nullptr;
    TOpenStreams Open;
    std::vector<std::unique_ptr<TChannelStream>> Streams;
    // Set by the request's describe, read when its media is made: both run on the loop's thread.
    int64_t PendingFrom = 0;
    // Zero until Start has bound the server.
    int Port = 0;
};

namespace {

struct TOverlayProbe {
    GstElement* Overlay;
    int32_t Channel;
    bool Live;
    const std::atomic<int64_t>* ClockOffset;
    int64_t From;
};

// Runs on the overlay's input pad before the overlay handles the buffer, so the text set here
// lands on that same frame.
GstPadProbeReturn BurnIn(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* probe = static_cast<TOverlayProbe*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    int64_t seconds = 0;
    if (probe->Live && probe->ClockOffset) {
        seconds = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count() +
                  probe->ClockOffset->load();
    } else {
        const GstClockTime pts = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
        // Whole seconds only: with From 1000, a frame at 2.3 s shows 1002. A buffer without a
        // valid timestamp shows From itself.
        seconds = probe->From + (GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<int64_t>(pts / GST_SECOND) : 0);
    }
    const std::string text = std::string(probe->Live ? "LIVE" : "ARCHIVE") + "  CH " +
                             std::to_string(probe->Channel) + "\n" + FormatTime(seconds);
    g_object_set(probe->Overlay, "text", text.c_str(), nullptr);
    return GST_PAD_PROBE_OK;
}

// GStreamer calls this when the probe goes away; it releases the overlay reference that the lookup
// by name returned.
void FreeProbe(gpointer data) {
    auto* probe = static_cast<TOverlayProbe*>(data);
    gst_object_unref(probe->Overlay);
    delete probe;
}

struct TOpenStream {
    TOpenStreams* Open;
    std::string Name;
};

// The viewer is gone (its teardown, or its session ended): the stream no longer plays.
void MediaUnprepared(GstRTSPMedia*, gpointer data) {
    auto* open = static_cast<TOpenStream*>(data);
    std::lock_guard lock(open->Open->Lock);
    auto& names = open->Open->Names;
    // Erases a single match, so other viewers of the same stream stay listed.
    const auto found = std::find(names.begin(), names.end(), open->Name);
    if (found != names.end()) names.erase(found);
}

void FreeOpenStream(gpointer data, GClosure*) {
    delete static_cast<TOpenStream*>(data);
}

// Runs for each newly constructed media, before it plays. The unshared factory makes one media per
// viewer, so each gets its own list entry and its own probe.
void MediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    auto* stream = static_cast<TChannelStream*>(data);
    if (stream->Open) {
        auto* open = new TOpenStream{stream->Open,
                                     std::to_string(stream->Channel) + (stream->Live ? "/live" : "/archive")};
        {
            std::lock_guard lock(stream->Open->Lock);
            stream->Open->Names.push_back(open->Name);
        }
        // The handler owns `open`: GLib calls FreeOpenStream once the connection is dropped, at
        // the latest when the media is destroyed.
        g_signal_connect_data(media, "unprepared", G_CALLBACK(MediaUnprepared), open, FreeOpenStream,
                              static_cast<GConnectFlags>(0));
    }
    GstElement* element = gst_rtsp_media_get_element(media);
    GstElement* overlay = gst_bin_get_by_name_recurse_up(GST_BIN(element), "overlay");
    gst_object_unref(element);
    if (!overlay) return;
    GstPad* pad = gst_element_get_static_pad(overlay, "video_sink");
    // Copies the start by value, so a later describe that changes PendingFrom leaves this stream's
    // time alone.
    auto* probe = new TOverlayProbe{overlay, stream->Channel, stream->Live, stream->ClockOffset,
                                    stream->PendingFrom ? *stream->PendingFrom : 0};
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, BurnIn, probe, FreeProbe);
    gst_object_unref(pad);
}

GstRTSPStatusCode PreDescribe(GstRTSPClient*, GstRTSPContext* context, gpointer data) {
    auto* server = static_cast<TRtspStreams::TServer*>(data);
    // Reset first, or a request without from= would inherit the start of the previous one.
    server->PendingFrom = 0;
    if (context && context->uri && context->uri->query) {
        const std::string query = context->uri->query;
        const std::size_t at = query.find("from=");
        // Skips the five characters of "from="; strtoll stops at the first non-digit, so
        // "from=1000&x=1" gives 1000, and no digits give 0.
        if (at != std::string::npos) server->PendingFrom = std::strtoll(query.c_str() + at + 5, nullptr, 10);
    }
    return GST_RTSP_STS_OK;
}

// The describe signal belongs to the client object, not the server, so it has to be hooked up for
// each connection.
void ClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
    g_signal_connect(client, "pre-describe-request", G_CALLBACK(PreDescribe), data);
}

GstRTSPMediaFactory* Factory(TChannelStream* stream) {
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, Launch(stream->Channel, stream->Live).c_str());
    // Each viewer its own pipeline: an archive viewer pauses and seeks on its own.
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    // The role must match the one in AddServer's token. Access lets a logged-in viewer see the
    // mount, construct lets it create the media.
    gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN,
                                    TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE,
                                    nullptr);
    g_signal_connect(factory, "media-configure", G_CALLBACK(MediaConfigure), stream);
    return factory;
}

} // namespace

std::string RecordClip(int32_t channel, int64_t from, int32_t seconds) {
    gst_init(nullptr, nullptr);
    char file[] = "/tmp/kord-dvr-clip-XXXXXX";
    const int fd = ::mkstemp(file);
    // Only the unique name is needed; filesink opens the file again by its path.
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    ::close(fd);
    char launch[640];
    std::snprintf(
        launch, sizeof launch,
        "videotestsrc num-buffers=%d pattern=ball background-color=0x%08x ! "
        "video/x-raw,width=320,height=240,framerate=10/1 ! "
        "textoverlay name=overlay font-desc=\"Sans 12\" valignment=top halignment=left ! "
        "videoconvert ! video/x-raw,format=I420 ! jpegenc quality=80 ! avimux ! filesink location=%s",
        seconds * 10, 0xff000000u | ChannelColour(channel), file);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(launch, &error);
    std::string clip;
    // gst_parse_launch can return a pipeline and still set an error, so both are checked, and both
    // are released below.
    if (pipeline && !error) {
        GstElement* overlay = gst_bin_get_by_name(GST_BIN(pipeline), "overlay");
        GstPad* pad = gst_element_get_static_pad(overlay, "video_sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, BurnIn,
                          new TOverlayProbe{overlay, channel, false, nullptr, from}, FreeProbe);
        gst_object_unref(pad);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        // Waits at most 60 seconds; a timeout gives a null message and counts as unfinished, like
        // an error.
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool finished = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message) gst_message_unref(message);
        gst_object_unref(bus);
        // Stopping the pipeline closes the file before it is read, and must come before the last
        // unref.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        if (finished) {
            std::ifstream in(file, std::ios::binary);
            clip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (error) g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    std::remove(file);
    if (clip.empty()) throw std::runtime_error("the clip could not be made");
    return clip;
}

TRtspStreams::TRtspStreams() : FLoop(std::make_unique<TLoop>()) {
    gst_init(nullptr, nullptr);
    FLoop->Context = g_main_context_new();
    FLoop->Loop = g_main_loop_new(FLoop->Context, FALSE);
}

// The loop is stopped and joined before anything it uses is released. The thread is not joinable
// if Start never ran or threw. FServers itself goes after this body, so the handlers' data
// outlives the servers' unref.
TRtspStreams::~TRtspStreams() {
    if (FThread.joinable()) {
        g_main_loop_quit(FLoop->Loop);
        FThread.join();
    }
    for (auto& server : FServers)
        if (server->Server) g_object_unref(server->Server);
    g_main_loop_unref(FLoop->Loop);
    g_main_context_unref(FLoop->Context);
}

int TRtspStreams::AddServer(const std::string& user, const std::string& password, int32_t channels,
                            const std::atomic<int64_t>* clockOffset) {
    auto server = std::make_unique<TServer>();
    server->Server = gst_rtsp_server_new();
    // Service "0" asks the system for a free port, known only after Start attaches the server.
    g_object_set(server->Server, "address", "127.0.0.1", "service", "0", nullptr);

    GstRTSPAuth* auth = gst_rtsp_auth_new();
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
    GstRTSPToken* token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
    gst_rtsp_auth_add_digest(auth, user.c_str(), password.c_str(), token);
    // The auth object holds its own reference to the token, as the server does to auth, so the
    // local ones are dropped.
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(server->Server, auth);
    g_object_unref(auth);

    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server->Server);
    for (int32_t channel = 1; channel <= channels; ++channel)
        for (bool live : {true, false}) {
            auto stream = std::make_unique<TChannelStream>();
            stream->Channel = channel;
            stream->Live = live;
            stream->ClockOffset = clockOffset;
            stream->PendingFrom = &server->PendingFrom;
            stream->Open = &server->Open;
            const std::string path = "/" + std::to_string(channel) + (live ? "/live" : "/archive");
            // The mount points take over the factory's reference; the stream it points to stays
            // owned by server->Streams.
            gst_rtsp_mount_points_add_factory(mounts, path.c_str(), Factory(stream.get()));
            server->Streams.push_back(std::move(stream));
        }
    g_object_unref(mounts);
    g_signal_connect(server->Server, "client-connected", G_CALLBACK(ClientConnected), server.get());
    FServers.push_back(std::move(server));
    return static_cast<int>(FServers.size()) - 1;
}

void TRtspStreams::Start() {
    for (auto& server : FServers) {
        // Attaching answers a source id, 0 on failure. All servers are bound before the thread
        // starts, so Port can be read as soon as Start returns.
        if (gst_rtsp_server_attach(server->Server, FLoop->Context) == 0)
            throw std::runtime_error("cannot bind an RTSP port on 127.0.0.1");
        server->Port = gst_rtsp_server_get_bound_port(server->Server);
    }
    FThread = std::thread([loop = FLoop->Loop] { g_main_loop_run(loop); });
}

int TRtspStreams::Port(int server) const {
    return FServers.at(static_cast<std::size_t>(server))->Port;
}

std::vector<std::string> TRtspStreams::OpenStreams(int server) const {
    TOpenStreams& open = FServers.at(static_cast<std::size_t>(server))->Open;
    std::lock_guard lock(open.Lock);
    std::vector<std::string> names = open.Names;
    // Sorts a copy as text, so "10/live" comes before "2/live".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kord::video
