#pragma once

#include <QByteArray>
#include <QString>

// What the global reply filter does with one reply of the web services.
struct ReplyAction {
    enum Tip { NoTip, TokenTip, MaintenanceTip, MessageTip };

    bool acts = false;         // false: the reply passes without any effect
    int code = 0;              // the envelope's "code"
    bool timingEvent = false;  // "WebRequest" with the cost time
    bool tokenInvalid = false; // hand the code to the account
    bool errorEvent = false;   // "RequestErrorCode" with the code
    Tip tip = NoTip;
    QString message; // the envelope's "message", for MessageTip

    // Decides from the exchange state, the body and a random draw from 1 to 99 (timing sample).
    static ReplyAction evaluate(int state, const QByteArray& data, int draw);
    static bool isTokenInvalidCode(int code) { return code >= 600010 && code <= 600018; }
};
