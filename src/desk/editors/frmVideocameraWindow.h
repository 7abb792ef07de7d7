#pragma once
// The camera window: the live picture of a camera of this workstation (or a still image from a file),
// a framing rectangle that keeps the photo's proportions, and the framed part handed out as a JPEG of
// at most the photo size. One window serves the whole program; its settings live in the user's
// configuration folder.
#include "desk/editors/VideoFraming.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVideoSink;

namespace kord {

extern const char* const SVideocameraWindow; // "Videocamera window"
extern const char* const SNoCameraFound;     // "No camera found"
extern const char* const SFromFile;          // "From file..."

class TfrmVideocameraWindow : public QDialog {
public:
    explicit TfrmVideocameraWindow(QWidget* parent = nullptr);
    ~TfrmVideocameraWindow() override;

    // The program's one window, made on first use with its settings loaded.
    static TfrmVideocameraWindow& Instance();

    // The selected camera's name; empty when none (a still from a file is no source to remember).
    QString GetSource() const;
    // Selects the camera of that name when it differs, and lists its formats.
    void SetSource(const QString& name);
    QString GetFormat() const;
    void SetFormat(const QString& caption);
    bool GetKeepAspect() const { return FFraming.GetKeepAspect(); }
    void SetKeepAspect(bool keep);
    TFramingRect GetSelection() const { return FFraming.GetSelection(); }
    void SetSelection(const TFramingRect& selection);
    int32_t GetPhotoWidth() const { return FFraming.GetPhotoWidth(); }
    int32_t GetPhotoHeight() const { return FFraming.GetPhotoHeight(); }
    void SetPhotoSize(int32_t width, int32_t height);
    const TVideoFraming& GetFraming() const { return FFraming; }

    // Where the frames arrive, from the camera or from a still: the picture shows it and OK is
    // possible from then on.
    void SetFrame(const QImage& frame);
    // What the camera delivers its frames to, on its own streaming thread; they reach SetFrame on the
    // main thread, the latest one only when they come faster than it draws.
    QVideoSink* GetVideoSink() const;
    const QImage& GetFrame() const { return FFrame; }
    // Loads a still image as the frame; false (the reason shown) when it cannot be read.
    bool LoadStill(const QString& fileName);
    // The framed part of the last frame as a JPEG of at most the photo size; empty without a frame.
    QByteArray GetPhoto() const;

    // The settings file in the user's configuration folder.
    static QString DefaultSettingsFile();
    // Missing or unreadable settings keep what the window has; the failure is traced.
    void LoadVideocameraSettings(const QString& fileName = DefaultSettingsFile());
    void SaveVideocameraSettings(const QString& fileName = DefaultSettingsFile()) const;

    QComboBox* cbVideoSource = nullptr;
    QComboBox* cbVideoFormat = nullptr;
    QWidget* pnlImage = nullptr;
    QWidget* Image = nullptr;
    QLabel* lblStatus = nullptr;
    QSpinBox* seWidth = nullptr;
    QSpinBox* seHeight = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TPicture;
    struct TCapture;

    void FillSources();
    void FillFormats();
    void SourceActivated(int index);
    void SourceChanged();
    void FormatChanged();
    void StartPreview();
    void StopPreview();
    // Fits the picture control into the panel in the frame's proportions.
    void FitPicture();
    void UpdateOk();
    void ShowStatus(const QString& text);

    TVideoFraming FFraming;
    QImage FFrame;
    std::unique_ptr<TCapture> FCapture;
};

} // namespace kord
