// The camera window's framing as a table of drags, and the window on the offscreen platform with a
// still image as its frame: the plain message without a camera, the framed part as a JPEG of the
// expected size and colour, and its settings kept in a file.
#include "desk/editors/VideoFraming.h"
#include "desk/editors/frmVideocameraWindow.h"
#include "support/DeskTestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoFrameFormat>
#include <QtMultimedia/QVideoSink>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace kord;
using namespace kord::test;

namespace kord {

// Rectangles in failure messages.
inline std::ostream& operator<<(std::ostream& out, const TFramingRect& r) {
    return out << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

} // namespace kord

namespace {

struct TDrag {
    const char* Name;
    bool KeepAspect;
    TFramingRect Start;
    int32_t DownX, DownY, ToX, ToY;
    TFramingRect Expected;
    TFramingHandle Grab;
};

} // namespace

// A 400 x 300 picture, a photo of 300 x 400: each row grabs at the point, drags to the other and lets go.
TEST(VideoFramingTest, DragsMoveAndResizeTheSelection) {
    const TDrag drags[] = {
        {"bottom-right past the top-left corner flips to top-left",
         false,
         {100, 100, 200, 200},
         200,
         200,
         50,
         60,
         {50, 60, 100, 100},
         {0, 0}},
        {"top-left past the bottom-right corner flips to bottom-right",
         false,
         {100, 100, 200, 200},
         100,
         100,
         260,
         230,
         {200, 200, 260, 230},
         {2, 2}},
        {"a move stops at the picture's edges",
         false,
         {100, 100, 200, 200},
         150,
         150,
         -500,
         1000,
         {0, 200, 100, 300},
         {1, 1}},
        {"the top-left corner keeps 3:4",
         true,
         {100, 40, 250, 240},
         100,
         40,
         50,
         20,
         {85, 20, 250, 240},
         {0, 0}},
        {"the right side grows the height around the centre",
         true,
         {100, 40, 250, 240},
         250,
         140,
         280,
         140,
         {100, 20, 280, 260},
         {1, 2}},
        {"the bottom side keeps 3:4 within integer division",
         true,
         {100, 40, 250, 240},
         175,
         240,
         175,
         251,
         {96, 40, 254, 251},
         {2, 1}},
        {"the bottom-right corner past the top-left keeps 3:4",
         true,
         {100, 40, 250, 240},
         250,
         240,
         40,
         0,
         {70, 0, 100, 40},
         {0, 0}},
    };
    for (const TDrag& drag : drags) {
        SCOPED_TRACE(drag.Name);
        TVideoFraming framing;
        framing.SetPictureSize(400, 300);
        framing.SetKeepAspect(false);
        framing.SetSelection(drag.Start);
        framing.SetKeepAspect(drag.KeepAspect);
        ASSERT_EQ(framing.GetSelection(), drag.Start);
        framing.MouseDown(drag.DownX, drag.DownY);
        EXPECT_EQ(framing.MouseMove(drag.ToX, drag.ToY), drag.Grab);
        framing.MouseUp();
        const TFramingRect s = framing.GetSelection();
        EXPECT_EQ(s, drag.Expected);
        EXPECT_GE(s.Right, s.Left);
        EXPECT_GE(s.Bottom, s.Top);
        if (drag.KeepAspect) {
            // Width : height = 3 : 4, the width cut by integer division.
            const int32_t w = s.Right - s.Left, h = s.Bottom - s.Top;
            EXPECT_LE(w * 4, h * 3);
            EXPECT_LT(h * 3, (w + 1) * 4);
        }
        EXPECT_TRUE(framing.GetGrab().IsNone());
    }
}

TEST(VideoFramingTest, HitTestNormalisingAndThePhotoSize) {
    TVideoFraming framing;
    framing.SetPictureSize(400, 300);
    framing.SetKeepAspect(false);
    framing.SetSelection({250, 240, 100, 40});
    EXPECT_EQ(framing.GetSelection(), (TFramingRect{100, 40, 250, 240})) << "edges put in order";
    EXPECT_EQ(framing.HitTest(104, 44), (TFramingHandle{0, 0}));
    EXPECT_EQ(framing.HitTest(175, 236), (TFramingHandle{2, 1}));
    EXPECT_EQ(framing.HitTest(130, 100), (TFramingHandle{1, 1})) << "inside, away from the handles";
    EXPECT_TRUE(framing.HitTest(20, 100).IsNone());
    framing.SetSelection({-10, -10, 900, 900});
    EXPECT_EQ(framing.GetSelection(), (TFramingRect{0, 0, 400, 300})) << "clamped to the picture";
    framing.SetKeepAspect(true);
    EXPECT_EQ(framing.GetSelection(), (TFramingRect{0, 0, 225, 300})) << "the width cut to 3:4";

    framing.SetPhotoSize(0, 5000);
    EXPECT_EQ(framing.GetPhotoWidth(), 1);
    EXPECT_EQ(framing.GetPhotoHeight(), 720);
    // The frame is twice the picture: the framed part is 450 x 600.
    framing.SetKeepAspect(false);
    framing.SetSelection({100, 0, 325, 300});
    const struct {
        int32_t PhotoWidth, PhotoHeight, Width, Height;
    } sizes[] = {{300, 400, 300, 400}, {1280, 720, 450, 600}, {1280, 100, 450, 100}};
    for (const auto& size : sizes) {
        framing.SetPhotoSize(size.PhotoWidth, size.PhotoHeight);
        int32_t width = 0, height = 0;
        framing.PhotoPixelSize(800, 600, width, height);
        EXPECT_EQ(width, size.Width) << size.PhotoWidth << " x " << size.PhotoHeight;
        EXPECT_EQ(height, size.Height) << size.PhotoWidth << " x " << size.PhotoHeight;
    }
    EXPECT_EQ(framing.SourceRect(800, 600), (TFramingRect{200, 0, 650, 600}));
}

namespace {

// 640 x 480: the left half red, the right half blue.
QString WriteStill(const QTemporaryDir& dir) {
    QImage still(640, 480, QImage::Format_RGB32);
    still.fill(QColor(0, 0, 220));
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x)
            still.setPixelColor(x, y, QColor(220, 0, 0));
    const QString path = dir.filePath("still.png");
    EXPECT_TRUE(still.save(path));
    return path;
}

bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

TEST(VideocameraWindowTest, AStillFromAFileIsFramedAndHandedOutAsAJpeg) {
    TestApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TfrmVideocameraWindow window;
    EXPECT_EQ(window.windowTitle(), "Videocamera window");
    EXPECT_EQ(window.cbVideoSource->itemText(window.cbVideoSource->count() - 1), "From file...");
    // Without a camera (as on test machines) the file is the only source.
    if (window.cbVideoSource->count() == 1) {
        EXPECT_TRUE(window.lblStatus->isVisibleTo(&window));
        EXPECT_EQ(window.lblStatus->text(), "No camera found");
        EXPECT_EQ(window.GetSource(), "");
    }
    EXPECT_FALSE(window.btnOk->isEnabled()) << "no picture yet";
    EXPECT_TRUE(window.GetPhoto().isEmpty());

    EXPECT_FALSE(window.LoadStill(dir.filePath("missing.png")));
    EXPECT_FALSE(window.btnOk->isEnabled());
    window.show();
    ASSERT_TRUE(window.LoadStill(WriteStill(dir)));
    EXPECT_TRUE(window.btnOk->isEnabled());
    EXPECT_EQ(window.GetFormat(), "640 x 480, still");
    // The picture control keeps the frame's proportions.
    const int width = window.Image->width(), height = window.Image->height();
    EXPECT_NEAR(width * 3, height * 4, 4);

    // The left half of the picture at a photo size larger than it: the framed part's own size.
    window.SetKeepAspect(false);
    window.SetPhotoSize(1280, 720);
    window.SetSelection({0, 0, width / 2, height});
    QImage photo = QImage::fromData(window.GetPhoto(), "JPEG");
    ASSERT_FALSE(photo.isNull());
    EXPECT_EQ(photo.size(), QSize(640 * (width / 2) / width, 480));
    EXPECT_TRUE(Near(photo.pixelColor(photo.width() / 2, photo.height() / 2), QColor(220, 0, 0)));
    // A smaller photo size scales the framed part down to it.
    window.SetPhotoSize(120, 160);
    EXPECT_EQ(window.seWidth->value(), 120);
    photo = QImage::fromData(window.GetPhoto(), "JPEG");
    EXPECT_EQ(photo.size(), QSize(120, 160));
    EXPECT_TRUE(Near(photo.pixelColor(60, 80), QColor(220, 0, 0)));

    // The settings come back in another window; a missing file keeps the defaults.
    window.SetKeepAspect(true);
    const TFramingRect kept = window.GetSelection();
    const QString settings = dir.filePath("config/videocamera.ini");
    window.SaveVideocameraSettings(settings);
    TfrmVideocameraWindow other;
    other.LoadVideocameraSettings(dir.filePath("none.ini"));
    EXPECT_EQ(other.GetPhotoWidth(), 300);
    EXPECT_EQ(other.GetPhotoHeight(), 400);
    EXPECT_TRUE(other.GetKeepAspect());
    // The same picture control as the first window's.
    other.resize(window.size());
    other.show();
    ASSERT_TRUE(other.LoadStill(dir.filePath("still.png")));
    ASSERT_EQ(other.Image->size(), window.Image->size());
    other.SetKeepAspect(false);
    other.LoadVideocameraSettings(settings);
    EXPECT_EQ(other.GetPhotoWidth(), 120);
    EXPECT_EQ(other.GetPhotoHeight(), 160);
    EXPECT_EQ(other.seHeight->value(), 160);
    EXPECT_TRUE(other.GetKeepAspect());
    EXPECT_EQ(other.GetSelection(), kept);
}

// Frames delivered on another thread, as the camera's streaming thread delivers them, reach the picture
// on the main thread: the latest of those that came while it was busy.
TEST(VideocameraWindowTest, FramesFromTheStreamingThreadReachThePicture) {
    TestApplication();
    TfrmVideocameraWindow window;
    window.show();
    QVideoSink* sink = window.GetVideoSink();
    const QVideoFrameFormat format(QSize(64, 48), QVideoFrameFormat::Format_BGRX8888);
    std::thread stream([&] {
        // Red, green, then blue (bytes in blue, green, red, unused order).
        const uint8_t colours[3][4] = {{0, 0, 220, 255}, {0, 200, 0, 255}, {220, 0, 0, 255}};
        for (const auto& colour : colours) {
            QVideoFrame frame(format);
            ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0) + x * 4, colour, 4);
            frame.unmap();
            sink->setVideoFrame(frame);
        }
    });
    stream.join();
    EXPECT_FALSE(window.btnOk->isEnabled()) << "nothing drawn before the main thread takes the frame";
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window.GetFrame().isNull(); }));
    EXPECT_EQ(window.GetFrame().size(), QSize(64, 48));
    EXPECT_TRUE(Near(window.GetFrame().pixelColor(10, 10), QColor(0, 0, 220)));
    EXPECT_TRUE(window.btnOk->isEnabled());
    ProcessPendingEvents();
    EXPECT_TRUE(Near(window.GetFrame().pixelColor(10, 10), QColor(0, 0, 220))) << "the latest frame only";
}
