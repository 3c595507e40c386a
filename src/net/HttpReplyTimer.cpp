/*
 * Aborts a reply still running when its time runs out; a null or finished reply never arms the
 * timer.
 */
#include "net/HttpReplyTimer.h"

#include <QNetworkReply>

HttpReplyTimer::HttpReplyTimer(QNetworkReply* reply, int timeoutMs) : m_reply(reply)
{
    m_elapsed.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpReplyTimer::onTimeout);
    if (reply && reply->isRunning())
        m_timer.start(timeoutMs);
}

void HttpReplyTimer::onTimeout()
{
    m_timer.stop();
    if (m_reply && m_reply->isRunning()) {
        // Sent before abort(), which itself makes the reply emit finished().
        emit timeout();
        m_reply->abort();
    }
}
