/*
 * Builds a small modal dialog for a login and a password and hands the typed texts back to the
 * caller. The constructor lays out the widgets and ties the buttons to accept and reject;
 * ShowLogonDialog fills the fields, runs the dialog and copies the texts out only after OK.
 * Nothing here checks the credentials; that is left to the caller.
 */
#include "desk/main/frmLogin.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace kord {

namespace {

// A key, the dialog's decoration.
QPixmap LogonPicture() {
    QPixmap picture(64, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the centre and the axes turn counter-clockwise, so a key drawn along the
    // x axis appears with its bow at the lower left and its teeth at the upper right.
    painter.translate(32, 32);
    painter.rotate(-45);
    painter.setPen(QPen(QColor(120, 90, 20), 2));
    painter.setBrush(QColor(222, 178, 60));
    QPainterPath key;
    key.addEllipse(QPointF(-16, 0), 11, 11);
    key.addRect(-6, -3.5, 32, 7);
    key.addRect(16, 3.5, 4, 7);
    key.addRect(22, 3.5, 4, 5);
    // The bow ends at x = -5 and the shaft starts at -6; merging the shapes removes the outlines
    // inside that overlap and keeps it filled.
    painter.drawPath(key.simplified());
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(-19, 0), 3.5, 3.5);
    return picture;
}

} // namespace

TfrmLogin::TfrmLogin() {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Logon window"));
    // setWindowFlags replaces the whole set, so Qt::Dialog has to be named again along with the
    // hints.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setPixmap(LogonPicture());
    Image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    lblLogin = new QLabel(QStringLiteral("Login"), this);
    lblLogin->setObjectName(QStringLiteral("lblLogin"));
    lblPassword = new QLabel(QStringLiteral("Password"), this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    edLogin = new QLineEdit(this);
    edLogin->setObjectName(QStringLiteral("edLogin"));
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk, shown for each typed character.
    edPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    lblLogin->setBuddy(edLogin);
    lblPassword->setBuddy(edPassword);
    edLogin->setMinimumWidth(200);
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout();
    fields->addWidget(lblLogin, 0, 0);
    fields->addWidget(edLogin, 0, 1);
    fields->addWidget(lblPassword, 1, 0);
    fields->addWidget(edPassword, 1, 1);
    fields->setRowStretch(2, 1);
    auto* body = new QHBoxLayout();
    body->addWidget(Image);
    body->addSpacing(8);
    body->addLayout(fields, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The layout holds the dialog at its size hint, so it can't be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Both strings are changed only after OK; on Cancel they keep what the caller passed. The login is
// shown at the start, the incoming password is not.
bool ShowLogonDialog(std::string& login, std::string& password, bool loginEditable) {
    auto dialog = std::make_unique<TfrmLogin>();
    dialog->edLogin->setText(QString::fromStdString(login));
    // A disabled field still returns its text but can't take the focus, so typing starts in the
    // password unless the login is both editable and empty.
    dialog->edLogin->setEnabled(loginEditable);
    (loginEditable && login.empty() ? dialog->edLogin : dialog->edPassword)->setFocus();
    // The final size is needed before centring: on a 1920 by 1040 area, a 300 by 150 dialog goes
    // to 959 - 149 = 810 and 519 - 74 = 445.
    dialog->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    if (dialog->exec() != QDialog::Accepted) return false;
    login = dialog->edLogin->text().toStdString();
    password = dialog->edPassword->text().toStdString();
    return true;
}

} // namespace kord
