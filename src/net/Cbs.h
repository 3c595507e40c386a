#pragma once

#include <QObject>
#include <QUrl>

#include <memory>

// Opens the maker's web pages through the link-redirect service: the program only knows short
// link names, which the service's "/go" turns into the current page. GUI thread.
class Cbs final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Cbs)

public:
    enum LinkId {
        LinkNone = -1,
        LinkWebSite = 2,
        LinkUserGuide = 6,
        LinkContact = 7,
        LinkUserCenter = 10,
        LinkLicence = 11,
        LinkPrivacy = 12,
    };

    // Created once on first call, without parent.
    static std::shared_ptr<Cbs> instance();
    Cbs();

    // The redirect URL of a link id; an empty URL for -1 and for ids without a link name.
    static QUrl linkUrl(int linkId);
    // The link id of the account library's link request (1 licence, 2 privacy); -1 otherwise.
    static int accountLinkId(int request);

public slots:
    // Opens the link in the default browser; nothing for -1 or an unknown id.
    void linkToUrl(int linkId);
    // The account library's link request.
    void onAccountLink(int request);
};
