/*
 * Edits how an event message is shown and handled: its color, sound, and photo and video
 * verification. ReadObject fills the controls and WriteObject stores them, while the original name
 * and the content boxes are for display only. A sound goes from the file dialog through
 * SoundNameInFolder, which turns the path into a name relative to the sounds folder, and then into
 * the edit. Playing a sample works from that edit, so a sound can be heard before it is stored.
 * One player, made on demand, serves all samples of an editor, and its signals keep the Stop
 * button up to date.
 */
#include "desk/editors/frmEditEventMessage.h"

#include "core/events/EventMessage.h"
#include "desk/common/GUIUtilities.h"
#include "desk/controls/ColorBox.h"

#include <QtCore/QUrl>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaPlayer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <filesystem>
#include <system_error>

namespace kord {

const char* const SEditEventMessage = "Edit event message";
const char* const SSelectSoundFile = "Select sound file";
const char* const SSoundFilesFilter = "Sound files (*.wav *.WAV);;All files (*)";
const char* const SStartStopSound = "Start and stop playing sound";

namespace {

// Holds one answer shared by all editors of the process. It is empty until SetSoundFileAnswer is
// called, and while it is empty Button1Click runs the real dialog.
TfrmEditEventMessage::TSoundFileAnswer& SoundFileAnswer() {
    static TfrmEditEventMessage::TSoundFileAnswer answer;
    return answer;
}

} // namespace

// Gives the path of a file relative to the sounds folder, with forward slashes, or nothing when
// the file is not inside it or a path cannot be resolved. The file itself need not exist, because
// weakly_canonical resolves the part that does and normalizes the rest.
std::optional<std::string> SoundNameInFolder(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The folder is resolved in the same way as the file. If only one of them had its links
    // followed, a file inside a linked folder would seem to lie outside it.
    const fs::path folder = fs::weakly_canonical(EventSoundsFolder(), error);
    if (error) return std::nullopt;
    // Links are followed: the file played is the one the link leads to.
    const fs::path path = fs::weakly_canonical(fs::path(file), error);
    if (error) return std::nullopt;
    const fs::path relative = path.lexically_relative(folder);
    // With the folder /a/sounds, the file /a/sounds/x/b.wav gives x/b.wav and is accepted,
    // /a/c.wav gives ../c.wav and is refused, and the folder itself gives a single dot. An empty
    // result means that no relative path exists, as between two drives. The whole first element is
    // compared, so a file in the folder named ..b.wav still passes.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    return relative.generic_string();
}

TfrmEditEventMessage::TfrmEditEventMessage(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditEventMessage");
    setWindowTitle(tr(SEditEventMessage));
    QGridLayout* grid = GetGeneralLayout();

    lblOriginalName = new QLabel(tr("Original name"), tsGeneral);
    lblOriginalName->setObjectName("lblOriginalName");
    eOriginalName = new QLineEdit(tsGeneral);
    eOriginalName->setObjectName("eOriginalName");
    eOriginalName->setEnabled(false);
    lblOriginalName->setBuddy(eOriginalName);
    grid->addWidget(lblOriginalName, 3, 0);
    grid->addWidget(eOriginalName, 3, 1);

    gbContent = new QGroupBox(tr("Content"), tsGeneral);
    gbContent->setObjectName("gbContent");
    auto* content = new QHBoxLayout(gbContent);
    // These boxes are disabled because they show what the message contains; WriteObject does not
    // read them.
    const auto contentBox = [&](const char* name, const char* caption) {
        auto* box = new QCheckBox(tr(caption), gbContent);
        box->setObjectName(name);
        box->setEnabled(false);
        content->addWidget(box);
        return box;
    };
    cbContentCard = contentBox("cbContentCard", "Card");
    cbContentDoor = contentBox("cbContentDoor", "Door");
    cbContentInput = contentBox("cbContentInput", "Input");
    cbContentOutput = contentBox("cbContentOutput", "Output");
    cbContentReader = contentBox("cbContentReader", "Reader");
    cbContentDevice = contentBox("cbContentDevice", "Device");
    grid->addWidget(gbContent, 4, 0, 1, 2);

    lblColor = new QLabel(tr("Color"), tsGeneral);
    lblColor->setObjectName("lblColor");
    cbColor = new TColorBox(tsGeneral, false);
    cbColor->setObjectName("cbColor");
    lblColor->setBuddy(cbColor);
    grid->addWidget(lblColor, 5, 0);
    grid->addWidget(cbColor, 5, 1);

    lblSound = new QLabel(tr("Sound"), tsGeneral);
    lblSound->setObjectName("lblSound");
    auto* soundRow = new QHBoxLayout();
    eSound = new QLineEdit(tsGeneral);
    eSound->setObjectName("eSound");
    lblSound->setBuddy(eSound);
    Button1 = new QToolButton(tsGeneral);
    Button1->setObjectName("Button1");
    Button1->setText("...");
    Button1->setToolTip(tr(SSelectSoundFile));
    mpSound = new QWidget(tsGeneral);
    mpSound->setObjectName("mpSound");
    mpSound->setToolTip(tr(SStartStopSound));
    auto* player = new QHBoxLayout(mpSound);
    player->setContentsMargins(0, 0, 0, 0);
    player->setSpacing(0);
    btnPlay = new QToolButton(mpSound);
    btnPlay->setObjectName("btnPlay");
    btnPlay->setText(QString::fromUtf8("\u25B6"));
    btnPlay->setToolTip(tr(SStartStopSound));
    btnStop = new QToolButton(mpSound);
    btnStop->setObjectName("btnStop");
    btnStop->setText(QString::fromUtf8("\u25A0"));
    btnStop->setToolTip(tr(SStartStopSound));
    player->addWidget(btnPlay);
    player->addWidget(btnStop);
    soundRow->addWidget(eSound, 1);
    soundRow->addWidget(Button1);
    soundRow->addWidget(mpSound);
    grid->addWidget(lblSound, 6, 0);
    grid->addLayout(soundRow, 6, 1);

    cbPhotoverification = new QCheckBox(tr("Photo and Video Verification"), tsGeneral);
    cbPhotoverification->setObjectName("cbPhotoverification");
    grid->addWidget(cbPhotoverification, 7, 0, 1, 2);
    lblConfirmTimeSec = new QLabel(tr("Time, sec (0 - infinite)"), tsGeneral);
    lblConfirmTimeSec->setObjectName("lblConfirmTimeSec");
    seConfirmTimeSec = new QSpinBox(tsGeneral);
    seConfirmTimeSec->setObjectName("seConfirmTimeSec");
    seConfirmTimeSec->setRange(0, MaxConfirmTimeSec);
    lblConfirmTimeSec->setBuddy(seConfirmTimeSec);
    grid->addWidget(lblConfirmTimeSec, 8, 0);
    grid->addWidget(seConfirmTimeSec, 8, 1, Qt::AlignLeft);
    cbIgnoreConfirmation = new QCheckBox(tr("Ignore confirmation"), tsGeneral);
    cbIgnoreConfirmation->setObjectName("cbIgnoreConfirmation");
    grid->addWidget(cbIgnoreConfirmation, 9, 0, 1, 2);

    Bevel3 = new QFrame(tsGeneral);
    Bevel3->setObjectName("Bevel3");
    Bevel3->setFrameShape(QFrame::HLine);
    Bevel3->setFrameShadow(QFrame::Sunken);
    lblAntipassbackReaction = new QLabel(tr("Antipassback reaction"), tsGeneral);
    lblAntipassbackReaction->setObjectName("lblAntipassbackReaction");
    cbAntipassbackReaction = new QComboBox(tsGeneral);
    cbAntipassbackReaction->setObjectName("cbAntipassbackReaction");
    lblAntipassbackReaction->setBuddy(cbAntipassbackReaction);
    grid->addWidget(Bevel3, 10, 0, 1, 2);
    grid->addWidget(lblAntipassbackReaction, 11, 0);
    grid->addWidget(cbAntipassbackReaction, 11, 1);
    // The reaction belongs to the antipassback set-up: the list stays empty and hidden, so this editor
    // never changes it.
    Bevel3->setVisible(false);
    lblAntipassbackReaction->setVisible(false);
    cbAntipassbackReaction->setVisible(false);
    grid->setRowStretch(10, 0);
    grid->setRowStretch(12, 1);

    // The signals are connected after the controls are built, so setting their ranges and texts
    // above calls no handler.
    cbColor->SetOnChange([this] { ControlChanged(cbColor); });
    QObject::connect(eSound, &QLineEdit::textChanged, this, [this] { ControlChanged(eSound); });
    QObject::connect(Button1, &QToolButton::clicked, this, [this] { Button1Click(); });
    QObject::connect(btnPlay, &QToolButton::clicked, this, [this] { PlayClick(); });
    QObject::connect(btnStop, &QToolButton::clicked, this, [this] { StopClick(); });
    QObject::connect(cbPhotoverification, &QCheckBox::toggled, this, [this] {
        ControlChanged(cbPhotoverification);
        UpdateVerificationControls();
    });
    QObject::connect(seConfirmTimeSec, &QSpinBox::valueChanged, this, [this] {
        ControlChanged(seConfirmTimeSec);
        UpdateVerificationControls();
    });
    QObject::connect(cbIgnoreConfirmation, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbIgnoreConfirmation); });
    // The time starts at 0, so this call already ticks and locks the box that ignores
    // confirmation. Both calls are needed because no signal has set these states yet.
    UpdateVerificationControls();
    UpdatePlayerButtons();
    resize(460, 440);
}

// Sound is stopped while the buttons still exist, since a change of the playback state calls
// UpdatePlayerButtons. The player is a child of the editor and is deleted with it later.
TfrmEditEventMessage::~TfrmEditEventMessage() {
    if (FPlayer) FPlayer->stop();
}

void TfrmEditEventMessage::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* message = dynamic_cast<TEventMessage*>(GetObject());
    if (!message) return;
    cbColor->SetSelected(message->GetColor());
    eSound->setText(QString::fromStdString(message->GetSound()));
    cbPhotoverification->setChecked(message->GetPhotoverification());
    seConfirmTimeSec->setValue(message->GetConfirmTimeSec());
    cbIgnoreConfirmation->setChecked(message->GetIgnoreConfirmation());
    // The signals above may have applied the rule for a time of 0 too early: the stored Ignore
    // confirmation value is set after the time and can undo it. With a stored time of 0 and the
    // flag off, the box is cleared and then ticked again here.
    UpdateVerificationControls();
    eOriginalName->setText(QString::fromStdString(message->GetOriginalName()));
    cbContentCard->setChecked(message->HasOption(cmoIsCardContain));
    cbContentDoor->setChecked(message->HasOption(cmoIsDoorContain));
    cbContentInput->setChecked(message->HasOption(cmoIsInputContain));
    cbContentOutput->setChecked(message->HasOption(cmoIsOutputContain));
    cbContentReader->setChecked(message->HasOption(cmoIsReaderContain));
    cbContentDevice->setChecked(false);
}

void TfrmEditEventMessage::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* message = dynamic_cast<TEventMessage*>(GetObject());
    if (!message) return;
    message->SetColor(cbColor->GetSelected());
    // The model refuses a name that leaves the sounds folder, typed or not.
    message->SetSound(eSound->text().toStdString());
    message->SetPhotoverification(cbPhotoverification->isChecked());
    message->SetConfirmTimeSec(seConfirmTimeSec->value());
    message->SetIgnoreConfirmation(cbIgnoreConfirmation->isChecked());
    // An empty combo box has the index -1, so the stored reaction stays untouched. If the list had
    // entries, they would have to follow the order of the enum, because the index is cast straight
    // to it.
    if (cbAntipassbackReaction->currentIndex() >= 0)
        message->SetAntipassbackReaction(
            static_cast<TAntipassbackReaction>(cbAntipassbackReaction->currentIndex()));
}

// Keeps the time and the ignore box usable only while verification is on. It must run after any
// change of the check box or the time.
void TfrmEditEventMessage::UpdateVerificationControls() {
    const bool verification = cbPhotoverification->isChecked();
    lblConfirmTimeSec->setEnabled(verification);
    seConfirmTimeSec->setEnabled(verification);
    cbIgnoreConfirmation->setEnabled(verification);
    // This comes last because it overrides the state set above: a time of 0 forces the box on and
    // locks it, even with verification on. When the time goes from 0 to 5 the box becomes usable
    // again but stays ticked, as its earlier state is not remembered.
    if (seConfirmTimeSec->value() == 0) {
        cbIgnoreConfirmation->setChecked(true);
        cbIgnoreConfirmation->setEnabled(false);
    }
}

void TfrmEditEventMessage::Button1Click() {
    // The sounds are played on every workstation from its own sounds folder: only a file of that folder
    // can be chosen, and it is stored by its name there.
    const std::filesystem::path folder = EventSoundsFolder();
    std::error_code error;
    // Makes sure that the dialog has a folder to open in. A failure is ignored here, and the
    // choice is still checked below.
    std::filesystem::create_directories(folder, error);
    QFileDialog dialog(this, tr(SSelectSoundFile), QString::fromStdString(folder.string()),
                       tr(SSoundFilesFilter));
    dialog.setObjectName("dlgOpenSound");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("wav");
    QString chosen;
    // An answer function stands in for running the dialog and receives it fully set up. An answer
    // without a value counts as a cancel and leaves the edit as it was.
    if (SoundFileAnswer()) {
        const std::optional<QString> answer = SoundFileAnswer()(dialog);
        if (!answer) return;
        chosen = *answer;
    } else {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        chosen = dialog.selectedFiles().front();
    }
    // The dialog lets the operator browse to other folders, so the choice is checked after it
    // closes. A refused file shows an error and the old name stays.
    const std::optional<std::string> name = SoundNameInFolder(chosen.toStdString());
    if (!name) {
        ShowErrorBox(sSoundFileOutsideFolder);
        return;
    }
    // Setting the text fires textChanged, which reports the change just as typing would.
    eSound->setText(QString::fromStdString(*name));
}

void TfrmEditEventMessage::SetSoundFileAnswer(TSoundFileAnswer answer) {
    SoundFileAnswer() = std::move(answer);
}

// Plays the file named in the edit and answers whether playback was requested. An empty path, a
// missing file or a folder gives false and leaves a sample that is already playing alone.
bool TfrmEditEventMessage::PlayClick() {
    const std::filesystem::path file = SoundFilePath(eSound->text().toStdString());
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) return false;
    if (!FPlayer) {
        // Made at the first sample: most edits never play one.
        FPlayer = new QMediaPlayer(this);
        FAudio = new QAudioOutput(this);
        FPlayer->setAudioOutput(FAudio);
        // A sample that ends or cannot be loaded gives up its source. Clearing the source reports
        // a status that is not tested here, so ClosePlayer is not entered again.
        QObject::connect(FPlayer, &QMediaPlayer::mediaStatusChanged, this,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                                 ClosePlayer();
                         });
        QObject::connect(FPlayer, &QMediaPlayer::errorOccurred, this, [this] { ClosePlayer(); });
        QObject::connect(FPlayer, &QMediaPlayer::playbackStateChanged, this,
                         [this] { UpdatePlayerButtons(); });
    }
    // Replaces the source of the reused player, so pressing Play during a sample starts the file
    // now named in the edit.
    FPlayer->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    FPlayer->play();
    UpdatePlayerButtons();
    return true;
}

// Stopping by hand does not report the end of the media, so the source is closed here explicitly.
void TfrmEditEventMessage::StopClick() {
    if (!IsPlaying()) return;
    FPlayer->stop();
    ClosePlayer();
}

bool TfrmEditEventMessage::IsPlaying() const {
    return FPlayer && FPlayer->playbackState() == QMediaPlayer::PlayingState;
}

// An empty source makes the player let go of the file, while the player itself is kept for the
// next sample. Without a player there is nothing to close.
void TfrmEditEventMessage::ClosePlayer() {
    if (!FPlayer) return;
    FPlayer->setSource(QUrl());
    UpdatePlayerButtons();
}

// Stop is usable only during playback. Play stays enabled throughout, so a sample can be
// restarted.
void TfrmEditEventMessage::UpdatePlayerButtons() {
    btnStop->setEnabled(IsPlaying());
}

} // namespace kord
