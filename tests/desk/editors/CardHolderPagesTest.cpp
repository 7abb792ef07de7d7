// The cardholder editor's Photo, Badge and WEB access pages on each engine: the photo turned and
// stored only when changed, the camera window's photo stored, the badge chosen, and the web account's
// checks, password and permissions, each as a second client reads them.
#include "desk/editors/CardHolderFixture.h"

#include "core/access/Room.h"
#include "core/drawings/MyDrawing.h"
#include "core/personnel/CardHolderEx.h"
#include "core/settings/WebAccess.h"
#include "desk/common/CardHolderPhoto.h"
#include "desk/editors/frmEditCardHolder.h"
#include "desk/editors/frmEditModelSet.h"
#include "desk/editors/frmVideocameraWindow.h"
#include "desk/trees/frameDoorsSelect.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameModelObjectsSelect.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/framePersonnelView.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <cstdlib>

using namespace kord;
using namespace kord::test;

namespace {

class CardHolderPagesTest : public CardHolderEditorTest {
protected:
    // A 40 x 30 picture, a colour in each quarter, so that any turn shows.
    static QImage Quarters() {
        QImage image(40, 30, QImage::Format_RGB32);
        const QColor colours[] = {QColor(220, 0, 0), QColor(0, 200, 0), QColor(0, 0, 220),
                                  QColor(240, 240, 0)};
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                image.setPixelColor(x, y, colours[(y >= 15) * 2 + (x >= 20)]);
        return image;
    }
    static std::vector<uint8_t> JpegOf(const QImage& image, int quality) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "JPEG", quality));
        return {bytes.begin(), bytes.end()};
    }
    // The holder's stored photo as a second client reads it.
    TStoredPicture StoredPhoto(const TCardHolder* holder) {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        return TCardHolderEx::DrawPhoto(*other.LoadIn(holder));
    }
    struct TStoredAccount {
        bool Exists = false;
        std::string Login;
        bool Enabled = false;
        std::string Hash;
        TWebAccessPermissions Permissions = 0;
        // Whether the web service would let the account log on with the password asked about.
        bool Accepted = false;
    };
    // The holder's web account as a second client reads it, and whether it accepts the password there.
    TStoredAccount StoredAccount(const TCardHolder* holder, const std::string& password) {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TWebAccess* access = other.LoadIn(holder)->GetWebAccess();
        if (!access) return {};
        return {true,
                access->GetUser(),
                access->GetEnabled(),
                access->GetPasswordHash(),
                access->GetPermissions(),
                access->CheckLogon(password)};
    }
};

} // namespace

// A JPEG taken in is stored as it is; an apply that leaves the photo alone leaves its bytes alone; two
// turns left and two right give the same pixels back; cleared, the holder has no photo.
TEST_F(CardHolderPagesTest, ThePhotoIsStoredOnlyWhenChangedAndTurnsBackExactly) {
    BuildSite();
    QTemporaryDir dir;
    const std::vector<uint8_t> jpeg = JpegOf(Quarters(), 95);
    const QString file = dir.filePath("anna.jpg");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<qint64>(jpeg.size()));
    }
    TfrmEditCardHolder editor;
    editor.SetObject(Anna);
    editor.show();
    EXPECT_TRUE(editor.GetPhoto().isNull());
    EXPECT_FALSE(editor.btnRotateLeft->isEnabled());
    EXPECT_FALSE(editor.btScan->isVisibleTo(&editor));
    {
        TModalDriver boxes;
        EXPECT_FALSE(editor.ImportPhoto(dir.filePath("missing.jpg")));
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_NE(boxes.Boxes[0].Text.find("missing.jpg"), std::string::npos);
    }
    EXPECT_FALSE(editor.btnApply->isEnabled());
    ASSERT_TRUE(editor.ImportPhoto(file));
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.ApplyChanges();
    EXPECT_EQ(StoredPhoto(Anna).Data, jpeg);

    // Read again from the store: another apply, of the name only, keeps the bytes.
    editor.SetObject(nullptr);
    editor.SetObject(Anna);
    ASSERT_EQ(editor.GetPhoto().size(), QSize(40, 30));
    editor.edName->setText("Anna Petrova");
    editor.ApplyChanges();
    EXPECT_EQ(StoredPhoto(Anna).Data, jpeg);

    const QImage original = editor.GetPhoto().convertToFormat(QImage::Format_RGB32);
    editor.btnRotateLeft->click();
    EXPECT_EQ(editor.GetPhoto().size(), QSize(30, 40));
    EXPECT_EQ(editor.GetPhoto().pixelColor(5, 35), original.pixelColor(5, 5)) << "the top-left went down";
    editor.btnRotateLeft->click();
    editor.btnRotateRight->click();
    editor.btnRotateRight->click();
    EXPECT_EQ(editor.GetPhoto().convertToFormat(QImage::Format_RGB32), original);
    editor.btnRotateRight->click();
    editor.ApplyChanges();
    const TStoredPicture turned = StoredPhoto(Anna);
    EXPECT_EQ(turned.GraphicClass, gcJPEGImage);
    EXPECT_EQ(QImage::fromData(turned.Data.data(), static_cast<int>(turned.Data.size()), "JPEG").size(),
              QSize(30, 40));

    const QString exported = dir.filePath("out.png");
    EXPECT_TRUE(editor.ExportPhoto(exported));
    EXPECT_EQ(QImage(exported).size(), QSize(30, 40));
    editor.btnClear->click();
    editor.ApplyChanges();
    EXPECT_TRUE(StoredPhoto(Anna).IsEmpty());
    editor.SetObject(nullptr);
}

// The camera window from the Photo page, with a still from a file as its frame: OK puts its JPEG into
// the editor, the apply stores it and keeps the window's settings.
TEST_F(CardHolderPagesTest, TheCameraWindowsPhotoIsStored) {
    BuildSite();
    QTemporaryDir dir;
    // The window's settings go to the test's own configuration folder.
    setenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit().constData(), 1);
    const QString still = dir.filePath("still.png");
    ASSERT_TRUE(Quarters().scaled(640, 480).save(still));
    TfrmEditCardHolder editor;
    editor.SetObject(Anna);
    editor.show();
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& camera = dynamic_cast<TfrmVideocameraWindow&>(dialog);
        EXPECT_TRUE(camera.LoadStill(still));
        camera.SetPhotoSize(90, 120);
        ClickLater(camera.btnOk);
    });
    editor.btnWebCamera->click();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(editor.GetPhoto().size(), QSize(90, 120));
    EXPECT_TRUE(editor.GetPhotoChanged());
    editor.ApplyChanges();
    const TStoredPicture stored = StoredPhoto(Anna);
    EXPECT_EQ(stored.GraphicClass, gcJPEGImage);
    EXPECT_EQ(QImage::fromData(stored.Data.data(), static_cast<int>(stored.Data.size()), "JPEG").size(),
              QSize(90, 120));
    EXPECT_TRUE(QFile::exists(TfrmVideocameraWindow::DefaultSettingsFile()));
    editor.SetObject(nullptr);
}

// The badge list holds the badges; the chosen one is stored. A person group has no Photo or Badge page.
TEST_F(CardHolderPagesTest, TheBadgeIsStoredAndAGroupHasNoPhotoOrBadgePage) {
    BuildSite();
    TBadge* visitor = nullptr;
    Change([&] {
        TModelObject::Create<TBadge>(Badges, "Staff badge");
        visitor = TModelObject::Create<TBadge>(Badges, "Visitor badge");
    });
    TfrmEditCardHolder editor;
    editor.SetObject(Anna);
    ASSERT_EQ(editor.cbBadge->count(), 2);
    EXPECT_EQ(editor.cbBadge->itemText(0), "Staff badge");
    EXPECT_EQ(editor.cbBadge->currentIndex(), -1);
    EXPECT_TRUE(editor.pcMain->isTabVisible(editor.pcMain->indexOf(editor.tsBadge)));
    editor.cbBadge->setCurrentIndex(editor.cbBadge->findText("Visitor badge"));
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.ApplyChanges();
    {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TModelObject* badge = other.LoadIn(Anna)->GetBadge();
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->GetObjectId(), visitor->GetObjectId());
    }

    editor.SetObject(Staff);
    EXPECT_FALSE(editor.pcMain->isTabVisible(editor.pcMain->indexOf(editor.tsPhoto)));
    EXPECT_FALSE(editor.pcMain->isTabVisible(editor.pcMain->indexOf(editor.tsBadge)));
    EXPECT_EQ(editor.cbBadge->count(), 0);
    editor.SetObject(Anna);
    EXPECT_TRUE(editor.pcMain->isTabVisible(editor.pcMain->indexOf(editor.tsPhoto)));
    editor.SetObject(nullptr);
}

// Enabling without a login fails and leaves no account; with a login and password the account is made
// with exactly the page's permissions; untouched password edits keep the hash; an empty password, a
// login another account has and unconfirmed passwords are refused; unchecked, the account stays,
// disabled.
TEST_F(CardHolderPagesTest, TheWebAccountIsCheckedStoredAndKept) {
    BuildSite();
    Change([&] { TModelObject::Create<TWebAccess>(WebAccesses, "reception"); });
    TfrmEditCardHolder editor;
    editor.SetObject(Anna);
    editor.show();
    EXPECT_FALSE(editor.cbWebAccessEnabled->isChecked());
    EXPECT_FALSE(editor.edWebLogin->isEnabled());
    EXPECT_FALSE(editor.cbQuickReports->isVisibleTo(&editor));

    editor.cbWebAccessEnabled->setChecked(true);
    EXPECT_TRUE(editor.edWebLogin->isEnabled());
    editor.pcMain->setCurrentWidget(editor.tsGeneral);
    EXPECT_EQ(MessageOf([&] { editor.ApplyChanges(); }), "User name should not be empty!");
    EXPECT_EQ(editor.pcMain->currentWidget(), editor.tsWebAccess);
    EXPECT_EQ(Anna->GetWebAccess(), nullptr);
    EXPECT_EQ(WebAccesses->GetCount(), 1);
    EXPECT_FALSE(StoredAccount(Anna, "").Exists);

    const struct {
        const char* Login;
        const char* Password;
        const char* Confirmation;
        const char* Error;
    } refused[] = {
        {"reception", "Tessornet_01", "Tessornet_01", "Specified name already exists"},
        {"anna", "Tessornet_01", "Tessornet_02", "Password is not confirmed!"},
        {"anna", "", "", "Password should not be empty!"},
    };
    for (const auto& attempt : refused) {
        editor.edWebLogin->setText(attempt.Login);
        editor.edWebPassword->setText(attempt.Password);
        editor.edConfirmWebPassword->setText(attempt.Confirmation);
        EXPECT_EQ(MessageOf([&] { editor.ApplyChanges(); }), attempt.Error);
        EXPECT_EQ(editor.pcMain->currentWidget(), editor.tsWebAccess);
        EXPECT_EQ(Anna->GetWebAccess(), nullptr) << attempt.Error;
    }
    EXPECT_FALSE(StoredAccount(Anna, "").Exists);

    editor.edWebLogin->setText("anna");
    editor.edWebPassword->setText("Tessornet_01");
    editor.edConfirmWebPassword->setText("Tessornet_01");
    editor.cbQuickReports->setChecked(true);
    editor.ApplyChanges();
    TStoredAccount stored = StoredAccount(Anna, "Tessornet_01");
    ASSERT_TRUE(stored.Exists);
    EXPECT_EQ(stored.Login, "anna");
    EXPECT_TRUE(stored.Enabled);
    EXPECT_TRUE(stored.Accepted);
    EXPECT_EQ(stored.Hash.find("Tessornet_01"), std::string::npos);
    EXPECT_EQ(stored.Permissions, WebAccessPermissionBit(wapQuickReports));
    const std::string hash = stored.Hash;

    // Another workstation gave the account a right the page does not offer; the next save drops it.
    Change([&] {
        Anna->GetWebAccess()->SetPermissions(WebAccessPermissionBit(wapQuickReports) |
                                             WebAccessPermissionBit(wapSettings));
    });
    editor.SetObject(nullptr);
    editor.SetObject(Anna);
    EXPECT_EQ(editor.edWebPassword->text(), "********");
    EXPECT_EQ(editor.edConfirmWebPassword->text(), "********");
    EXPECT_EQ(editor.edWebLogin->text(), "anna");
    editor.cbPersonalOrganizer->setChecked(true);
    editor.ApplyChanges();
    stored = StoredAccount(Anna, "Tessornet_01");
    EXPECT_EQ(stored.Hash, hash) << "untouched edits keep the password";
    EXPECT_TRUE(stored.Accepted);
    EXPECT_EQ(stored.Permissions,
              WebAccessPermissionBit(wapQuickReports) | WebAccessPermissionBit(wapPersonalOrganizer));

    editor.cbWebAccessEnabled->setChecked(false);
    editor.ApplyChanges();
    stored = StoredAccount(Anna, "Tessornet_01");
    ASSERT_TRUE(stored.Exists);
    EXPECT_FALSE(stored.Enabled);
    EXPECT_FALSE(stored.Accepted);
    EXPECT_EQ(stored.Hash, hash);
    editor.SetObject(nullptr);
}

// "Permitted objects..." offers no reports and no doors among the personnel, and the doors as a
// category; what is chosen there reaches the account with the apply.
TEST_F(CardHolderPagesTest, PermittedObjectsAreChosenInTheDialogAndStoredByTheApply) {
    BuildSite();
    TfrmEditCardHolder editor;
    editor.SetObject(Anna);
    editor.show();
    editor.cbWebAccessEnabled->setChecked(true);
    editor.edWebLogin->setText("anna");
    editor.edWebPassword->setText("Tessornet_01");
    editor.edConfirmWebPassword->setText("Tessornet_01");
    editor.GetWebAccessCopy()->SetClassPermitted(_Door, false);
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmEditModelSet&>(dialog);
        auto& frame = dynamic_cast<TframeModelObjectsSelect&>(*form.GetSelectFrame());
        EXPECT_FALSE(frame.pcObjects->isTabVisible(frame.pcObjects->indexOf(frame.tsReports)));
        EXPECT_TRUE(frame.pcObjects->isTabVisible(frame.pcObjects->indexOf(frame.tsDoors)));
        EXPECT_EQ(frame.framePersonnelSelect1->GetObjectKinds() & pkDoors, 0);
        EXPECT_TRUE(frame.frameHardwareSelect1->GetCategoryMode());
        EXPECT_TRUE(frame.frameDoorsSelect1->GetCategoryMode());
        EXPECT_FALSE(frame.frameDoorsSelect1->GetAllDoors());
        TframeDoorsSelect& doors = *frame.frameDoorsSelect1;
        QTreeWidgetItem* front = doors.frameDoorsUnselected->FindNode(Front);
        ASSERT_NE(front, nullptr);
        doors.frameDoorsUnselected->GetTreeControl()->setCurrentItem(front);
        doors.btnSelectOneDoor->click();
        ClickLater(form.btnOk);
    });
    editor.btPermittedReportsClick();
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(editor.GetStructureModified());
    ASSERT_EQ(editor.GetWebAccessCopy()->GetPermittedObjects()->GetCount(), 1);
    EXPECT_EQ(Anna->GetWebAccess(), nullptr) << "stored only by the apply";
    editor.ApplyChanges();

    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    const TWebAccess* access = other.LoadIn(Anna)->GetWebAccess();
    ASSERT_NE(access, nullptr);
    EXPECT_FALSE(access->GetClassPermitted(_Door));
    EXPECT_TRUE(access->GetClassPermitted(_Room));
    ASSERT_EQ(access->GetPermittedObjects()->GetCount(), 1);
    EXPECT_EQ(access->GetPermittedObjects()->GetItems(0)->GetObjectId(), Front->GetObjectId());
    editor.SetObject(nullptr);
}
