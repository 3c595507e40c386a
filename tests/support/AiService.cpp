/*
 * Answers the AI endpoints of a LocalService from one scripted state. The constructor registers
 * three HTTP routes and a socket script, and each holds the shared pointer to that state, so a
 * setter changes what later requests receive. Handlers and setters take the same mutex, so a
 * request sees a script either before or after a change, not half of one. The stored questions
 * feed the dialog pages and are emptied by clear-dialog; socket answers are generated from piece()
 * and are not added to them.
 */
#include "AiService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

struct AiServiceState {
    mutable QMutex mutex;
    AiService::Analysis analysis = AiService::Analysis::Success;
    int analysisDelayMs = 0;
    int tokens = 1234;
    QList<AiService::Question> questions;
    bool clearAccepted = true;
    int pieces = 12;
    int pauseMs = 0;
    AiService::AnswerFault fault = AiService::AnswerFault::None;
    struct Answer {
        int pieces = 0;
        int pauseMs = 0;
        AiService::AnswerFault fault = AiService::AnswerFault::None;
    };
    // Overrides pieces, pauseMs and fault for one answer; the socket script empties it as it reads
    // it.
    std::optional<Answer> next;
};

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString frame(int code, const QString& message, const QString& data)
{
    return QString::fromUtf8(compact(QJsonObject{{"code", code}, {"message", message}, {"data", data}}));
}

// The answer is stamped one second after its question, so a question at 100 carries an answer at
// 101.
QJsonObject questionObject(const AiService::Question& question)
{
    return QJsonObject{
        {"question_id", question.id},
        {"source_type", question.sourceType},
        {"updated_at", question.time},
        {"content", question.content},
        {"answers", QJsonObject{{"updated_at", question.time + 1}, {"content", question.answer}}},
    };
}

} // namespace

AiService::AiService(LocalService& service, const QByteArray& token)
    : m_service(service), m_state(std::make_shared<AiServiceState>())
{
    // The handlers capture this copy rather than the object itself, so the state lives as long as
    // any handler that holds it.
    auto state = m_state;
    service.route("POST", "/api/v1/AI/analysis-file", [state](const ServiceCall&) {
        QMutexLocker lock(&state->mutex);
        ServiceReply reply;
        switch (state->analysis) {
        case Analysis::Success:
            reply = ServiceReply::json(compact({{"code", 200}, {"message", "success"}, {"data", state->tokens}}));
            break;
        case Analysis::SuccessCapital:
            reply = ServiceReply::json(compact({{"code", 200}, {"message", "Success"}, {"data", state->tokens}}));
            break;
        case Analysis::ServerError:
            reply = ServiceReply::json(compact({{"code", 500}, {"message", "error"}}), 500);
            break;
        }
        // Applies to the error reply as well, so a slow failure can be scripted.
        reply.delayMs = state->analysisDelayMs;
        return reply;
    });
    service.route("GET", "/api/v1/AI/get-dialog", [state](const ServiceCall& call) {
        const QUrlQuery query(QString::fromLatin1(call.query));
        const QString before = query.queryItemValue(QStringLiteral("question_id"));
        // toInt() gives 0 for a missing or non-numeric size, which the clamp turns into a page of
        // one.
        const int size = std::clamp(query.queryItemValue(QStringLiteral("size")).toInt(), 1, 50);
        QMutexLocker lock(&state->mutex);
        qsizetype end = state->questions.size();
        if (before != QStringLiteral("0")) {
            // An id that is not stored leaves end at 0 and gives an empty page; if an id occurs
            // twice, the later one counts.
            end = 0;
            for (qsizetype i = 0; i < state->questions.size(); ++i)
                if (state->questions[i].id == before)
                    end = i;
        }
        QJsonArray page;
        // With 12 questions and size 5, "0" returns indexes 7 to 11, the id at 7 then returns 2 to
        // 6, and the id at 2 returns only 0 and 1, since the start stops at 0.
        for (qsizetype i = std::max<qsizetype>(0, end - size); i < end; ++i)
            page.append(questionObject(state->questions[i]));
        return ServiceReply::json(
            compact({{"code", 200}, {"message", "success"}, {"data", QJsonObject{{"questions", page}}}}));
    });
    service.route("POST", "/api/v1/AI/clear-dialog", [state](const ServiceCall&) {
        QMutexLocker lock(&state->mutex);
        if (!state->clearAccepted)
            return ServiceReply::json(compact({{"code", 500}, {"message", "refused"}}));
        state->questions.clear();
        return ServiceReply::json(compact({{"code", 200}, {"message", "success"}}));
    });

    service.setWebSocketAuthorization(token);
    service.setWebSocketScript([state](const QString&) {
        int pieces = 0;
        int pauseMs = 0;
        AnswerFault fault = AnswerFault::None;
        {
            QMutexLocker lock(&state->mutex);
            // Reading and clearing the override under one lock makes sure that only one question
            // gets it.
            const AiServiceState::Answer answer =
                state->next.value_or(AiServiceState::Answer{state->pieces, state->pauseMs, state->fault});
            state->next.reset();
            pieces = answer.pieces;
            pauseMs = answer.pauseMs;
            fault = answer.fault;
        }
        QList<SocketFrame> frames;
        switch (fault) {
        case AnswerFault::Silence:
            return frames;
        case AnswerFault::ErrorFrame:
            frames.append({frame(500, QStringLiteral("busy"), QString()), pauseMs});
            return frames;
        case AnswerFault::NotJson:
            // The break leads on to the normal answer, so a client that skips the bad frame can
            // still read all pieces and DONE.
            frames.append({QStringLiteral("<html>bad gateway</html>"), pauseMs});
            break;
        case AnswerFault::CloseMidAnswer:
            // Integer division: 12 pieces send 0 to 5, and a single piece sends none before the
            // close. DONE is left out.
            for (int i = 0; i < pieces / 2; ++i)
                frames.append({frame(0, QString(), piece(i)), pauseMs});
            frames.append({QString(), pauseMs, true, 1011});
            return frames;
        case AnswerFault::None:
            break;
        }
        for (int i = 0; i < pieces; ++i)
            frames.append({frame(0, QString(), piece(i)), pauseMs});
        frames.append({frame(0, QString(), QStringLiteral("DONE")), pauseMs});
        return frames;
    });
}

AiService::~AiService()
{
    m_service.setWebSocketHandler(nullptr);
    m_service.setWebSocketAuthorization({});
}

void AiService::setAnalysis(Analysis kind, int delayMs, int tokens)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->analysis = kind;
    m_state->analysisDelayMs = std::clamp(delayMs, 0, 60000);
    m_state->tokens = tokens;
}

void AiService::setQuestions(const QList<Question>& questions)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->questions = questions;
}

QList<AiService::Question> AiService::questions() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->questions;
}

void AiService::setClearAccepted(bool accepted)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->clearAccepted = accepted;
}

void AiService::setAnswer(int pieces, int pauseMs, AnswerFault fault)
{
    QMutexLocker lock(&m_state->mutex);
    // Zero pieces are allowed and, with no fault, leave DONE as the whole answer.
    m_state->pieces = std::clamp(pieces, 0, 100000);
    m_state->pauseMs = std::clamp(pauseMs, 0, 10000);
    m_state->fault = fault;
}

void AiService::setNextAnswer(int pieces, int pauseMs, AnswerFault fault)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->next = AiServiceState::Answer{std::clamp(pieces, 0, 100000), std::clamp(pauseMs, 0, 10000), fault};
}

QString AiService::piece(int i)
{
    // The number is padded to two digits, not cut to them: 3 gives "p03 " and 123 gives "p123 ".
    return QStringLiteral("p%1 ").arg(i, 2, 10, QLatin1Char('0'));
}

QString AiService::answerOf(int pieces)
{
    // Each piece ends in a space, so answerOf(2) is "p00 p01 " with the trailing space kept.
    QString text;
    for (int i = 0; i < pieces; ++i)
        text += piece(i);
    return text;
}
