/*
 * Sorts one reply by its envelope's code and returns the effects as plain flags, carrying out none
 * itself. A success can yield only a timing event; another code yields an error event and at most
 * one tip.
 */
#include "app/ReplyFilter.h"

#include "app/ToolUtil.h"

#include <QJsonObject>

namespace {

constexpr int kSuccess = 200;
constexpr int kMaintenance = 600005;
constexpr int kTimingSample = 10;

} // namespace

ReplyAction ReplyAction::evaluate(int state, const QByteArray& data, int draw)
{
    ReplyAction action;
    QJsonObject envelope;
    // Only the JSON envelope carries "code"; other replies (the update check's) are none of ours.
    if (state != 1 || data.isEmpty() || !ToolUtil::parseJsonObject(data, envelope) ||
        !envelope.contains(QStringLiteral("code")))
        return action;
    action.acts = true;
    // A "code" that is not a number reads as 0 and so counts as an error.
    action.code = envelope.value(QStringLiteral("code")).toInt();
    if (action.code == kSuccess) {
        // Draws 1 to 10 of the 99 report their time, about one success in ten.
        action.timingEvent = draw <= kTimingSample;
        return action;
    }
    action.errorEvent = true;
    if (isTokenInvalidCode(action.code)) {
        action.tokenInvalid = true;
        action.tip = TokenTip;
    } else if (action.code == kMaintenance) {
        action.tip = MaintenanceTip;
    } else {
        action.message = envelope.value(QStringLiteral("message")).toString();
        if (!action.message.isEmpty())
            action.tip = MessageTip;
    }
    return action;
}
