#pragma once
// The editor of an entry of the event-message catalogue: its colour, its sound (with a sample played on
// demand), and whether its events start photo and video verification, how long that waits for a
// confirmation and whether none is needed. The catalogue's own name and what the message's events refer
// to are shown, not edited; the antipassback reaction is kept as it is.
#include "desk/editors/frmEditModelObject.h"

#include <QtCore/QString>

#include <functional>
#include <optional>
#include <string>

class QAudioOutput;
class QCheckBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QMediaPlayer;
class QSpinBox;
class QToolButton;

namespace kord {

class TColorBox;

extern const char* const SEditEventMessage; // "Edit event message"
extern const char* const SSelectSoundFile;  // "Select sound file"
extern const char* const SSoundFilesFilter; // "Sound files (*.wav)|*.WAV|All files (*.*)|*.*" as Qt filters
extern const char* const SStartStopSound;   // "Start and stop playing sound"
inline constexpr int MaxConfirmTimeSec = 3600;

// The stored name of a chosen sound file: its path below the sounds folder (links resolved); none when
// the file lies outside it.
std::optional<std::string> SoundNameInFolder(const std::string& file);

class TfrmEditEventMessage : public TfrmEditModelObject {
public:
    explicit TfrmEditEventMessage(QWidget* parent = nullptr);
    ~TfrmEditEventMessage() override;

    // The file dialog in the sounds folder; a file outside it is refused with a message.
    void Button1Click();
    // Answers the file dialog for the operator (tests): gets it as it would be shown and gives the chosen
    // file, or none for Cancel; the dialog is not shown while one is set. None restores the dialog.
    using TSoundFileAnswer = std::function<std::optional<QString>(QFileDialog& dialog)>;
    static void SetSoundFileAnswer(TSoundFileAnswer answer);
    // Play: starts the sample of the file named in eSound; answers false (nothing played) for an empty
    // name, one that leaves the sounds folder or a file that does not exist.
    bool PlayClick();
    // Stop: only while a sample plays.
    void StopClick();
    bool IsPlaying() const;

    QLabel* lblOriginalName = nullptr;
    QLineEdit* eOriginalName = nullptr;
    QGroupBox* gbContent = nullptr;
    QCheckBox* cbContentCard = nullptr;
    QCheckBox* cbContentDoor = nullptr;
    QCheckBox* cbContentInput = nullptr;
    QCheckBox* cbContentOutput = nullptr;
    QCheckBox* cbContentReader = nullptr;
    QCheckBox* cbContentDevice = nullptr;
    QLabel* lblColor = nullptr;
    TColorBox* cbColor = nullptr;
    QLabel* lblSound = nullptr;
    QLineEdit* eSound = nullptr;
    QToolButton* Button1 = nullptr;
    QWidget* mpSound = nullptr;
    QToolButton* btnPlay = nullptr;
    QToolButton* btnStop = nullptr;
    QCheckBox* cbPhotoverification = nullptr;
    QLabel* lblConfirmTimeSec = nullptr;
    QSpinBox* seConfirmTimeSec = nullptr;
    QCheckBox* cbIgnoreConfirmation = nullptr;
    QFrame* Bevel3 = nullptr;
    QLabel* lblAntipassbackReaction = nullptr;
    QComboBox* cbAntipassbackReaction = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    // The time and "Ignore confirmation" follow photo verification; a time of 0 (no limit) needs no
    // confirmation at all.
    void UpdateVerificationControls();
    void UpdatePlayerButtons();
    // The sample ended or failed: the player lets go of the file.
    void ClosePlayer();

    QMediaPlayer* FPlayer = nullptr;
    QAudioOutput* FAudio = nullptr;
};

} // namespace kord
