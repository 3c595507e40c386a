// The user panel's sign-out: cloud files cannot stay open without a signed-in user, so they are
// saved and closed first, and the sign-out happens only once they are gone.
#include "net/UserRightsCenter.h"

#include "net/DocumentWindows.h"
#include "widgets/MessageDialog.h"

#include <QPointer>

void UserRightsCenter::confirmLogout()
{
    if (!DocumentWindows::instance()->hasCloudFileTab()) {
        logout();
        return;
    }
    MessageDialog box;
    box.setConfirmText(tr("OK"));
    box.setContent(tr("After logging out, all your open Cloud files will be closed, and the records of recently "
                      "opened cloud files will be lost. Are you sure you want to log out?"),
                   MessageDialog::Warn, QString());
    connect(&box, &MessageDialog::confirmClicked, this, &UserRightsCenter::closeCloudTabsAndLogout,
            Qt::QueuedConnection);
    box.exec();
}

void UserRightsCenter::closeCloudTabsAndLogout()
{
    // Signing out while a cloud file is still being saved would lose it: wait until every cloud
    // tab is gone; a cancelled prompt or a failed save keeps the sign-in.
    QPointer<UserRightsCenter> self(this);
    DocumentWindows::instance()->closeTabs(DocumentWindows::Which::CloudFiles, [self](bool gone) {
        if (self && gone)
            self->logout();
    });
}
