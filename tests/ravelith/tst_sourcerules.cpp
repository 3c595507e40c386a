// Rules of the engine layer's own sources that the compiler does not check. A MuPDF error
// longjmps out of an fz_try block: a C++ object whose life is that block is never destroyed (a
// leak at best, a broken lock or a half-built container at worst), so none may live there.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The text of the fz_try block that starts at `from` (a braced block or one statement).
QString guardedBlock(const QString& source, qsizetype from)
{
    qsizetype at = from;
    while (at < source.size() && source.at(at).isSpace())
        ++at;
    if (at >= source.size())
        return {};
    if (source.at(at) != QLatin1Char('{'))
        return source.mid(at, source.indexOf(QLatin1Char(';'), at) - at);
    int depth = 0;
    for (qsizetype i = at; i < source.size(); ++i) {
        if (source.at(i) == QLatin1Char('{'))
            ++depth;
        else if (source.at(i) == QLatin1Char('}') && --depth == 0)
            return source.mid(at, i - at);
    }
    return source.mid(at);
}

// "file:line: text" for every declaration of an object with a destructor inside an fz_try block.
QStringList objectsInsideGuardedBlocks(const QString& folder)
{
    static const QRegularExpression start(QStringLiteral("\\bfz_try\\s*\\(\\s*\\w+\\s*\\)"));
    static const QRegularExpression declaration(QStringLiteral(
        "^\\s*(?:const\\s+|static\\s+)*(?:std::(?:string|u16string|vector|map|unordered_map|set|deque|list|"
        "unique_ptr|shared_ptr|function|optional|lock_guard|unique_lock|scoped_lock)\\b[^;=(){}]*|"
        "Q(?:String|ByteArray|List|Vector|Hash|Map|Image|StringList|MutexLocker)\\b[^;=(){}]*)\\s+\\w+\\s*(?:=|\\(|\\{|"
        ";)"));
    QStringList found;
    QDirIterator files(folder, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (auto it = start.globalMatch(source); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString block = guardedBlock(source, match.capturedEnd());
            const qsizetype blockStart = source.indexOf(block, match.capturedEnd());
            qsizetype offset = 0;
            for (const QString& line : block.split(QLatin1Char('\n'))) {
                if (!line.trimmed().startsWith(QLatin1String("//")) && declaration.match(line).hasMatch()) {
                    const int lineNumber = int(source.left(blockStart + offset).count(QLatin1Char('\n'))) + 1;
                    found << QStringLiteral("%1:%2: %3")
                                 .arg(QDir(folder).relativeFilePath(path))
                                 .arg(lineNumber)
                                 .arg(line.trimmed());
                }
                offset += line.size() + 1;
            }
        }
    }
    return found;
}

} // namespace

class TstSourceRules : public QObject {
    Q_OBJECT

private slots:
    // The scan itself finds what it looks for.
    void scanFindsAnObjectInAGuardedBlock()
    {
        QTemporaryDir dir;
        QFile sample(dir.filePath("sample.cpp"));
        QVERIFY(sample.open(QIODevice::WriteOnly));
        sample.write("void f(fz_context* ctx)\n{\n    std::string before;\n    fz_try(ctx)\n    {\n"
                     "        pdf_obj* fine = nullptr;\n        std::map<int, std::string> bad;\n"
                     "        const QString alsoBad = text();\n    }\n    fz_catch(ctx) {}\n}\n");
        sample.close();
        const QStringList found = objectsInsideGuardedBlocks(dir.path());
        QCOMPARE(found, (QStringList{"sample.cpp:7: std::map<int, std::string> bad;",
                                     "sample.cpp:8: const QString alsoBad = text();"}));
    }

    void noObjectWithADestructorLivesInAGuardedBlock()
    {
        const QStringList found = objectsInsideGuardedBlocks(QStringLiteral(ORV_RAVELITH_SOURCES));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TstSourceRules)
#include "tst_sourcerules.moc"
