#pragma once

#include "LocalService.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct AiServiceState;

// The AI API over a LocalService: "/api/v1/AI/analysis-file", "/api/v1/AI/get-dialog" and
// "/api/v1/AI/clear-dialog" over an in-memory conversation, and the conversation socket
// "/api/v1/AI/ws", which streams each answer in pieces ({"code":0,"message":"","data":piece})
// closed by "DONE". Every script is bounded: a fixed number of frames with fixed pauses.
class AiService final {
public:
    enum class Analysis {
        Success,        // {"code":200,"message":"success","data":tokens}
        SuccessCapital, // the same with "Success"
        ServerError,    // HTTP 500
    };
    enum class AnswerFault {
        None,
        ErrorFrame,     // one frame {"code":500,"message":"busy","data":""}
        NotJson,        // a frame that is no JSON, then the answer
        Silence,        // nothing at all
        CloseMidAnswer, // half the pieces, then the connection is closed
    };
    struct Question {
        QString id;
        int sourceType = 2;
        QString content;
        QString answer;
        qint64 time = 0; // seconds since 1970
    };

    // Registers the routes and the socket script; the socket accepts only "Authorization: token".
    AiService(LocalService& service, const QByteArray& token);
    ~AiService();
    Q_DISABLE_COPY_MOVE(AiService)

    void setAnalysis(Analysis kind, int delayMs = 0, int tokens = 1234);
    // The stored conversation, oldest first. A page holds the 5 questions before the one named
    // by "question_id" ("0": the newest 5), oldest first.
    void setQuestions(const QList<Question>& questions);
    QList<Question> questions() const;
    // Whether clear-dialog answers success (and empties the conversation) or code 500.
    void setClearAccepted(bool accepted);
    // How each question is answered: `pieces` frames, each after pauseMs, then "DONE".
    void setAnswer(int pieces, int pauseMs = 0, AnswerFault fault = AnswerFault::None);
    // Only the next question is answered so; later ones as setAnswer says. A question the
    // program asks again after a fault (a reconnection's) must not meet the same fault just
    // because the test had not yet set the next answer.
    void setNextAnswer(int pieces, int pauseMs, AnswerFault fault);

    // The text of answer piece i (from 0), and the whole answer of n pieces.
    static QString piece(int i);
    static QString answerOf(int pieces);

private:
    LocalService& m_service;
    std::shared_ptr<AiServiceState> m_state;
};
