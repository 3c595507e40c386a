/*
 * Gives the process one shared object that scans the system fonts and creates engine fonts.
 * Construction moves the object to its own thread and starts it; the start queues the scan, which
 * publishes the cleaned names under a mutex for readers on other threads. The methods that make
 * fonts do not go through that thread: they run in the caller's and ask the engine's font mapper
 * directly. The static helpers reduce a face name to a family key, on which both duplicate removal
 * and lookup rest.
 */
#include "engine/PDFBase.h"

#include <ravelith/Ravelith.h>

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace {

std::once_flag g_once;
std::shared_ptr<PDFBase> g_instance;
constexpr unsigned long kStopWaitMs = 500;

} // namespace

std::shared_ptr<PDFBase> PDFBase::instance()
{
    std::call_once(g_once, [] { g_instance = std::make_shared<PDFBase>(); });
    return g_instance;
}

void PDFBase::release()
{
    g_instance.reset();
}

PDFBase::PDFBase(QObject* parent) : QObject(parent)
{
    connect(&m_thread, &QThread::started, this,
            [this] { QMetaObject::invokeMethod(this, "loadSystemFont", Qt::QueuedConnection); });
    // Qt refuses to move an object that has a parent, so the parent must be null for the scan to
    // run on the new thread.
    moveToThread(&m_thread);
    m_thread.start(QThread::InheritPriority);
}

PDFBase::~PDFBase()
{
    // The thread object is a member and must have ended before it is destroyed, so this wait has
    // no limit, unlike the one in stop().
    m_thread.quit();
    m_thread.wait();
}

QStringList PDFBase::cleanFaceNames(const QStringList& names)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& name : names) {
        // The key leaves out the style, so "Arial" followed by "Arial,Bold" yields "Arial" alone.
        const QString key = familyKey(name);
        if (!name.isEmpty() && !seen.contains(key)) {
            seen.insert(key);
            result.append(name);
        }
    }
    return result;
}

QString PDFBase::familyKey(const QString& face)
{
    static const QRegularExpression style(
        QStringLiteral("[-,](bold|italic|oblique|regular|roman|book|medium|light|semibold|demibold|black|heavy|"
                       "condensed|boldit|bolditalic|boldoblique|it)+(mt|ps)?$"),
        QRegularExpression::CaseInsensitiveOption);
    QString key = face.toLower();
    key.remove(QLatin1Char(' '));
    // Needs a separator before the style: "arial,bold" becomes "arial", but "arialbold" stays
    // whole.
    key.remove(style);
    // "timesnewromanpsmt" loses "psmt" and becomes "timesnewroman". Keys of six characters or
    // fewer keep such an ending, so a short name is not cut down to a stump.
    for (const char* suffix : {"psmt", "mt", "ps"})
        if (key.size() > 6 && key.endsWith(QLatin1String(suffix)))
            key.chop(int(qstrlen(suffix)));
    return key;
}

QString PDFBase::listedFamily(const QString& face, const QStringList& names)
{
    // An exact entry wins over an earlier one that merely shares the family.
    if (names.contains(face))
        return face;
    const QString key = familyKey(face);
    for (const QString& name : names)
        if (familyKey(name) == key)
            return name;
    return face;
}

void PDFBase::loadSystemFont()
{
    IFontMapper* mapper = OVD_GetFontMapper();
    QStringList names;
    if (mapper) {
        mapper->scanSystemFonts();
        for (int i = 0; i < mapper->faceCount(); ++i)
            names.append(QString::fromStdString(mapper->faceName(i)));
    }
    names = cleanFaceNames(names);
    // The scan and the clean-up ran without the lock, so readers wait just for the swap. Names and
    // flag change together: once waitForFonts() returns true, the list is complete.
    QMutexLocker locker(&m_fontLock);
    m_fontNames = names;
    m_scanned = true;
}

QStringList PDFBase::systemFontNames() const
{
    QMutexLocker locker(&m_fontLock);
    return m_fontNames;
}

bool PDFBase::waitForFonts(int msecs) const
{
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        {
            QMutexLocker locker(&m_fontLock);
            if (m_scanned)
                return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

IFont* PDFBase::fontByName(IDocument* document, const QString& faceName, double size) const
{
    IFontMapper* mapper = OVD_GetFontMapper();
    if (!mapper)
        return nullptr;
    int faceId = mapper->findFace(faceName.toUtf8().constData(), -1);
    if (faceId < 1)
        faceId = 0;
    return mapper->createFont(document, faceId, static_cast<int>(size), 0.0f, false);
}

IFont* PDFBase::fontForText(IDocument* document, void* target, const QString& text, int value,
                            const QString& faceName) const
{
    IFontMapper* mapper = OVD_GetFontMapper();
    if (!mapper || text.isEmpty())
        return nullptr;
    int faceId = mapper->findFace(faceName.toUtf8().constData(), -1);
    if (faceId < 1)
        faceId = -1;
    // The whole first character, a surrogate pair included.
    return mapper->fontForChar(document, target, static_cast<char32_t>(text.toUcs4().value(0)), value, faceId);
}

void PDFBase::stop()
{
    if (!m_thread.isRunning())
        return;
    m_thread.quit();
    m_thread.wait(kStopWaitMs);
}
