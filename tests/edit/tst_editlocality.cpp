// A typo fixed on a real page through the window: the saved page differs from the original only
// in the edited line, with no word lost or merged; and text typed into a file edited before gets
// a font name of its own, so it shows.
#include "../mainwindow/MainWindowTestUtil.h"
#include "../view/ViewFixtures.h"
#include "ControllerFixture.h"
#include "EditTestUtil.h"
#include "PdfTools.h"
#include "TestPdf.h"

#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/EditPropView.h"
#include "dunmoor/RenderManager.h"
#include "edit/EditCellItem.h"
#include "engine/DocRenderRoute.h"
#include "engine/PDFBase.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "view/PageItem.h"

#include "ravelith/IEditing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLineF>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QTransform>
#include <QtTest>

using viewtest::OpenTab;

namespace {

// A document shown in the user's window (ribbon, panel, Ctrl+S), or in a bare tab for the tests
// that bring a panel of their own.
struct Shown {
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<OpenTab> bare;
    DocTabPage* tab = nullptr;
    QWidget* top() const { return window ? static_cast<QWidget*>(window.get()) : tab; }
    DocumentView* view() const { return tab->documentView().data(); }
    DocBusinessController* controller() const { return tab->controller().data(); }
    SignalCenter* hub() const { return tab->controller()->signalCenter().data(); }
};

} // namespace

namespace {

const char* const kRIntro = "/usr/share/R/doc/manual/R-intro.pdf";
const char* const kCplusplus = "/usr/share/doc/c++-annotations/cplusplus.pdf";
const char* const kRefman = "/usr/share/R/doc/manual/fullrefman.pdf";

QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return process.readAllStandardOutput();
}

QString text16(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// The page's lines as pdftotext reads them: words and their boxes to a tenth of a point.
QStringList bboxLines(const QString& pdf)
{
    const QString xml = QString::fromUtf8(
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), pdf, QStringLiteral("-")}));
    static const QRegularExpression lineRe(QStringLiteral("<line [^>]*>(.*?)</line>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression wordRe(QStringLiteral("<word xMin=\"([^\"]+)\" yMin=\"([^\"]+)\" xMax=\"([^\"]+)\" "
                                                          "yMax=\"[^\"]+\">([^<]*)</word>"));
    QStringList lines;
    for (auto m = lineRe.globalMatch(xml); m.hasNext();) {
        QString line;
        for (auto w = wordRe.globalMatch(m.next().captured(1)); w.hasNext();) {
            const auto wm = w.next();
            line += QStringLiteral("%1@%2,%3,%4 ")
                        .arg(wm.captured(4))
                        .arg(std::round(wm.captured(1).toDouble() * 10))
                        .arg(std::round(wm.captured(2).toDouble() * 10))
                        .arg(std::round(wm.captured(3).toDouble() * 10));
        }
        lines << line.trimmed();
    }
    return lines;
}

using pdftools::TextBox;

// Each word of the document with its box.
QList<TextBox> wordBoxes(const QString& pdf)
{
    return pdftools::wordBoxes(pdf, 0);
}

// The first page's height as pdftotext reads it, to a millionth of a point.
double pageTop(const QString& pdf)
{
    const QString xml =
        QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-l"),
                                                                QStringLiteral("1"), pdf, QStringLiteral("-")}));
    static const QRegularExpression pageRe(QStringLiteral("<page width=\"[^\"]+\" height=\"([^\"]+)\""));
    return pageRe.match(xml).captured(1).toDouble();
}

QStringList words(const QString& pdf)
{
    return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}))
        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// An XML character as mutool writes it: "&#x141;", "&amp;" or the character itself.
QString unescaped(const QString& c)
{
    if (c.startsWith(QLatin1String("&#x")))
        return QString::fromUcs4(std::array<char32_t, 1>{char32_t(c.mid(3).chopped(1).toUInt(nullptr, 16))}.data(), 1);
    static const QMap<QString, QString> named{{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};
    return named.value(c, c);
}

// Each character of page 1 with the font MuPDF reads it in (subset tags cut), in reading order.
QList<QPair<QString, QString>> charFonts(const QString& pdf)
{
    const QString xml = QString::fromUtf8(
        runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("stext"),
                                           QStringLiteral("-o"), QStringLiteral("-"), pdf, QStringLiteral("1")}));
    static const QRegularExpression re(QStringLiteral("<font name=\"([^\"]*)\"|<char [^>]* c=\"([^\"]*)\""));
    QList<QPair<QString, QString>> out;
    QString font;
    for (auto m = re.globalMatch(xml); m.hasNext();) {
        const auto match = m.next();
        if (!match.captured(1).isEmpty())
            font = match.captured(1).section(QLatin1Char('+'), -1);
        else
            out.append({unescaped(match.captured(2)), font});
    }
    return out;
}

// The installed face a font of a saved file was made from, as fontconfig knows it: found by the
// PostScript name MuPDF reads (or, failing that, the family written without blanks).
struct InstalledFace {
    QString family;
    int weight = -1;
    int slant = -1;
    bool coversAll = false;
};
InstalledFace installedFace(const QString& name, const QString& text)
{
    QStringList codes;
    for (char32_t c : text.toUcs4())
        codes << QString::number(c, 16);
    const QString charset = QStringLiteral(":charset=") + codes.join(QLatin1Char(' '));
    const auto list = [](const QString& pattern) {
        return QString::fromUtf8(runTool(QStringLiteral("fc-list"),
                                         {QStringLiteral("--format=%{family[0]}|%{weight}|%{slant}\\n"), pattern}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    QString pattern = QStringLiteral(":postscriptname=") + name;
    QStringList found = list(pattern);
    if (found.isEmpty()) {
        const QString bare = name.section(QLatin1Char('-'), 0, 0);
        for (const QString& line : list(QStringLiteral(":"))) {
            const QString family = line.section(QLatin1Char('|'), 0, 0);
            if (QString(family).remove(QLatin1Char(' ')).compare(bare, Qt::CaseInsensitive) == 0) {
                pattern = QStringLiteral(":family=") + family;
                found = list(pattern);
                break;
            }
        }
    }
    InstalledFace face;
    if (found.isEmpty())
        return face;
    face.family = found.first().section(QLatin1Char('|'), 0, 0);
    face.weight = found.first().section(QLatin1Char('|'), 1, 1).toInt();
    face.slant = found.first().section(QLatin1Char('|'), 2, 2).toInt();
    face.coversAll = !list(pattern + charset).isEmpty();
    return face;
}

// Whether fontconfig counts the family among the serif faces, for any of these languages.
bool fontconfigSerif(const QString& family, const QStringList& languages)
{
    for (const QString& language : languages) {
        const QString families = QString::fromUtf8(
            runTool(QStringLiteral("fc-pattern"), {QStringLiteral("-c"), QStringLiteral("serif:lang=") + language,
                                                   QStringLiteral("family")}));
        if (families.contains(QLatin1Char('"') + family + QLatin1Char('"')))
            return true;
    }
    return false;
}

// Each letter of page 1 with the corners MuPDF draws it in (its place, height and slant show).
QList<QPair<QString, QString>> letterQuads(const QString& pdf)
{
    const QString xml = QString::fromUtf8(
        runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("stext"),
                                           QStringLiteral("-o"), QStringLiteral("-"), pdf, QStringLiteral("1")}));
    static const QRegularExpression re(QStringLiteral("<char quad=\"([^\"]*)\"[^>]* c=\"([^\"]*)\""));
    QList<QPair<QString, QString>> chars;
    for (auto m = re.globalMatch(xml); m.hasNext();) {
        const auto match = m.next();
        chars.append({unescaped(match.captured(2)), match.captured(1)});
    }
    return chars;
}

// The corners of the first letter of the first occurrence of `text`; empty when it is not there.
QList<double> firstLetterQuad(const QList<QPair<QString, QString>>& chars, const QString& text)
{
    for (qsizetype i = 0; i + text.size() <= chars.size(); ++i) {
        qsizetype k = 0;
        while (k < text.size() && chars[i + k].first == text.at(k))
            ++k;
        if (k == text.size()) {
            QList<double> out;
            for (const QString& v : chars[i].second.split(' '))
                out << v.toDouble();
            return out;
        }
    }
    return {};
}

// The font of the first occurrence of `text` on page 1, one name per character.
QStringList fontsOf(const QList<QPair<QString, QString>>& chars, const QString& text)
{
    for (qsizetype i = 0; i + text.size() <= chars.size(); ++i) {
        QStringList fonts;
        for (qsizetype k = 0; k < text.size() && chars[i + k].first == text.at(k); ++k)
            fonts << chars[i + k].second;
        if (fonts.size() == text.size())
            return fonts;
    }
    return {};
}

// The straight strokes `mutool draw -F trace` reports for the first page, in pdftotext's space
// (points, from the top left).
QList<QLineF> strokes(const QString& pdf)
{
    QProcess mutool;
    mutool.start(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("trace"),
                                            QStringLiteral("-o"), QStringLiteral("-"), pdf, QStringLiteral("1")});
    mutool.waitForFinished(30000);
    QList<QLineF> out;
    QTransform t;
    QPointF from;
    const QRegularExpression number(QStringLiteral("(x|y|transform)=\"([^\"]*)\""));
    bool inStroke = false;
    for (const QString& line : QString::fromUtf8(mutool.readAllStandardOutput()).split('\n')) {
        QMap<QString, QString> at;
        for (auto m = number.globalMatch(line); m.hasNext();) {
            const auto hit = m.next();
            at[hit.captured(1)] = hit.captured(2);
        }
        if (line.contains(QStringLiteral("<stroke_path"))) {
            const QStringList v = at.value(QStringLiteral("transform")).split(' ');
            if (v.size() == 6)
                t = QTransform(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), v[4].toDouble(),
                               v[5].toDouble());
            inStroke = true;
        } else if (line.contains(QStringLiteral("</stroke_path"))) {
            inStroke = false;
        } else if (inStroke && (line.contains(QStringLiteral("<moveto")) || line.contains(QStringLiteral("<lineto")))) {
            const QPointF p =
                t.map(QPointF(at.value(QStringLiteral("x")).toDouble(), at.value(QStringLiteral("y")).toDouble()));
            if (line.contains(QStringLiteral("<lineto")))
                out.append(QLineF(from, p));
            from = p;
        }
    }
    return out;
}

// Every glyph `mutool draw -F trace` fills on page 1, in drawing order: its character and glyph,
// where it lands (points from the page's top left, to a hundredth) and the matrix it is drawn
// with (its size, slant and mirroring, to a thousandth).
struct Drawn {
    QString glyph;
    double x = 0, y = 0;
    QString key() const { return glyph + QStringLiteral("@%1,%2").arg(x, 0, 'f', 2).arg(y, 0, 'f', 2); }
};
QList<Drawn> drawnGlyphs(const QString& pdf)
{
    const QString trace = QString::fromUtf8(
        runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("trace"),
                                           QStringLiteral("-o"), QStringLiteral("-"), pdf, QStringLiteral("1")}));
    static const QRegularExpression attr(QStringLiteral("(\\w+)=\"([^\"]*)\""));
    QList<Drawn> out;
    QTransform page, size;
    bool filling = false;
    for (const QString& line : trace.split('\n')) {
        QMap<QString, QString> at;
        for (auto m = attr.globalMatch(line); m.hasNext();) {
            const auto hit = m.next();
            at[hit.captured(1)] = hit.captured(2);
        }
        const QStringList v =
            at.value(line.contains(QStringLiteral("<span")) ? QStringLiteral("trm") : QStringLiteral("transform"))
                .split(' ');
        if (line.contains(QStringLiteral("<fill_text")) && v.size() == 6) {
            page = QTransform(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), v[4].toDouble(),
                              v[5].toDouble());
            filling = true;
        } else if (line.contains(QStringLiteral("</fill_text"))) {
            filling = false;
        } else if (filling && line.contains(QStringLiteral("<span")) && v.size() == 4) {
            size = QTransform(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), 0, 0);
        } else if (filling && line.contains(QStringLiteral("<g "))) {
            const QPointF p = page.map(QPointF(at.value("x").toDouble(), at.value("y").toDouble()));
            const QTransform m = size * page;
            Drawn d;
            d.glyph = at.value("unicode") + '#' + at.value("glyph") +
                      QStringLiteral("[%1 %2 %3 %4]")
                          .arg(m.m11(), 0, 'f', 3)
                          .arg(m.m12(), 0, 'f', 3)
                          .arg(m.m21(), 0, 'f', 3)
                          .arg(m.m22(), 0, 'f', 3);
            d.x = p.x();
            d.y = p.y();
            out.append(d);
        }
    }
    return out;
}

// The glyphs outside a band of the page (a line's, points from the top within an x range), in
// drawing order.
QStringList drawnOutside(const QList<Drawn>& glyphs, const QRectF& band)
{
    QStringList out;
    for (const Drawn& d : glyphs)
        if (!band.contains(QPointF(d.x, d.y)))
            out << d.key();
    return out;
}

using pdftools::lineBoxes;
using pdftools::overlaps;

// Words in reading order, a word hyphenated at a line's end joined up; leader dots are no words.
QStringList joinedWords(const QStringList& words)
{
    static const QRegularExpression dots(QStringLiteral("^[.\u2026]+$"));
    QStringList out;
    for (const QString& w : words) {
        if (dots.match(w).hasMatch())
            continue;
        if (!out.isEmpty() && out.last().size() >= 2 && out.last().endsWith('-') &&
            out.last().at(out.last().size() - 2).isLetter() && !w.isEmpty() && w.at(0).isLower())
            out.last() = out.last().chopped(1) + w;
        else
            out << w;
    }
    return out;
}

int lineCount(const IParagraph* p)
{
    int n = 0;
    for (int i = 0; i < p->charCount(); i = std::max(p->lineEndAt(i), i) + 1)
        ++n;
    return n;
}

// Lines of `a` that `b` does not have (as a multiset).
QStringList missing(const QStringList& a, QStringList b)
{
    QStringList out;
    for (const QString& l : a)
        if (!b.removeOne(l))
            out << l;
    return out;
}

} // namespace

class TstEditLocality : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void typoChangesOnlyItsLine_data();
    void typoChangesOnlyItsLine();
    void insertedWordOverlapsNothing_data();
    void insertedWordOverlapsNothing();
    void layoutCasesMoveOnlyWhatTheyMust_data();
    void layoutCasesMoveOnlyWhatTheyMust();
    void unchangedLinesKeepTheirDrawing_data();
    void unchangedLinesKeepTheirDrawing();
    void marginNoteReadBesideItsLine_data();
    void marginNoteReadBesideItsLine();
    void scriptsTypedInReadingOrder_data();
    void scriptsTypedInReadingOrder();
    void fullPageRefusesWhatItHasNoRoomFor();
    void tableRulesFollowTheirRows();
    void oneLineParagraphWrapsAtThePageMargin();
    void textTypedAfterAnEarlierEditShows();
    void fontAddedForAnEditIsSubset_data();
    void fontAddedForAnEditIsSubset();
    void boldFromThePanel();
    void fractionSizeShownAndSet();

private:
    bool open(const QString& path, bool inWindow = true);
    void close();
    PageItem* page() const { return m_tab->view()->pageItemAt(0); }
    EditCellItem* blockWith(const QString& text) const;
    void clickAt(EditCellItem* b, int index);
    QPoint viewPointAt(EditCellItem* b, int index) const;
    // One page of `file` as a document of its own, named after the prefix and the data row; empty
    // when qpdf cannot make it.
    QString pageOf(const QString& file, int pageNumber, const QString& prefix) const;
    // The block's frame in pdftotext's space (points from the page's top left).
    QRectF frameOnSheet(EditCellItem* b) const;
    // The band of the block's line that holds character `index`, across its frame, in that space.
    QRectF lineOnSheet(EditCellItem* b, int index) const;
    void type(const QString& text);
    // Ctrl+Z where the page has the focus, else the quick-access bar's Undo.
    void undo();
    QString save();
    // Save writes the document's own file: what the user mails or opens elsewhere.
    QString savedPath() const { return m_path; }

    fixtures::UnexpectedDialogs m_dialogs;
    QTemporaryDir m_dir;
    std::unique_ptr<Shown> m_tab;
    QString m_path;
};

void TstEditLocality::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(OVD_Init());
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam prefs = preferences->preferParam();
    prefs.Restore = false;
    preferences->setPreferParam(prefs);
    skipDefaultAppQuestion();
    m_dialogs.arm();

    // Words set narrow or wide: by Tz, by a stretched text matrix, by a stretched CTM.
    TestPdf stretched;
    stretched.addPage()
        .addContent("BT /F1 12 Tf 80 Tz 72 700 Td (Narrow letters stay within their words) Tj ET\n")
        .addContent("BT /F1 12 Tf 120 Tz 72 600 Td (Wide letters stay within their words) Tj ET\n")
        .addContent("BT /F1 12 Tf 100 Tz 1.3 0 0 1 72 500 Tm (Stretched letters stay within their words) Tj ET\n")
        .addContent(
            "q 0.75 0 0 1 0 0 cm BT /F1 12 Tf 100 Tz 96 400 Td (Squeezed letters stay within their words) Tj ET Q\n")
        .addContent("BT /F1 12 Tf 80 Tz 72 300 Td (Mixed narrow letters ) Tj 100 Tz 1.3 0 0 1 165 300 Tm (then wide "
                    "ones) Tj ET\n")
        .addContent("BT /F1 12 Tf 1 0 0.25 1 72 200 Tm (Slanted letters stay within their words) Tj ET\n");
    QVERIFY(stretched.write(m_dir.filePath(QStringLiteral("stretched.pdf"))));

    // Two display lines of a syntax rule under a line of running text: the first stops far short
    // of the column's edge, the second starts further in.
    TestPdf display;
    display.addPage()
        .addContent("BT /F1 11 Tf 72 700 Td (The rule below gives the form of a call in the language, with all of its "
                    "arguments.) Tj ET\n")
        .addContent("BT /F1 11 Tf 100 680 Td (call <- name \\( args) Tj ET\n")
        .addContent("BT /F1 11 Tf 120 667 Td (args <- arg, more) Tj ET\n")
        .addContent("BT /F1 11 Tf 72 640 Td (A call names its function and gives it its arguments in order.) Tj ET\n");
    QVERIFY(display.write(m_dir.filePath(QStringLiteral("display.pdf"))));
}

void TstEditLocality::cleanup()
{
    close();
}

void TstEditLocality::close()
{
    if (m_tab && m_tab->window) {
        m_tab->window.release(); // deleted with every other window, its questions answered
        deleteAllWindows();
        m_dialogs.arm();
    }
    m_tab.reset();
}

bool TstEditLocality::open(const QString& path, bool inWindow)
{
    m_path = path;
    m_tab = std::make_unique<Shown>();
    if (inWindow) {
        m_tab->window = std::make_unique<MainWindow>();
        m_tab->window->setGeometry(50, 50, 1200, 950);
        m_tab->window->show();
        if (!QTest::qWaitForWindowExposed(m_tab->window.get()))
            return false;
        m_tab->tab = openLoadedPage(*m_tab->window, path, 0, 20000);
    } else {
        m_tab->bare = viewtest::openTab(path, QSize(1000, 900));
        m_tab->tab = m_tab->bare ? m_tab->bare->tab.get() : nullptr;
    }
    if (!m_tab->tab)
        return false;
    QApplication::setActiveWindow(m_tab->top());
    if (!QTest::qWaitForWindowActive(m_tab->top()))
        return false;
    // Edit on the ribbon's Home page, as a user enters edit mode.
    QAction* edit = m_tab->tab->ribbonBar()->editAction();
    QToolButton* button = nullptr;
    for (QToolButton* b : m_tab->tab->ribbonBar()->findChildren<QToolButton*>())
        if (b->defaultAction() == edit && b->isVisible())
            button = b;
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return m_tab->controller()->modes().currentModeType() == ModeType::Edit; }, 20000))
        return false;
    // 100 % as the zoom box sets it: a free zoom, which a change of the view's room keeps.
    m_tab->view()->motion()->setScale(1.0, false);
    emit m_tab->hub()->sigChangeFitViewType(4);
    return QTest::qWaitFor([&] { return m_tab->view()->scale() == 1.0; });
}

EditCellItem* TstEditLocality::blockWith(const QString& text) const
{
    for (const auto& b : page()->cellItems())
        if (b && b->paragraph() && text16(b->paragraph()->text(-1, -1)).contains(text))
            return b.data();
    return nullptr;
}

QPoint TstEditLocality::viewPointAt(EditCellItem* b, int index) const
{
    const QPointF onPage = edittest::caretPointOnPage(b, index);
    return m_tab->view()->mapFromScene(page()->mapToScene(onPage));
}

void TstEditLocality::clickAt(EditCellItem* b, int index)
{
    PDSDK_FloatPoint top, bottom, next, nextBottom;
    QVERIFY(b->paragraph()->caretLine(index, top, bottom));
    QVERIFY(b->paragraph()->caretLine(index + 1, next, nextBottom));
    // A quarter into the character lands on its leading caret.
    const QPointF onPage = b->pdfPage()->mapPoint(top.x + (next.x - top.x) * 0.25f, (top.y + bottom.y) / 2, false);
    // The panel shows the caret's format once its task answers; typing takes it from there.
    QSignalSpy shown(m_tab->hub(), &SignalCenter::textPropertyFromItem);
    QTest::mouseClick(m_tab->view()->viewport(), Qt::LeftButton, {},
                      m_tab->view()->mapFromScene(page()->mapToScene(onPage)));
    QTRY_VERIFY(b->isTextEditing());
    QTRY_VERIFY(!shown.isEmpty());
}

QString TstEditLocality::pageOf(const QString& file, int pageNumber, const QString& prefix) const
{
    const QString one = m_dir.filePath(
        QStringLiteral("%1-%2.pdf").arg(prefix, QString::fromLatin1(QTest::currentDataTag())).replace(' ', '_'));
    QFile::remove(one);
    const int status =
        QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), file,
                                                   QString::number(pageNumber), QStringLiteral("--"), one});
    return status == 0 ? one : QString();
}

QRectF TstEditLocality::frameOnSheet(EditCellItem* b) const
{
    PDSDK_FloatQuad q;
    if (!b->paragraph()->bounds(q))
        return {};
    const auto box = b->pdfPage()->mediaBox();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& p : q.p) {
        x0 = std::min(x0, double(p.x - box[0]));
        x1 = std::max(x1, double(p.x - box[0]));
        y0 = std::min(y0, double(box[3] - p.y));
        y1 = std::max(y1, double(box[3] - p.y));
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

QRectF TstEditLocality::lineOnSheet(EditCellItem* b, int index) const
{
    PDSDK_FloatPoint top, bottom;
    if (!b->paragraph()->caretLine(index, top, bottom))
        return {};
    const auto box = b->pdfPage()->mediaBox();
    const QRectF frame = frameOnSheet(b);
    return QRectF(QPointF(frame.left() - 1, box[3] - top.y - 0.5), QPointF(frame.right() + 1, box[3] - bottom.y + 0.5));
}

void TstEditLocality::type(const QString& text)
{
    // "\b" is Backspace; anything else is typed as it stands.
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_tab->view()->viewport();
        if (c == QLatin1Char('\b'))
            QTest::keyClick(target, Qt::Key_Backspace);
        else
            QTest::sendKeyEvent(QTest::KeyAction::Click, target, Qt::Key(c.unicode()), QString(c), Qt::NoModifier);
    }
}

void TstEditLocality::undo()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == m_tab->view() || m_tab->view()->isAncestorOf(focus))) {
        QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
        return;
    }
    QAction* action = m_tab->tab->ribbonBar()->undoAction();
    for (QToolButton* b : m_tab->top()->findChildren<QToolButton*>())
        if (b->defaultAction() == action && b->isVisible()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    QFAIL("no Undo button");
}

QString TstEditLocality::save()
{
    // A bare tab (the panel tests) has no window to take Ctrl+S: its save call instead.
    if (!m_tab->window) {
        if (!fixtures::save(m_tab->tab->controller()))
            return QStringLiteral("save failed");
        QString report;
        return pdftools::qpdfCheck(savedPath(), &report) ? QString() : report;
    }
    // Ctrl+S to the focused widget (the text being edited), as a user saves.
    QSignalSpy saved(&m_tab->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
    QSignalSpy asked(m_tab->controller()->signalCenter().data(), &SignalCenter::saveFile);
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : m_tab->top();
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    if (!saved.wait(10000))
        return QStringLiteral("Ctrl+S saved nothing");
    if (saved.first().first().value<DocSaveRspParam>().result != 1)
        return QStringLiteral("save failed");
    // One key press is one save.
    if (!fixtures::queueIdle(m_tab->tab->controller()) || saved.size() != 1 || asked.size() != 1)
        return QStringLiteral("Ctrl+S asked for %1 saves and made %2").arg(asked.size()).arg(saved.size());
    QString report;
    if (!pdftools::qpdfCheck(savedPath(), &report))
        return report;
    return {};
}

void TstEditLocality::typoChangesOnlyItsLine_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pageNumber");
    QTest::addColumn<QString>("paragraph"); // words of the paragraph's first line
    QTest::addColumn<QString>("word");      // the word that gets a letter
    QTest::addColumn<int>("offset");        // where in the word
    QTest::addColumn<double>("grows");      // by how much the word grows, 0: not checked
    // TeX (pdfTeX): a justified paragraph with an indented first line and ligatures.
    QTest::newRow("R-intro justified, indented") << kRIntro << 21 << "This automatic adjustment"
                                                 << "automatic" << 2 << 0.0;
    QTest::newRow("R-intro ligature line") << kRIntro << 21 << "In general, coercion"
                                           << "exactly" << 2 << 0.0;
    // Between the two letters of a ligature ("ff" drawn as one glyph).
    QTest::newRow("R-intro inside a ligature") << kRIntro << 21 << "The reader should consult"
                                               << "different" << 3 << 0.0;
    // A list item: the code label before a wide gap stays where it is while its text is justified again.
    QTest::newRow("R-intro list item") << kRIntro << 61 << "Both imply the same"
                                       << "Both" << 2 << 0.0;
    // A copyright line whose circled c has a tall font box: the lines below it are not beside it.
    QTest::newRow("R-intro copyright line") << kRIntro << 2 << "1990 W. N. Venables"
                                            << "Venables" << 3 << 0.0;
    // Ghostscript output: spaces made by positioning only.
    QTest::newRow("cplusplus.pdf") << kCplusplus << 51 << QString() << QString() << 2 << 0.0;
    // A typed letter takes the horizontal scaling of the letters around it.
    const QString stretched = m_dir.filePath(QStringLiteral("stretched.pdf"));
    QTest::newRow("Tz 80") << stretched << 1 << "Narrow letters"
                           << "Narrow" << 3 << 4.8;
    QTest::newRow("Tz 120") << stretched << 1 << "Wide letters"
                            << "Wide" << 3 << 7.2;
    QTest::newRow("stretched Tm") << stretched << 1 << "Stretched letters"
                                  << "Stretched" << 3 << 7.8;
    // One line, two stretches (Tz, then a matrix): the wide part keeps its own when the narrow part
    // is laid out again.
    QTest::newRow("Tz 80 then a wide Tm") << stretched << 1 << "Mixed narrow"
                                          << "narrow" << 3 << 4.8;
    QTest::newRow("a wide Tm after Tz 80") << stretched << 1 << "Mixed narrow"
                                           << "wide" << 2 << 7.8;
    // A slanted text matrix (a synthetic italic) is no narrower for its slant.
    QTest::newRow("slanted Tm") << stretched << 1 << "Slanted letters"
                                << "Slanted" << 3 << 6.0;
    QTest::newRow("squeezed CTM") << stretched << 1 << "Squeezed letters"
                                  << "Squeezed" << 3 << 4.5;
}

void TstEditLocality::typoChangesOnlyItsLine()
{
    QFETCH(QString, file);
    QFETCH(int, pageNumber);
    QFETCH(QString, paragraph);
    QFETCH(QString, word);
    QFETCH(int, offset);
    QFETCH(double, grows);
    if (!QFile::exists(file))
        QSKIP("the manual is not installed");
    const QString one = pageOf(file, pageNumber, QStringLiteral("page"));
    QVERIFY(!one.isEmpty());
    const QStringList before = bboxLines(one);
    const QStringList wordsBefore = words(one);
    const QList<QPair<QString, QString>> lettersBefore = letterQuads(one);
    QVERIFY(open(one));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = nullptr;
    int at = -1;
    if (paragraph.isEmpty()) {
        // The longest paragraph, its first word of five letters or more on the first line.
        for (const auto& c : page()->cellItems())
            if (c && c->paragraph() && (!b || c->paragraph()->charCount() > b->paragraph()->charCount()))
                b = c.data();
        QVERIFY(b);
        const QString text = text16(b->paragraph()->text(-1, -1));
        const auto m =
            QRegularExpression(QStringLiteral("\\b[a-z]{5,}\\b")).match(text.left(b->paragraph()->lineEndAt(0)));
        QVERIFY(m.hasMatch());
        word = m.captured(0);
        at = int(m.capturedStart(0));
    } else {
        b = blockWith(paragraph);
        QVERIFY(b);
        at = int(text16(b->paragraph()->text(-1, -1)).indexOf(word));
    }
    QVERIFY(at >= 0);
    clickAt(b, at + offset);
    type(QStringLiteral("x"));
    QString edited = word;
    edited.insert(offset, QLatin1Char('x'));
    QTRY_VERIFY(text16(b->paragraph()->text(-1, -1)).contains(edited));
    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));

    // Words: the edited one changed, none lost or merged.
    QStringList wordsAfter = words(savedPath());
    QStringList expected = wordsBefore;
    const int w = int(expected.indexOf(word));
    QVERIFY(w >= 0);
    expected[w] = edited;
    QVERIFY2(wordsAfter == expected,
             qPrintable(missing(expected, wordsAfter).join(' ') + " / " + missing(wordsAfter, expected).join(' ')));
    // Lines: one of the original's is gone (the edited one), one is new.
    const QStringList after = bboxLines(savedPath());
    const QStringList gone = missing(before, after);
    const QStringList added = missing(after, before);
    QVERIFY2(gone.size() == 1 && added.size() == 1, qPrintable(gone.join('\n') + "\n--\n" + added.join('\n')));
    QVERIFY2(gone.first().contains(word) && added.first().contains(edited), qPrintable(added.first()));
    // The line keeps its start and its width (it grows by the typed letter at most), and the typed
    // letter is as wide as the letters around it: "word@x0,y0,x1" in tenths of a point.
    const auto box = [](const QString& w) { return w.section('@', -1).split(','); };
    const QStringList wasWords = gone.first().split(' '), nowWords = added.first().split(' ');
    QVERIFY2(std::abs(box(wasWords.first())[0].toDouble() - box(nowWords.first())[0].toDouble()) <= 5,
             qPrintable(added.first()));
    QVERIFY2(box(nowWords.last())[2].toDouble() >= box(wasWords.last())[2].toDouble() - 5, qPrintable(added.first()));
    // The edited word's first letter keeps its shape: width, height and slant (a justified line
    // may move it along).
    const QList<double> wasQuad = firstLetterQuad(lettersBefore, word);
    const QList<double> nowQuad = firstLetterQuad(letterQuads(savedPath()), edited);
    QVERIFY(wasQuad.size() == 8 && nowQuad.size() == 8);
    for (int k = 2; k < 8; ++k)
        QVERIFY2(std::abs((wasQuad[k] - wasQuad[k % 2]) - (nowQuad[k] - nowQuad[k % 2])) < 0.05,
                 qPrintable(QStringLiteral("corner %1: %2 -> %3").arg(k / 2).arg(wasQuad[k]).arg(nowQuad[k])));
    if (grows > 0) {
        const auto width = [&](const QStringList& ws, const QString& w) {
            for (const QString& x : ws)
                if (x.section('@', 0, -2) == w)
                    return box(x)[2].toDouble() - box(x)[0].toDouble();
            return -1e9;
        };
        const double grew = (width(nowWords, edited) - width(wasWords, word)) / 10;
        QVERIFY2(std::abs(grew - grows) <= 0.5, qPrintable(QString::number(grew) + ' ' + added.first()));
    }
    // The page's fonts stay embedded (a standard font the original leaves out may stay out).
    const QString fontsBefore = QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {one}));
    const QStringList fonts = QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {savedPath()})).split('\n');
    for (const QString& line : fonts.mid(2)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        if (fields.size() >= 5 && !fontsBefore.contains(fields.first() + QLatin1Char(' ')))
            QVERIFY2(fields.at(fields.size() - 5) == QLatin1String("yes"), qPrintable(line));
    }
}

void TstEditLocality::insertedWordOverlapsNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pageNumber");
    QTest::addColumn<QString>("paragraph"); // words of the paragraph's first line
    QTest::addColumn<QString>("word");      // the word typed before
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("grows");        // the paragraph needs a line more
    QTest::addColumn<QString>("stays");     // a line beside the column that keeps its place
    QTest::addColumn<QString>("number");    // a contents entry's page number: keeps its right edge
    QTest::addColumn<QStringList>("rows");  // "label|its description's first line" of later rows
    // A justified line that ends in a number ("one of the 14") goes on into the next line: the
    // paragraph re-wraps as one instead of pushing "14" onto the line below it.
    QTest::newRow("refman number at a line's end") << kRefman << 901 << "logical. Should small circles"
                                                   << "small"
                                                   << "qzxwvk " << false << QString() << QString() << QStringList();
    // A description whose first line TeX stretched across a wide gap: one paragraph that grows by
    // a line and pushes the descriptions below it down; the later rows' labels go down with them,
    // the grown row's own label stays. (The stretched spaces give back room first.)
    QTest::newRow("refman stretched table cell")
        << kRefman << 2101 << "(deprecated, use bibtex"
        << "bibtex"
        << "qzxwvk qzxwvk qzxwvk " << true << "citation.bibtex.max" << QString()
        << QStringList{QStringLiteral("bibtex|logical indicating if bibtex code"),
                       QStringLiteral("macros|a character string or an object"),
                       QStringLiteral("drop|logical used as x")};
    // A contents entry gives up leader dots so that its page number keeps its place; when its
    // title no longer fits, the title wraps under itself and the number stays at the right.
    QTest::newRow("R-intro contents entry") << kRIntro << 3 << "The R environment"
                                            << "environment"
                                            << "qzxwvk " << false << QString() << "2" << QStringList();
    QTest::newRow("R-intro contents title wraps") << kRIntro << 3 << "Index vectors; selecting"
                                                  << "Index"
                                                  << "qzxwvk " << true << QString() << "12" << QStringList();
    // A one-line cell of a LibreOffice table wraps at its column and pushes the cell below it
    // down; the next row's other cells go down with it, the grown row's stay. (Clicked off the block's middle, where
    // its resize handle is.)
    const QString table = qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit/table.pdf");
    QTest::newRow("LibreOffice table cell") << table << 1 << "Waited for the tide"
                                            << "tide"
                                            << "qzxwvk qzxwvk qzxwvk qzxwvk " << true << "Anna Sofie" << QString()
                                            << QStringList{QStringLiteral("Hoffnung|Repairs to the rudder"),
                                                           QStringLiteral("Dry dock|Repairs to the rudder")};
    // A bordered table whose next row has a label of three lines beside a one-line description:
    // the row goes down as one, and the row under the tall label follows it.
    const QString rows = qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit/rows.pdf");
    QTest::newRow("LibreOffice tall label")
        << rows << 1 << "Waited for the tide"
        << "tide" << QStringLiteral("qzxwvk ").repeated(9) << true << "Pier two" << QString()
        << QStringList{QStringLiteral("North quay by the old|Unloaded timber"),
                       QStringLiteral("Dry dock|Repairs to the rudder")};
}

void TstEditLocality::insertedWordOverlapsNothing()
{
    QFETCH(QString, file);
    QFETCH(int, pageNumber);
    QFETCH(QString, paragraph);
    QFETCH(QString, word);
    QFETCH(QString, typed);
    QFETCH(bool, grows);
    QFETCH(QString, stays);
    QFETCH(QString, number);
    QFETCH(QStringList, rows);
    if (!QFile::exists(file))
        QSKIP("the manual is not installed");
    const QString one = pageOf(file, pageNumber, QStringLiteral("grow"));
    QVERIFY(!one.isEmpty());
    const QList<TextBox> boxesBefore = lineBoxes(one);
    const QList<TextBox> wordsBoxesBefore = wordBoxes(one);
    const QStringList overlapsBefore = overlaps(boxesBefore);
    const QStringList wordsBefore = joinedWords(words(one));
    QVERIFY(open(one));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(paragraph);
    QVERIFY(b);
    // Zoomed out until the block is in sight, as a user would on a page wider than the view.
    const auto visible = [&] {
        const QRectF shown = m_tab->view()->mapToScene(m_tab->view()->viewport()->rect()).boundingRect();
        return shown.contains(b->sceneBoundingRect());
    };
    for (double zoom = 0.9; !visible() && zoom > 0.4; zoom -= 0.1) {
        m_tab->view()->motion()->setScale(zoom, false);
        emit m_tab->hub()->sigChangeFitViewType(4);
        QTRY_COMPARE(m_tab->view()->scale(), zoom);
        QTRY_VERIFY((b = blockWith(paragraph)) != nullptr);
    }
    const int at = int(text16(b->paragraph()->text(-1, -1)).indexOf(word));
    QVERIFY(at >= 0);
    const int linesBefore = lineCount(b->paragraph());
    QMap<EditCellItem*, double> tops;
    for (const auto& other : page()->cellItems())
        tops[other.data()] = other->sceneBoundingRect().top();
    clickAt(b, at);
    type(typed);
    QTRY_VERIFY(text16(b->paragraph()->text(-1, -1)).contains(typed + word));
    // The blocks pushed down show their frames where their text went.
    if (grows) {
        const auto framesFollowed = [&] {
            for (auto it = tops.cbegin(); it != tops.cend(); ++it)
                if (it.key() != b && it.key()->sceneBoundingRect().top() > it.value() + 1)
                    return true;
            return false;
        };
        QTRY_VERIFY(framesFollowed());
    }
    // The paragraph took the words in: it kept its lines rather than growing one into the next,
    // or it grew and made room below.
    if (grows)
        QCOMPARE_GT(lineCount(b->paragraph()), linesBefore);
    else
        QCOMPARE(lineCount(b->paragraph()), linesBefore);
    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));

    // Every word is still there, in its order, with the new ones before `word`.
    QStringList expected = wordsBefore;
    const qsizetype w = expected.indexOf(word);
    QVERIFY(w >= 0);
    const QStringList added = typed.split(' ', Qt::SkipEmptyParts);
    for (qsizetype k = 0; k < added.size(); ++k)
        expected.insert(w + k, added[k]);
    const QList<TextBox> boxesAfter = lineBoxes(savedPath());
    const QStringList wordsAfter = joinedWords(words(savedPath()));
    // Lines pushed down beside a column that stays may read in another order.
    QVERIFY2(missing(expected, wordsAfter).isEmpty() && missing(wordsAfter, expected).isEmpty(),
             qPrintable(missing(expected, wordsAfter).join(' ') + " / " + missing(wordsAfter, expected).join(' ')));
    QVERIFY(wordsAfter.join(' ').contains(typed + word));
    if (!grows)
        QCOMPARE(wordsAfter, expected);
    // No line is drawn over another that was clear of it.
    const QStringList drawnOver = missing(overlaps(boxesAfter), overlapsBefore);
    QVERIFY2(drawnOver.isEmpty(), qPrintable(drawnOver.join('\n')));
    if (!number.isEmpty()) {
        // The entry's number: on the edited line before; after, a word of that text with the same
        // right edge, on that line or (the title wrapped) below it.
        const TextBox* at = nullptr;
        for (const TextBox& t : wordsBoxesBefore)
            if (t.text == word && !at)
                at = &t;
        QVERIFY(at);
        const TextBox* was = nullptr;
        for (const TextBox& t : wordsBoxesBefore)
            if (t.text == number && std::fabs(t.y0 - at->y0) < 2 && !was)
                was = &t;
        QVERIFY(was);
        bool kept = false;
        for (const TextBox& t : wordBoxes(savedPath()))
            kept = kept || (t.text == number && std::fabs(t.x1 - was->x1) < 0.05 &&
                            (grows ? t.y0 > was->y0 + 2 && t.y0 < was->y0 + 20 : std::fabs(t.y0 - was->y0) < 0.05));
        QVERIFY2(kept, "the page number moved");
    }
    // Each later row's label stays level with its description's first line.
    for (const QString& row : rows) {
        const QStringList pair = row.split('|');
        auto offset = [&](const QList<TextBox>& boxes) {
            const TextBox* label = nullptr;
            const TextBox* line = nullptr;
            for (const TextBox& t : boxes) {
                if (t.text == pair[0] && !label)
                    label = &t;
                if (t.text.startsWith(pair[1]) && !line)
                    line = &t;
            }
            return label && line ? QString::number(line->y1 - label->y1, 'f', 2) : QString();
        };
        QVERIFY2(!offset(boxesBefore).isEmpty(), qPrintable(row));
        QVERIFY2(offset(boxesAfter) == offset(boxesBefore),
                 qPrintable(row + ": " + offset(boxesAfter) + " vs " + offset(boxesBefore)));
    }
    if (stays.isEmpty())
        return;
    auto boxOf = [&](const QList<TextBox>& boxes) {
        for (const TextBox& t : boxes)
            if (t.text == stays)
                return QStringLiteral("%1 %2 %3 %4").arg(t.x0).arg(t.y0).arg(t.x1).arg(t.y1);
        return QString();
    };
    QVERIFY(!boxOf(boxesBefore).isEmpty());
    QCOMPARE(boxOf(boxesAfter), boxOf(boxesBefore));
}

void TstEditLocality::tableRulesFollowTheirRows()
{
    // A cell of a bordered LibreOffice table wraps: the rules under it go down with the rows
    // beneath, the column lines reach the table's new bottom, and no rule crosses a line of text.
    const QString file = qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit/rows.pdf");
    const QString one = m_dir.filePath(QStringLiteral("rules.pdf"));
    QFile::remove(one);
    QVERIFY(QFile::copy(file, one));
    QFile(one).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QList<QLineF> before = strokes(one);
    QCOMPARE(before.size(), 8); // five row lines, three column lines
    QVERIFY(open(one));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(QStringLiteral("Waited for the tide"));
    QVERIFY(b);
    const int at = int(text16(b->paragraph()->text(-1, -1)).indexOf(QStringLiteral("tide")));
    clickAt(b, at);
    const QString typed = QStringLiteral("qzxwvk ").repeated(9);
    type(typed);
    QTRY_VERIFY(text16(b->paragraph()->text(-1, -1)).contains(typed + QStringLiteral("tide")));
    const int grownLines = lineCount(b->paragraph());
    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    QCOMPARE(grownLines, 2);

    const QList<QLineF> after = strokes(savedPath());
    QCOMPARE(after.size(), before.size());
    const QList<TextBox> lines = lineBoxes(savedPath());
    double lowestRow = 0;
    for (const QLineF& r : after) {
        if (std::fabs(r.dy()) > 0.5)
            continue;
        lowestRow = std::max(lowestRow, r.y1());
        for (const TextBox& t : lines)
            QVERIFY2(!(r.y1() > t.y0 + 1 && r.y1() < t.y1 - 1 && std::min(r.x1(), r.x2()) < t.x1 &&
                       std::max(r.x1(), r.x2()) > t.x0),
                     qPrintable(QStringLiteral("a rule at %1 crosses \"%2\"").arg(r.y1()).arg(t.text)));
    }
    // The rows' lines under the grown cell: one between its last line and the next row.
    const auto lineWith = [&](const QString& text) {
        for (const TextBox& t : lines)
            if (t.text.contains(text))
                return t;
        return TextBox{};
    };
    const TextBox grownEnd = lineWith(QStringLiteral("tide"));
    const TextBox next = lineWith(QStringLiteral("Unloaded timber"));
    QVERIFY(!grownEnd.text.isEmpty() && !next.text.isEmpty());
    QCOMPARE_GT(next.y0, grownEnd.y1);
    bool between = false;
    for (const QLineF& r : after)
        between = between || (std::fabs(r.dy()) <= 0.5 && r.y1() >= grownEnd.y1 && r.y1() <= next.y0);
    QVERIFY2(between, "no rule between the grown row and the next");
    // The column lines start where they did and reach the lowest row line.
    for (int k = 0; k < before.size(); ++k) {
        if (std::fabs(before[k].dx()) > 0.5)
            continue;
        QCOMPARE_LT(std::fabs(std::min(after[k].y1(), after[k].y2()) - std::min(before[k].y1(), before[k].y2())), 0.05);
        QCOMPARE_LT(std::fabs(std::max(after[k].y1(), after[k].y2()) - (lowestRow + 0.25)), 0.3);
    }
    // The header's lines, above the edit, stay.
    QCOMPARE(after[0], before[0]);
    QCOMPARE(after[1], before[1]);
}

void TstEditLocality::layoutCasesMoveOnlyWhatTheyMust_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pageNumber");
    QTest::addColumn<QString>("paragraph"); // words of the edited paragraph
    QTest::addColumn<QString>("word");      // the caret goes before it
    QTest::addColumn<QString>("typed");     // "\b" Backspace
    QTest::addColumn<QString>("check");     // what else the case must keep, see below
    const QString data = qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit");
    // A code line that grows wraps before the comment column beside it, and each comment below goes
    // down with its code line.
    QTest::newRow("cplusplus code line beside its comments")
        << kCplusplus << 51 << "for (int counter = 1;"
        << "counter" << QStringLiteral("qzxwvk qzxwvk qzxwvk ") << "level:local|!=";
    // A one-line list item that comes close to its column's edge wraps there, under its text after
    // the bullet, never past the page.
    QTest::newRow("cplusplus list item at the column's edge")
        << kCplusplus << 60 << "Pointers are variables by themselves"
        << "Pointers" << QStringLiteral("qzxwvk ").repeated(3) << "right:551.5";
    // A list item grows by a line: the next item goes down, and its bullet, set lower than the
    // item's text in a font of its own, goes down with it.
    QTest::newRow("cplusplus bullet beside a pushed item")
        << kCplusplus << 406 << "erase(pos) erases the element pointed to by"
        << "erases" << QStringLiteral("qzxwvk ") << "band:*|erase(first,";
    // One-line list items with gaps between them: the items below and the paragraph after them all
    // go down by the same amount.
    QTest::newRow("cplusplus list item") << kCplusplus << 51 << "cout, analogous to stdout,"
                                         << "analogous" << QStringLiteral("qzxwvk ").repeated(12) << "even";
    // A justified line that gains a space: every space of it takes the same stretch.
    QTest::newRow("R-intro justified line gains a space") << kRIntro << 21 << "This automatic adjustment"
                                                          << "adjustment" << QStringLiteral("qz ") << "spaces";
    // A real hyphen at a line's end ("command-line", which the page also writes whole) is kept when
    // the line re-flows and the compound comes together.
    QTest::newRow("R-intro real hyphen") << kRIntro << 98 << "Users of R on Windows"
                                         << "macOS" << QStringLiteral("qzxwvk ") << "word:command-line";
    // A letter replaced by one as wide in a contents entry ("environment" to "enxironment"): its
    // leaders and its page number stay where they are.
    QTest::newRow("R-intro contents entry same length") << kRIntro << 3 << "The R environment"
                                                        << "ironment" << QStringLiteral("\bx") << "exact:2";
    // A header's title edited: the page number drawn by the same operator keeps its place exactly
    // (a blank as wide as the title's glyphs, not rounded: 4e-6 pt off before).
    QTest::newRow("R-intro header") << kRIntro << 30 << "Chapter 5: Arrays and matrices"
                                    << "atrices" << QStringLiteral("\bX") << "exact:24";
    // The rest of a sentence after a link set apart on the paragraph's last line: the re-flowed
    // line keeps clear of it and it goes down with the paragraph's end.
    QTest::newRow("R-exts sentence after a link")
        << QStringLiteral("/usr/share/R/doc/manual/R-exts.pdf") << 81 << "Some (but not all) extensions"
        << "extensions" << QStringLiteral("qzxwvk ") << QString();
    // The paragraph above a music example grows: the code before the example goes down into the
    // space above it, and the example's labels stay on its staff (its notes and lines do not move),
    // as does the text below it.
    QTest::newRow("LilyPond music example's labels")
        << QStringLiteral("/usr/share/doc/lilypond/html/Documentation/learning.pdf") << 121
        << "In the following example all the markup"
        << "following" << QStringLiteral("qzxwvk ") << "stays:Text1|Text2|Text3|Text4|Staves";
    // A bordered LibreOffice table: a cell grows, and its row's other cells stay put.
    QTest::newRow("LibreOffice table row") << data + QStringLiteral("/rows.pdf") << 1 << "Waited for the tide"
                                           << "tide" << QStringLiteral("qzxwvk ").repeated(9) << QString();
    // Edits the page absorbs: nothing but the edited paragraph moves. A wider letter in a justified
    // line: its spaces give way ("yields" to "yieeds" kept "obtained" on its line).
    QTest::newRow("refman wider letter absorbed")
        << kRefman << 800 << "Results from an experiment to compare yields"
        << "ds (as" << QStringLiteral("\be") << "still";
    // A paragraph that gains a line takes the white before the next heading.
    QTest::newRow("R-intro grown line takes the white above a heading")
        << kRIntro << 10 << "Readers wishing to get a feel"
        << "wishing" << QStringLiteral("qzxwvk ") << "still";
    // A justified paragraph whose last line is full is set again with its spaces a little tighter
    // (within a third of a space) and keeps its five lines; so does a paragraph of one line.
    QTest::newRow("R-intro full last line set tighter")
        << kRIntro << 21 << "The function attributes(object) returns"
        << "function attributes" << QStringLiteral("qzxwvk ") << "still";
    QTest::newRow("R-lang one-line paragraph set tighter")
        << QStringLiteral("/usr/share/R/doc/manual/R-lang.pdf") << 11 << "The parent.env function may be used"
        << "function may" << QStringLiteral("qzxwvk ") << "still";
    // A description list's term wraps inside its row, beside its four-line description: the next
    // term stays where it is.
    QTest::newRow("R-intro description term") << kRIntro << 75 << "plot(x)"
                                              << "plot(x)" << QStringLiteral("qzxwvk ") << "still";
    // Display lines of a syntax rule are paragraphs of their own: the first grows along its line
    // and the second keeps its words where they are.
    QTest::newRow("display lines stay apart") << m_dir.filePath(QStringLiteral("display.pdf")) << 1
                                              << "call <- name" << "name" << QStringLiteral("qzxwvk ")
                                              << "stays:arg,|more";
    // A right-aligned LibreOffice paragraph: its short last line is part of it and takes what the
    // first line no longer holds, growing to the left.
    QTest::newRow("LibreOffice right-aligned paragraph") << data + QStringLiteral("/aligned.pdf") << 1
                                                         << "The harbour office, north quay"
                                                         << "harbour" << QStringLiteral("qzxwvk ") << "still";
    // A centred caption stays centred in its column as it grows, on both sides.
    QTest::newRow("LibreOffice centred caption") << data + QStringLiteral("/report.pdf") << 1
                                                 << "Figure 1: calls by quay" << "calls"
                                                 << QStringLiteral("qzxwvk ") << "centred:Figure";
    // An index entry with a list of pages gives up leader dots; its pages stay where they are.
    QTest::newRow("R-intro index entry with two pages") << kRIntro << 108 << "anova"
                                                        << "anova" << QStringLiteral("qzxwvk ") << "stays:58,|60";
    // A margin note beside a full line, drawn right after it: it is a paragraph of its own, the
    // line's paragraph goes on past it, and the grown line's word goes on into its next lines.
    QTest::newRow("texlive margin note beside a full line")
        << QStringLiteral("/usr/share/texlive/texmf-dist/doc/latex/base/fntguide.pdf") << 16 << "Note that, whereas a"
        << "whereas" << QStringLiteral("qzxwvk ") << "still";
    // An ellipsis and a full stop ("description of ....") end a line of running text, not a
    // contents entry's leaders: the paragraph goes on past that line, and a word inserted in its
    // first line flows on into its short last line.
    QTest::newRow("R-lang ellipsis at a line's end")
        << QStringLiteral("/usr/share/R/doc/manual/R-lang.pdf") << 11 << "Note that the implementation of"
        << "implementation" << QStringLiteral("qzxwvk ") << "still";
    // Margin notes ("New") beside three lines or more end at an edge of their own: the column's
    // edge is the one further in, and each note is split off the full line it follows.
    QTest::newRow("texlive margin notes sharing an edge")
        << QStringLiteral("/usr/share/texlive/texmf-dist/doc/latex/base/fntguide.pdf") << 26 << "To allow this"
        << "allow" << QStringLiteral("qzxwvk ") << "still";
    // A ragged paragraph of several lines broke them where the next word no longer fitted its
    // column, not at its widest line: a changed line runs on to the column's edge (a LibreOffice
    // table's last column, a Texinfo definition's arguments under its name).
    QTest::newRow("LibreOffice ragged table cell") << data + QStringLiteral("/table.pdf") << 1
                                                   << "Unloaded timber from the Baltic" << "timber"
                                                   << QStringLiteral("qzxwvk ") << "still";
    QTest::newRow("libtasn1 definition's arguments")
        << QStringLiteral("/usr/share/doc/libtasn1-doc/libtasn1.pdf") << 17 << "int asn1_read_value_type"
        << "node" << QStringLiteral("qzxwvk ") << "still";
    // A macro's name in the left margin beside a paragraph's first line is a note of its own: the
    // line lines up with the paragraph's next one, and its last word goes on into it.
    QTest::newRow("texlive margin note before a first line")
        << QStringLiteral("/usr/share/texlive/texmf-dist/doc/latex/tools/array.pdf") << 13
        << "The macro \\prepnext@tok is in charge" << "macro" << QStringLiteral("qzxwvk ") << "still";
    // Code lines that happen to end together make no column: a heading over a code example and a
    // code line grow on to the text's column, far to the right.
    QTest::newRow("LilyPond heading over a code example")
        << QStringLiteral("/usr/share/doc/lilypond/html/Documentation/learning.pdf") << 201 << "A.8.1 Jazz combo"
        << "Jazz" << QStringLiteral("qzxwvk ") << "still";
    QTest::newRow("libtasn1 code line") << QStringLiteral("/usr/share/doc/libtasn1-doc/libtasn1.pdf") << 9
                                        << QStringLiteral("\u2019\u2019 dNSName") << "dNSName"
                                        << QStringLiteral("qzxwvk ") << "still";
    // A change-log line, a one-line paragraph of its own, grows along its line.
    QTest::newRow("LibreOffice change-log line") << data + QStringLiteral("/aligned.pdf") << 1
                                                 << "2026-11-23 dredging" << "dredging"
                                                 << QStringLiteral("qzxwvk ") << "still";
}

// The saved page against the original, word by word (pdftotext's boxes to a millionth of a
// point): the edited paragraph may change; words it pushed keep their place across and go down
// by one amount per line; every other word keeps its box exactly. No word is lost or merged, no
// line drawn over another, nothing leaves the page.
void TstEditLocality::layoutCasesMoveOnlyWhatTheyMust()
{
    QFETCH(QString, file);
    QFETCH(int, pageNumber);
    QFETCH(QString, paragraph);
    QFETCH(QString, word);
    QFETCH(QString, typed);
    QFETCH(QString, check);
    if (!QFile::exists(file))
        QSKIP("the manual is not installed");
    const QString one = pageOf(file, pageNumber, QStringLiteral("case"));
    QVERIFY(!one.isEmpty());
    const QList<TextBox> before = wordBoxes(one);
    const double topBefore = pageTop(one);
    const QList<TextBox> linesBefore = lineBoxes(one);
    const QStringList overlapsBefore = overlaps(linesBefore);
    const QStringList wordsBefore = joinedWords(words(one));
    QVERIFY(open(one));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(paragraph);
    QVERIFY(b);
    const QRectF was = frameOnSheet(b);
    const auto sheet = b->pdfPage()->mediaBox();
    const QRectF pageRect(0, 0, sheet[2] - sheet[0], sheet[3] - sheet[1]);
    const int at = int(text16(b->paragraph()->text(-1, -1)).indexOf(word));
    QVERIFY(at >= 0);
    const QString textBefore = text16(b->paragraph()->text(-1, -1));
    clickAt(b, at);
    type(typed);
    QTRY_VERIFY2(text16(b->paragraph()->text(-1, -1)) != textBefore, qPrintable(text16(b->paragraph()->text(-1, -1))));
    const QRectF now = frameOnSheet(b);
    if (check == QLatin1String("still")) {
        // Undone key by key, the paragraph gives its frame back exactly; typed again, it reads as
        // it did.
        const QString textAfter = text16(b->paragraph()->text(-1, -1));
        for (qsizetype k = 0; k < typed.size(); ++k)
            undo();
        QTRY_COMPARE(text16(b->paragraph()->text(-1, -1)), textBefore);
        QCOMPARE(frameOnSheet(b), was);
        type(typed);
        QTRY_COMPARE(text16(b->paragraph()->text(-1, -1)), textAfter);
    }
    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));

    // The save writes the page's box again, in the engine's float precision: pdftotext measures
    // from its top, which may move by a ten-thousandth.
    QList<TextBox> after = wordBoxes(savedPath());
    const double drift = pageTop(savedPath()) - topBefore;
    for (TextBox& t : after) {
        t.y0 -= drift;
        t.y1 -= drift;
    }
    // The edited paragraph's place, before and after, a little wider for the boxes' rounding.
    // Where the page had room the paragraph keeps its place: a word of the line under it that its
    // grown frame now covers went down all the same.
    const QRectF edited = (check == QLatin1String("still") ? was : was.united(now)).adjusted(-1, -1, 1, 1);
    const auto inEdited = [&](const TextBox& t) {
        return edited.intersects(QRectF(t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0));
    };
    QList<bool> used(after.size(), false);
    QMap<double, double> pushes; // a pushed line's old top: how far it went down
    QStringList moved;
    for (const TextBox& t : before) {
        qsizetype same = -1;
        // pdftotext's millionths: a glyph moved by a few millionths of a point shows.
        const auto exactly = [](double a, double c) { return std::fabs(a - c) < 1.5e-6; };
        for (qsizetype k = 0; k < after.size() && same < 0; ++k)
            if (!used[k] && after[k].text == t.text && exactly(after[k].x0, t.x0) && exactly(after[k].y0, t.y0) &&
                exactly(after[k].x1, t.x1) && exactly(after[k].y1, t.y1))
                same = k;
        if (same >= 0) {
            used[same] = true;
            continue;
        }
        if (inEdited(t))
            continue;
        // Pushed: the same word as far across, lower down. Written again, it may round off by a
        // hundredth.
        qsizetype down = -1;
        for (qsizetype k = 0; k < after.size() && down < 0; ++k)
            if (!used[k] && after[k].text == t.text && std::fabs(after[k].x0 - t.x0) < 0.01 &&
                std::fabs(after[k].x1 - t.x1) < 0.01 && after[k].y0 > t.y0 + 0.5 &&
                std::fabs((after[k].y0 - t.y0) - (after[k].y1 - t.y1)) < 0.01)
                down = k;
        if (down >= 0 && check == QLatin1String("still"))
            QFAIL(qPrintable(QStringLiteral("\"%1\" was pushed down, the page had room").arg(t.text)));
        if (down < 0) {
            QString near;
            for (const TextBox& u : after)
                if (u.text == t.text)
                    near += QStringLiteral(" %1,%2").arg(u.x0, 0, 'f', 6).arg(u.y0, 0, 'f', 6);
            QFAIL(qPrintable(QStringLiteral("\"%1\" at %2,%3 moved (now%4; page drift %5)")
                                 .arg(t.text)
                                 .arg(t.x0, 0, 'f', 6)
                                 .arg(t.y0, 0, 'f', 6)
                                 .arg(near)
                                 .arg(drift, 0, 'g', 6)));
        }
        QVERIFY2(t.y0 > was.top(), qPrintable(QStringLiteral("\"%1\" above the edit went down").arg(t.text)));
        used[down] = true;
        pushes[std::round(t.y0 * 10) / 10] = after[down].y0 - t.y0;
        moved << t.text;
    }
    // Every word, the typed ones added, and none merged.
    QStringList expected = wordsBefore;
    const QStringList wordsAfter = joinedWords(words(savedPath()));
    const QString typedWords = QString(typed).remove(QLatin1Char('\b'));
    for (const QString& w : typedWords.split(' ', Qt::SkipEmptyParts))
        expected << w;
    if (typed.contains(QLatin1Char('\b'))) {
        // A letter replaced: the edited word differs, the count stays.
        QCOMPARE(wordsAfter.size(), wordsBefore.size());
    } else {
        // pdftotext joins a word hyphenated at a line's end: hyphens aside.
        const auto bare = [](QStringList list) {
            for (QString& w : list)
                w.remove(QLatin1Char('-'));
            return list;
        };
        QVERIFY2(missing(bare(expected), bare(wordsAfter)).isEmpty() &&
                     missing(bare(wordsAfter), bare(expected)).isEmpty(),
                 qPrintable(missing(expected, wordsAfter).join(' ') + " / " + missing(wordsAfter, expected).join(' ')));
    }
    const QStringList drawnOver = missing(overlaps(lineBoxes(savedPath())), overlapsBefore);
    QVERIFY2(drawnOver.isEmpty(), qPrintable(drawnOver.join('\n')));
    for (const TextBox& t : after)
        QVERIFY2(pageRect.contains(QRectF(t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0)),
                 qPrintable(QStringLiteral("%1 ends at %2, %3").arg(t.text).arg(t.x1).arg(t.y1)));

    const QString what = check.section(':', 0, 0);
    const QString arg = check.section(':', 1);
    if (what == QLatin1String("level")) {
        // Two words of one band (a comment and its code line) stay level.
        const QStringList pair = arg.split('|');
        auto offset = [&](const QList<TextBox>& boxes) {
            const TextBox *a = nullptr, *c = nullptr;
            for (const TextBox& t : boxes) {
                if (!a && t.text == pair[0])
                    a = &t;
                if (!c && t.text == pair[1])
                    c = &t;
            }
            return a && c ? QString::number(a->y1 - c->y1, 'f', 2) : QStringLiteral("missing");
        };
        QCOMPARE(offset(after), offset(before));
    } else if (what == QLatin1String("even")) {
        // Everything pushed went down by one amount.
        QVERIFY2(pushes.size() >= 2, qPrintable(moved.join(' ')));
        for (double d : pushes)
            QVERIFY2(std::fabs(d - pushes.first()) < 0.02,
                     qPrintable(QString::number(d) + " vs " + QString::number(pushes.first())));
    } else if (what == QLatin1String("spaces")) {
        // The edited line's gaps between words are all alike.
        const TextBox* typedBox = nullptr;
        for (const TextBox& t : after)
            if (!typedBox && t.text == typedWords.trimmed())
                typedBox = &t;
        QVERIFY(typedBox);
        QList<TextBox> line;
        for (const TextBox& t : after)
            if (std::fabs(t.y1 - typedBox->y1) < 0.5 && t.x0 >= edited.left() && t.x1 <= edited.right())
                line << t;
        std::sort(line.begin(), line.end(), [](const TextBox& a, const TextBox& c) { return a.x0 < c.x0; });
        QVERIFY(line.size() >= 4);
        QList<double> gaps;
        for (qsizetype k = 1; k < line.size(); ++k)
            gaps << line[k].x0 - line[k - 1].x1;
        for (double g : gaps)
            QVERIFY2(std::fabs(g - gaps.first()) < 0.05, qPrintable(QStringLiteral("gaps %1").arg([&] {
                         QStringList o;
                         for (double x : gaps)
                             o << QString::number(x, 'f', 2);
                         return o.join(' ');
                     }())));
    } else if (what == QLatin1String("right")) {
        // Nothing goes past the column's edge.
        for (const TextBox& t : after)
            QVERIFY2(t.x1 <= arg.toDouble(), qPrintable(QStringLiteral("%1 ends at %2").arg(t.text).arg(t.x1)));
    } else if (what == QLatin1String("word")) {
        QVERIFY2(words(savedPath()).contains(arg), qPrintable(words(savedPath()).join(' ')));
    } else if (what == QLatin1String("band")) {
        // The first word's nearest copy to the second word (a bullet beside its item's text) keeps
        // its place beside it.
        const QStringList pair = arg.split('|');
        auto offset = [&](const QList<TextBox>& boxes) {
            const TextBox* c = nullptr;
            for (const TextBox& t : boxes)
                if (!c && t.text == pair[1])
                    c = &t;
            const TextBox* a = nullptr;
            for (const TextBox& t : boxes)
                if (c && t.text == pair[0] && (!a || std::fabs(t.y1 - c->y1) < std::fabs(a->y1 - c->y1)))
                    a = &t;
            return a ? QStringLiteral("%1 %2").arg(a->y1 - c->y1, 0, 'f', 2).arg(a->x0 - c->x0, 0, 'f', 2)
                     : QStringLiteral("missing");
        };
        QCOMPARE(offset(after), offset(before));
    } else if (what == QLatin1String("stays")) {
        // Those words keep their boxes exactly.
        for (const QString& w : arg.split('|')) {
            bool found = false;
            for (const TextBox& t : before)
                if (t.text == w)
                    for (const TextBox& u : after)
                        found = found || (u.text == w && std::fabs(u.x0 - t.x0) < 1.5e-6 &&
                                          std::fabs(u.y0 - t.y0) < 1.5e-6 && std::fabs(u.y1 - t.y1) < 1.5e-6);
            QVERIFY2(found, qPrintable(w + " moved"));
        }
    } else if (what == QLatin1String("centred")) {
        // The line that holds the word keeps its centre.
        auto centre = [&](const QList<TextBox>& lines) {
            for (const TextBox& t : lines)
                if (t.text.contains(arg))
                    return (t.x0 + t.x1) / 2;
            return -1.0;
        };
        const double wasCentre = centre(linesBefore), nowCentre = centre(lineBoxes(savedPath()));
        QVERIFY(wasCentre > 0);
        QVERIFY2(std::fabs(nowCentre - wasCentre) < 1.0,
                 qPrintable(QStringLiteral("centre %1 -> %2").arg(wasCentre).arg(nowCentre)));
    } else if (what == QLatin1String("exact")) {
        // That word (a page number) and the leader dots of the edited entry keep their boxes.
        bool found = false;
        for (const TextBox& t : before)
            if (t.text == arg)
                for (const TextBox& u : after)
                    found =
                        found || (u.text == arg && std::fabs(u.x0 - t.x0) < 1.5e-6 && std::fabs(u.y0 - t.y0) < 1.5e-6 &&
                                  std::fabs(u.x1 - t.x1) < 1.5e-6 && std::fabs(u.y1 - t.y1) < 1.5e-6);
        QVERIFY2(found, qPrintable(arg + " moved"));
        const auto dots = [&](const QList<TextBox>& boxes) {
            QStringList out;
            for (const TextBox& t : boxes)
                if (t.text == QLatin1String(".") && std::fabs(t.y1 - was.bottom()) < 3)
                    out << QStringLiteral("%1,%2").arg(t.x0, 0, 'f', 3).arg(t.y1, 0, 'f', 3);
            return out;
        };
        QCOMPARE(dots(after), dots(before));
    }
}

void TstEditLocality::unchangedLinesKeepTheirDrawing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pageNumber");
    QTest::addColumn<QString>("paragraph"); // words of the edited paragraph
    QTest::addColumn<QString>("word");      // the caret goes before it and a letter is typed over the one before
    QTest::addColumn<QString>("again");     // the same, after the saved file is opened again
    // The paragraph's next lines hold the XeTeX and XeLaTeX logos: their mirrored E drawn in text
    // objects of its own, their lowered E and raised A set by their own moves.
    QTest::newRow("texlive logos on unedited lines")
        << QStringLiteral("/usr/share/doc/texlive-doc/latex/metalogo/metalogo.pdf") << 1
        << "This package exposes the spacing"
        << "uitably"
        << "rotesque";
    // A margin note drawn between the paragraph's first and second lines: the second line's
    // letter is written where that line was, after the note, and the reader goes on past it.
    QTest::newRow("texlive line after a margin note")
        << QStringLiteral("/usr/share/texlive/texmf-dist/doc/latex/base/fntguide.pdf") << 16 << "Note that, whereas a"
        << "eclared"
        << "ormula";
    // Its first line changed: written where that line was, before the note.
    QTest::newRow("texlive line before a margin note")
        << QStringLiteral("/usr/share/texlive/texmf-dist/doc/latex/base/fntguide.pdf") << 16 << "Note that, whereas a"
        << "hereas"
        << "eclared";
    QTest::newRow("R-intro justified paragraph") << kRIntro << 21 << "This automatic adjustment"
                                                 << "utomatic"
                                                 << "unction";
    QTest::newRow("refman wider letter absorbed") << kRefman << 800 << "Results from an experiment to compare yields"
                                                  << "ds (as"
                                                  << "xperiment";
}

// A letter changed on one line of a paragraph and saved: every glyph drawn outside that line, the
// paragraph's other lines too, is drawn as before and in the same order (a reader that extracts
// text in drawing order reads it as before). The saved paragraph opens as one again, Ctrl+Z gives
// back its frame exactly after another edit, and that edit saved keeps the rest as drawn too.
void TstEditLocality::unchangedLinesKeepTheirDrawing()
{
    QFETCH(QString, file);
    QFETCH(int, pageNumber);
    QFETCH(QString, paragraph);
    QFETCH(QString, word);
    QFETCH(QString, again);
    if (!QFile::exists(file))
        QSKIP("the manual is not installed");
    const QString one = pageOf(file, pageNumber, QStringLiteral("drawing"));
    QVERIFY(!one.isEmpty());
    const QList<Drawn> before = drawnGlyphs(one);
    const QStringList wordsBefore = words(one);
    QVERIFY(!before.isEmpty());
    // A letter of the word typed over, as a user fixes a typo.
    const auto retype = [&](EditCellItem* b, const QString& w) {
        const QString text = text16(b->paragraph()->text(-1, -1));
        const int at = int(text.indexOf(w));
        if (at < 1)
            return QRectF();
        const QRectF band = lineOnSheet(b, at);
        clickAt(b, at);
        type(QStringLiteral("\bz"));
        return QTest::qWaitFor([&] { return text16(b->paragraph()->text(-1, -1)) != text; }) ? band : QRectF();
    };

    QVERIFY(open(one));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(paragraph);
    QVERIFY(b);
    const int lines = lineCount(b->paragraph());
    QVERIFY(lines >= 2);
    const QRectF band = retype(b, word);
    QVERIFY(!band.isEmpty());
    const QString edited = text16(b->paragraph()->text(-1, -1));
    QCOMPARE(lineCount(b->paragraph()), lines);
    QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    const QStringList kept = drawnOutside(before, band), now = drawnOutside(drawnGlyphs(savedPath()), band);
    for (qsizetype k = 0; k < std::min(kept.size(), now.size()); ++k)
        QVERIFY2(
            kept[k] == now[k],
            qPrintable(QStringLiteral("glyph %1 of %2: %3 drawn as %4").arg(k).arg(kept.size()).arg(kept[k], now[k])));
    QCOMPARE(now.size(), kept.size());
    QCOMPARE(words(savedPath()).size(), wordsBefore.size());

    // Opened again: one paragraph, as edited, which takes a second edit and gives it back.
    const QString saved = savedPath();
    const QString head = edited.section(' ', 0, 3);
    close();
    QVERIFY(open(saved));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    b = blockWith(head);
    QVERIFY(b);
    QCOMPARE(text16(b->paragraph()->text(-1, -1)), edited);
    QCOMPARE(lineCount(b->paragraph()), lines);
    const QRectF frame = frameOnSheet(b);
    const QList<Drawn> reopened = drawnGlyphs(saved);
    QVERIFY(!retype(b, again).isEmpty());
    // Ctrl+Z for each key gives back the frame exactly (a save starts a new undo history, so
    // before it).
    const int typed = b->paragraph()->charCount();
    undo();
    QTRY_COMPARE(b->paragraph()->charCount(), typed - 1);
    undo();
    QTRY_COMPARE(text16(b->paragraph()->text(-1, -1)), edited);
    const QRectF back = frameOnSheet(b);
    QVERIFY2(back == frame, qPrintable(QStringLiteral("frame %1,%2 %3x%4 after undo, %5,%6 %7x%8 before")
                                           .arg(back.x())
                                           .arg(back.y())
                                           .arg(back.width())
                                           .arg(back.height())
                                           .arg(frame.x())
                                           .arg(frame.y())
                                           .arg(frame.width())
                                           .arg(frame.height())));
    const QRectF second = retype(b, again);
    QVERIFY(!second.isEmpty());
    QVERIFY(text16(b->paragraph()->text(-1, -1)) != edited);
    report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    QCOMPARE(drawnOutside(drawnGlyphs(savedPath()), second), drawnOutside(reopened, second));
    QCOMPARE(words(savedPath()).size(), wordsBefore.size());
}

void TstEditLocality::marginNoteReadBesideItsLine_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pageNumber");
    QTest::addColumn<QString>("paragraph"); // words of the edited paragraph
    QTest::addColumn<QString>("word");      // the caret goes before it
    QTest::addColumn<QString>("note");      // the margin note's words, drawn after the first line
    const QString base = QStringLiteral("/usr/share/texlive/texmf-dist/doc/latex/base/");
    QTest::newRow("note beside a paragraph's first line")
        << base + "fntguide.pdf" << 26 << "To allow this" << "allow" << "New description 1997/12/01";
    QTest::newRow("note beside the first line of a list item")
        << base + "fntguide.pdf" << 31 << "Font series names should" << "series" << "New description 2019/10/15";
    QTest::newRow("note beside a first line under a heading")
        << base + "clsguide.pdf" << 26 << "The openany option allows" << "option" << "New description 1996/06/01";
}

// A word typed into the first line of a paragraph that a margin note stands beside, the rest of
// the paragraph flowing on: a reader that takes the saved page's text in drawing order
// (pdftotext -raw) still meets the note after the first line's last word and before the second
// line's first, as on the page.
void TstEditLocality::marginNoteReadBesideItsLine()
{
    QFETCH(QString, file);
    QFETCH(int, pageNumber);
    QFETCH(QString, paragraph);
    QFETCH(QString, word);
    QFETCH(QString, note);
    if (!QFile::exists(file))
        QSKIP("the manual is not installed");
    const QString one = pageOf(file, pageNumber, QStringLiteral("note"));
    QVERIFY(!one.isEmpty());
    const auto rawWords = [](const QString& pdf) {
        return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")}))
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    };
    // The words around the first note after `from` as a reader in drawing order meets them, a
    // line's hyphen aside (drawn or not, the word is the same).
    const QStringList noteWords = note.split(' ');
    const auto around = [&](QStringList words, const QString& from) {
        for (QString& w : words)
            w.remove(QLatin1Char('-')).remove(QChar(0xAD));
        for (qsizetype i = std::max<qsizetype>(words.indexOf(from), 1); i + noteWords.size() < words.size(); ++i)
            if (words.mid(i, noteWords.size()) == noteWords)
                return QStringList{words[i - 1], words[i + noteWords.size()]};
        return QStringList();
    };
    QVERIFY(!around(rawWords(one), word).isEmpty());

    QVERIFY(open(one));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(paragraph);
    QVERIFY(b);
    const QString textBefore = text16(b->paragraph()->text(-1, -1));
    const int at = int(textBefore.indexOf(word));
    QVERIFY(at > 0);
    const int lines = lineCount(b->paragraph());
    clickAt(b, at);
    type(QStringLiteral("qzxwvk "));
    QTRY_VERIFY(text16(b->paragraph()->text(-1, -1)) != textBefore);
    // The first line gave words to the next ones, the paragraph kept its lines.
    const QString text = text16(b->paragraph()->text(-1, -1));
    const int firstEnd = b->paragraph()->lineEndAt(0);
    QVERIFY(firstEnd > at);
    QCOMPARE(lineCount(b->paragraph()), lines);
    const QString firstLine = text.left(firstEnd).trimmed();
    const QString secondLine = text.mid(firstEnd, b->paragraph()->lineEndAt(firstEnd + 1) - firstEnd).trimmed();
    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    const QStringList now = rawWords(savedPath());
    QVERIFY(now.contains(QStringLiteral("qzxwvk")));
    QStringList expected{firstLine.section(' ', -1), secondLine.section(' ', 0, 0)};
    for (QString& w : expected)
        w.remove(QLatin1Char('-')).remove(QChar(0xAD));
    QCOMPARE(around(now, QStringLiteral("qzxwvk")), expected);
}

void TstEditLocality::scriptsTypedInReadingOrder_data()
{
    QTest::addColumn<QString>("paragraph"); // words of the edited paragraph, as read
    QTest::addColumn<QString>("before");    // the caret goes before these
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reads");    // what pdftotext reads of the saved page
    QTest::addColumn<QString>("joined");   // "letter|in a word|alone": the letter's glyph differs
    QTest::addColumn<bool>("rightToLeft"); // the paragraph keeps its right edge, else its left
    QTest::addColumn<int>("wrapsTo");      // lines the paragraph has afterwards, 0: not checked
    // A word and a letter typed into an Arabic line: read back in logical order, the word's letters
    // in their joining forms (the beh inside it is not the beh alone), the line's right edge kept.
    QTest::newRow("Arabic word")
        << QStringLiteral("\u0623\u064A\u0646 \u0627\u0644\u0643\u062A\u0627\u0628")
        << QStringLiteral("\u0627\u0644\u0643\u062A\u0627\u0628") << QStringLiteral("\u0643\u0628\u064A\u0631 \u0628 ")
        << QStringLiteral(
               "\u0623\u064A\u0646 \u0643\u0628\u064A\u0631 \u0628 \u0627\u0644\u0643\u062A\u0627\u0628\u061F")
        << QStringLiteral("\u0628|\u0643\u0628\u064A\u0631|\u0628") << true << 1;
    // A letter typed inside a word of the page: the word is set again whole, joined.
    QTest::newRow("Arabic letter in a word")
        << QStringLiteral("\u0623\u064A\u0646 \u0627\u0644\u0643\u062A\u0627\u0628")
        << QStringLiteral("\u0627\u0628\u061F") << QStringLiteral("\u0628")
        << QStringLiteral("\u0627\u0644\u0643\u062A\u0628\u0627\u0628\u061F") << QString() << true << 1;
    // A Latin word in Arabic text: the bidirectional algorithm keeps each in its order.
    QTest::newRow("Latin word in Arabic")
        << QStringLiteral("\u0623\u064A\u0646 \u0627\u0644\u0643\u062A\u0627\u0628")
        << QStringLiteral("\u0627\u0644\u0643\u062A\u0627\u0628") << QStringLiteral("PDF ")
        << QStringLiteral("\u0623\u064A\u0646 PDF \u0627\u0644\u0643\u062A\u0627\u0628\u061F") << QString() << true
        << 1;
    // Words typed into the long Arabic paragraph: it wraps from its right edge, and the comma set in
    // DejaVu Sans stays with its words.
    QTest::newRow("Arabic paragraph wraps")
        << QStringLiteral("\u0633\u062C\u0644\u0627\u062A \u0627\u0644\u0645\u064A\u0646\u0627\u0621")
        << QStringLiteral("\u0627\u0644\u0645\u064A\u0646\u0627\u0621")
        << QStringLiteral("\u0643\u0628\u064A\u0631 ").repeated(14)
        << QStringLiteral("\u0627\u0644\u0634\u062A\u0627\u0621\u060C \u0645\u0639") << QString() << true << 4;
    // Hebrew: the typed word in logical order, the full stop from the fallback font still ending it.
    QTest::newRow("Hebrew word") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05DC\u05DB\u05D5\u05DC\u05DD")
                                 << QStringLiteral("\u05DC\u05DB\u05D5\u05DC\u05DD")
                                 << QStringLiteral("\u05D7\u05D1\u05E8 ")
                                 << QStringLiteral(
                                        "\u05E9\u05DC\u05D5\u05DD \u05D7\u05D1\u05E8 \u05DC\u05DB\u05D5\u05DC\u05DD.")
                                 << QString() << true << 1;
    // CJK: the lines of the paragraph are one paragraph, and text typed into its first line flows
    // on through the others within the column.
    QTest::newRow("CJK paragraph") << QStringLiteral("\u6E2F\u53E3\u529E\u516C\u5BA4")
                                   << QStringLiteral("\u529E\u516C\u5BA4")
                                   << QStringLiteral("\u65B0\u7684\u6587\u5B57\u5185\u5BB9").repeated(3)
                                   << QStringLiteral("\u6E2F\u53E3\u65B0\u7684\u6587\u5B57\u5185\u5BB9") << QString()
                                   << false << 4;
}

// Text typed into right-to-left and CJK paragraphs of a LibreOffice page, checked in the saved file:
// pdftotext reads it in logical order, Arabic letters join, the paragraph keeps its start edge and
// stays within its column, and no line is drawn over another.
void TstEditLocality::scriptsTypedInReadingOrder()
{
    QFETCH(QString, paragraph);
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, reads);
    QFETCH(QString, joined);
    QFETCH(bool, rightToLeft);
    QFETCH(int, wrapsTo);
    QVERIFY(PDFBase::instance()->waitForFonts(20000));
    const QString one = m_dir.filePath(QStringLiteral("scripts-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '_'));
    QFile::remove(one);
    QVERIFY(QFile::copy(qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit/scripts.pdf"), one));
    QFile(one).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QStringList overlapsBefore = overlaps(lineBoxes(one));
    QVERIFY(open(one));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(paragraph);
    QVERIFY2(b, qPrintable(paragraph));
    const QRectF was = frameOnSheet(b);
    const int at = int(text16(b->paragraph()->text(-1, -1)).indexOf(before));
    QVERIFY(at >= 0);
    // The paragraph's lines before, for its start edge.
    PDSDK_FloatPoint top, bottom;
    QVERIFY(b->paragraph()->caretLine(0, top, bottom));
    const float startBefore = top.x;
    clickAt(b, at);
    type(typed);
    QTRY_VERIFY(text16(b->paragraph()->text(-1, -1)).contains(typed.trimmed()));
    QVERIFY(b->paragraph()->caretLine(0, top, bottom));
    QCOMPARE_LT(std::fabs(top.x - startBefore), 0.05f);
    if (wrapsTo > 0)
        QCOMPARE(lineCount(b->paragraph()), wrapsTo);
    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));

    // Read back in logical order. pdftotext marks runs with embedding controls and moves the space
    // that ends a left-to-right run into it (as in LibreOffice's own files): both left out.
    QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {savedPath(), QStringLiteral("-")}));
    static const QRegularExpression controls(QStringLiteral("[\u202A-\u202E\u200E\u200F\\s]"));
    text.remove(controls);
    QVERIFY2(text.contains(QString(reads).remove(controls)), qPrintable(text));
    // The paragraph's start edge stays, and nothing goes past its column (LibreOffice's margins).
    // The save may have the edit mode read the page's blocks again: the paragraph is found anew.
    QTRY_VERIFY((b = blockWith(typed.trimmed())));
    const QRectF now = frameOnSheet(b);
    for (const TextBox& t : wordBoxes(savedPath()))
        QVERIFY2(t.x0 >= 56.0 && t.x1 <= 539.5,
                 qPrintable(QStringLiteral("%1 at %2-%3").arg(t.text).arg(t.x0).arg(t.x1)));
    if (rightToLeft)
        QCOMPARE_LT(std::fabs(now.right() - was.right()), 0.6);
    else
        QCOMPARE_LT(std::fabs(now.left() - was.left()), 0.05);
    const QStringList drawnOver = missing(overlaps(lineBoxes(savedPath())), overlapsBefore);
    QVERIFY2(drawnOver.isEmpty(), qPrintable(drawnOver.join('\n')));
    // No CJK line starts with closing punctuation.
    static const QString closing =
        QStringLiteral("\u3001\u3002\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF01\uFF09\u300D\u300F\u3011");
    for (const TextBox& l : lineBoxes(savedPath())) {
        const QString t = QString(l.text).remove(controls);
        QVERIFY2(t.isEmpty() || !closing.contains(t.at(0)), qPrintable(t));
    }
    if (joined.isEmpty())
        return;
    // The glyph mutool draws for the letter inside the typed word and for it alone.
    const QStringList parts = joined.split('|');
    QProcess mutool;
    mutool.start(QStringLiteral("mutool"),
                 {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("trace"), QStringLiteral("-o"),
                  QStringLiteral("-"), savedPath(), QStringLiteral("1")});
    QVERIFY(mutool.waitForFinished(30000));
    static const QRegularExpression glyphRe(QStringLiteral("<g unicode=\"([^\"]*)\" glyph=\"(\\d+)\""));
    QStringList letters, ids;
    for (auto m = glyphRe.globalMatch(QString::fromUtf8(mutool.readAllStandardOutput())); m.hasNext();) {
        const auto g = m.next();
        letters << g.captured(1);
        ids << g.captured(2);
    }
    // Drawn from left to right: the word's letters come last to first.
    QString drawn = parts[1];
    std::reverse(drawn.begin(), drawn.end());
    const QString all = letters.join(QString());
    const qsizetype word = all.indexOf(drawn);
    QVERIFY2(word >= 0, qPrintable(all));
    const qsizetype inWord = word + drawn.indexOf(parts[0]);
    // The letter alone, typed beside the word: drawn next to it.
    qsizetype alone = -1;
    for (qsizetype d = 1; d <= 3 && alone < 0; ++d)
        for (const qsizetype k : {word - d, word + drawn.size() - 1 + d})
            if (alone < 0 && k >= 0 && k < letters.size() && letters[k] == parts[2])
                alone = k;
    QVERIFY2(alone >= 0, qPrintable(all.mid(std::max<qsizetype>(0, word - 5), 12)));
    QVERIFY2(ids[inWord] != ids[alone], qPrintable(ids[inWord] + " = " + ids[alone]));
}

void TstEditLocality::fullPageRefusesWhatItHasNoRoomFor()
{
    // Many lines more in the top paragraph of a full page: what the page has room for goes in and
    // pushes the text beneath down; the keystrokes beyond are refused with a tip at the caret, so
    // no text is drawn over other text and none leaves the page.
    if (!QFile::exists(kRIntro))
        QSKIP("the manual is not installed");
    const QString one = m_dir.filePath(QStringLiteral("full-page.pdf"));
    QFile::remove(one);
    QCOMPARE(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), kRIntro,
                                                        QStringLiteral("21"), QStringLiteral("--"), one}),
             0);
    const QStringList overlapsBefore = overlaps(lineBoxes(one));
    const QStringList wordsBefore = joinedWords(words(one));
    QVERIFY(open(one));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(QStringLiteral("as.something() for either"));
    QVERIFY(b);
    const int at = int(text16(b->paragraph()->text(-1, -1)).indexOf(QStringLiteral("coercion")));
    QVERIFY(at >= 0);
    clickAt(b, at);
    type(QStringLiteral("qzxwvk ").repeated(200));
    const QString now = text16(b->paragraph()->text(-1, -1));
    const int taken = int(now.count(QStringLiteral("qzxwvk")));
    QVERIFY2(taken > 10 && taken < 200, qPrintable(QString::number(taken)));
    // The refused keys took nothing of the paragraph's own text.
    QVERIFY(now.contains(QStringLiteral("for either qzxwvk")));
    QVERIFY(now.contains(QStringLiteral("coercion from one mode to another, or for investing")));
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().startsWith(QStringLiteral("No room left on this page")), qPrintable(QToolTip::text()));
    // Every block's frame, which follows its text, stays on the page.
    const QRectF sheet = page()->sceneBoundingRect();
    for (const auto& c : page()->cellItems())
        QVERIFY2(sheet.contains(c->sceneBoundingRect()),
                 qPrintable(c->paragraph() ? text16(c->paragraph()->text(-1, -1)).left(40) : QString()));
    // A refused key leaves nothing to undo: Ctrl+Z takes back the last key that went in, and
    // the page still takes it when typed again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(b->paragraph()->charCount(), int(now.size())); // one caret position fewer
    const QString undone = text16(b->paragraph()->text(-1, -1));
    qsizetype k = 0;
    while (k < undone.size() && undone[k] == now[k])
        ++k;
    type(QString(now[k]));
    QTRY_COMPARE(text16(b->paragraph()->text(-1, -1)), now);
    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));

    // What went in is saved; every word of the page is still there and readable.
    const QStringList wordsAfter = joinedWords(words(savedPath()));
    QCOMPARE(wordsAfter.count(QStringLiteral("qzxwvk")), now.split(' ').count(QStringLiteral("qzxwvk")));
    QVERIFY2(missing(wordsBefore, wordsAfter).isEmpty(), qPrintable(missing(wordsBefore, wordsAfter).join(' ')));
    const QStringList drawnOver = missing(overlaps(lineBoxes(savedPath())), overlapsBefore);
    QVERIFY2(drawnOver.isEmpty(), qPrintable(drawnOver.join('\n')));
    // Letter size: 792 pt high, 612 wide; nothing goes within a quarter inch of the bottom edge.
    const QList<TextBox> boxes = wordBoxes(savedPath());
    QVERIFY(!boxes.isEmpty());
    for (const TextBox& t : boxes)
        QVERIFY2(t.y0 >= 0 && t.y1 <= 792 - 18 && t.x0 >= 0 && t.x1 <= 612,
                 qPrintable(QStringLiteral("%1 at %2 %3 %4 %5").arg(t.text).arg(t.x0).arg(t.y0).arg(t.x1).arg(t.y1)));
}

void TstEditLocality::oneLineParagraphWrapsAtThePageMargin()
{
    // A page of a few short lines has no text column to wrap at: a one-line paragraph that grows
    // wraps where the page's left margin is mirrored on the right, and pushes the line below.
    TestPdf note;
    note.addPage()
        .addContent("BT /F1 12 Tf 72 720 Td (A short note on the tides.) Tj ET\n")
        .addContent("BT /F1 12 Tf 72 690 Td (Harbour dues rose in May.) Tj ET\n");
    const QString one = m_dir.filePath(QStringLiteral("note.pdf"));
    QVERIFY(note.write(one));
    QVERIFY(open(one));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(QStringLiteral("A short note"));
    QVERIFY(b);
    clickAt(b, 8); // before "note"
    const QString typed = QStringLiteral("qzxwvk ").repeated(14);
    type(typed);
    QTRY_VERIFY(text16(b->paragraph()->text(-1, -1)).contains(typed + QStringLiteral("note")));
    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));

    QCOMPARE(words(savedPath()).count(QStringLiteral("qzxwvk")), 14);
    const QList<TextBox> boxes = wordBoxes(savedPath());
    // Letter size, 612 pt wide: the text's left margin is 72 pt.
    double lowestTyped = 0, dues = 0;
    for (const TextBox& t : boxes) {
        QVERIFY2(t.x1 <= 612 - 72 + 0.5, qPrintable(QStringLiteral("%1 ends at %2").arg(t.text).arg(t.x1)));
        if (t.text == QLatin1String("qzxwvk") || t.text == QLatin1String("tides."))
            lowestTyped = std::max(lowestTyped, t.y1);
        if (t.text == QLatin1String("Harbour"))
            dues = t.y0;
    }
    QVERIFY2(lowestTyped > 792 - 720 + 12, "the paragraph did not wrap");
    QVERIFY2(dues >= lowestTyped, "the line below was not pushed");
    QVERIFY(pdftools::overlaps(pdftools::lineBoxes(savedPath(), 1)).isEmpty());
}

// Letters its subset fonts lack typed into a LibreOffice report, a CJK one undone: the face the edit adds goes in as a subset, and the file grows by a few kilobytes, not by
// the face's hundreds.
void TstEditLocality::fontAddedForAnEditIsSubset_data()
{
    QTest::addColumn<bool>("drawnFirst");
    QTest::newRow("CJK letter undone at once") << false;
    // The page drawn with the letter first writes its face into the page's resources: a slow
    // machine draws it before the undo comes, and its program was then saved whole (21 MB).
    QTest::newRow("CJK letter undone once drawn") << true;
}

void TstEditLocality::fontAddedForAnEditIsSubset()
{
    QFETCH(bool, drawnFirst);
    const QString report = m_dir.filePath(QStringLiteral("report-subset.pdf"));
    QFile::remove(report);
    QVERIFY(QFile::copy(qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit/report.pdf"), report));
    QFile(report).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const qint64 sizeBefore = QFileInfo(report).size();
    const QByteArray fontsBefore = runTool(QStringLiteral("pdffonts"), {report});
    QVERIFY(open(report));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(QStringLiteral("handled more vessels"));
    QVERIFY(b);
    clickAt(b, int(text16(b->paragraph()->text(-1, -1)).indexOf(QStringLiteral("vessels"))));
    // A CJK letter typed and undone: the face placed for it has nothing left to draw.
    bool areaDrawn = false;
    QMetaObject::Connection drawn;
    type(QStringLiteral("\u00C5\u0141\u0151 "));
    QTRY_VERIFY(text16(b->paragraph()->text(-1, -1)).contains(QStringLiteral("\u0151 ")));
    if (drawnFirst) {
        QTRY_COMPARE(m_tab->controller()->renderRoute().renderManager()->pendingCount(), 0);
        drawn = connect(&m_tab->controller()->renderRoute(), &DocRenderRoute::renderFinished, this,
                        [&areaDrawn](TaskId, const RenderResultParam& result) { areaDrawn |= result.task.editArea; });
    }
    type(QStringLiteral("\u6F22"));
    QTRY_VERIFY(text16(b->paragraph()->text(-1, -1)).contains(QStringLiteral("\u6F22")));
    if (drawnFirst) {
        QTRY_VERIFY_WITH_TIMEOUT(areaDrawn, 20000);
        disconnect(drawn);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(!text16(b->paragraph()->text(-1, -1)).contains(QStringLiteral("\u6F22")));
    type(QStringLiteral("\u0107 "));
    QTRY_VERIFY(text16(b->paragraph()->text(-1, -1)).contains(QStringLiteral("\u0107 ")));
    const QString failed = save();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const qint64 added = QFileInfo(savedPath()).size() - sizeBefore;
    qInfo("the edit added %lld bytes", static_cast<long long>(added));
    QVERIFY2(added < 30 * 1024, qPrintable(QString::number(added)));
    // Every font the edit brought is embedded as a subset.
    const QStringList fonts = QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {savedPath()})).split('\n');
    int brought = 0;
    for (const QString& line : fonts.mid(2)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        if (fields.size() < 5 || fontsBefore.contains(fields.first().toUtf8() + ' '))
            continue;
        ++brought;
        QVERIFY2(fields.at(fields.size() - 5) == QLatin1String("yes") && fields.at(fields.size() - 4) == QLatin1String("yes"),
                 qPrintable(line));
    }
    QVERIFY(brought > 0);
    QVERIFY(words(savedPath()).join(' ').contains(QStringLiteral("\u0107")));
}

void TstEditLocality::textTypedAfterAnEarlierEditShows()
{
    // First session: a word in a system font on a page of R-intro; saved.
    if (!QFile::exists(kRIntro))
        QSKIP("the manual is not installed");
    const QString one = m_dir.filePath(QStringLiteral("twice.pdf"));
    QFile::remove(one);
    QCOMPARE(QProcess::execute(QStringLiteral("qpdf"),
                               {QStringLiteral("--empty"), QStringLiteral("--pages"), QString::fromLatin1(kRIntro),
                                QStringLiteral("21"), QStringLiteral("--"), one}),
             0);
    QVERIFY(open(one));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(QStringLiteral("automatic adjustment"));
    QVERIFY(b);
    clickAt(b, 5);
    type(QStringLiteral("\u00C5\u0141 ")); // characters the TeX font lacks: a system font
    QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    const QString first = m_dir.filePath(QStringLiteral("twice-1.pdf"));
    QFile::remove(first);
    QVERIFY(QFile::copy(savedPath(), first));
    const QByteArray firstFonts = runTool(QStringLiteral("pdffonts"), {first});
    const qint64 firstSize = QFileInfo(first).size();
    close();

    // Second session on the saved file: CJK text, which needs another system font.
    QVERIFY(open(first));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    b = blockWith(QStringLiteral("automatic adjustment"));
    QVERIFY(b);
    clickAt(b, 8); // past the earlier "\u00C5\u0141 ", in the TeX font's "automatic"
    // Eight CJK characters, then a letter the TeX font has again.
    const QString cjk = QStringLiteral("\u6F22\u5B57\u7DE8\u96C6\u8A66\u9A13\u6587\u66F8");
    type(cjk + QStringLiteral("q"));
    report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {savedPath(), QStringLiteral("-")}));
    QVERIFY2(text.contains(QStringLiteral("\u00C5\u0141")), qPrintable(text.left(400)));
    QVERIFY2(text.contains(cjk), qPrintable(text.left(400)));
    // The CJK face goes in as a compressed subset: a few kilobytes, not the face's hundreds.
    const qint64 added = QFileInfo(savedPath()).size() - firstSize;
    qInfo("eight CJK characters and their face added %lld bytes", static_cast<long long>(added));
    QVERIFY2(added < 40 * 1024, qPrintable(QString::number(added)));
    // The stand-ins come from installed faces that have every character typed and are of the
    // page's kind, as fontconfig sorts them: serif, regular and upright (or the nearest their
    // family has) like its Computer Modern, whichever serif faces the machine has. The letter after the CJK text is in the page's own
    // font again.
    const auto chars = charFonts(savedPath());
    const auto checkStandIn = [](const QStringList& fonts, const QString& text, const QStringList& languages) {
        QVERIFY2(fonts.size() == text.size() && fonts.count(fonts.first()) == fonts.size(), qPrintable(fonts.join(',')));
        const InstalledFace face = installedFace(fonts.first(), text);
        QVERIFY2(!face.family.isEmpty(), qPrintable(fonts.first() + QStringLiteral(" is no installed face")));
        QVERIFY2(face.coversAll, qPrintable(face.family));
        // Regular and upright, or the nearest the family has (a face made in one weight).
        const QString nearest = QString::fromUtf8(runTool(
            QStringLiteral("fc-match"), {QStringLiteral("--format=%{weight}|%{slant}"),
                                         face.family + QStringLiteral(":weight=regular:slant=roman")}));
        QVERIFY2(nearest == QStringLiteral("%1|%2").arg(face.weight).arg(face.slant),
                 qPrintable(face.family + QLatin1Char(' ') + nearest));
        QVERIFY2(fontconfigSerif(face.family, languages), qPrintable(face.family + QStringLiteral(" is not serif")));
    };
    checkStandIn(fontsOf(chars, QStringLiteral("\u00C5\u0141")), QStringLiteral("\u00C5\u0141"), {QStringLiteral("pl")});
    if (QTest::currentTestFailed())
        return;
    checkStandIn(fontsOf(chars, cjk), cjk,
                 {QStringLiteral("ja"), QStringLiteral("zh-cn"), QStringLiteral("zh-tw"), QStringLiteral("ko")});
    if (QTest::currentTestFailed())
        return;
    const QStringList after = fontsOf(chars, cjk.right(1) + QStringLiteral("q"));
    QVERIFY2(after.size() == 2 && after.last().startsWith(QLatin1String("CMR")), qPrintable(after.join(',')));
    // Each font resource name stands for one font: the CJK face came in as a font of its own and
    // did not take the earlier name.
    const QByteArray fonts = runTool(QStringLiteral("pdffonts"), {savedPath()});
    QVERIFY2(fonts.contains(fontsOf(chars, cjk).first().toUtf8()), fonts.constData());
    QVERIFY2(fonts.count('\n') > firstFonts.count('\n'), fonts.constData());

    // The same session goes on after the save: the whole face is back for a character the
    // subset did not have, and the next save cuts it again.
    QTRY_VERIFY_WITH_TIMEOUT((b = blockWith(QStringLiteral("utomatic adjustment"))) != nullptr, 10000);
    clickAt(b, 5);
    type(QStringLiteral("\u5199"));
    report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    const QString again = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {savedPath(), QStringLiteral("-")}));
    QVERIFY2(again.contains(QStringLiteral("\u5199")) && again.contains(cjk), qPrintable(again.left(400)));
    QVERIFY2(QFileInfo(savedPath()).size() - firstSize < 40 * 1024,
             qPrintable(QString::number(QFileInfo(savedPath()).size())));
}

// A word selected by dragging and bolded with the panel's button: the panel shows Bold on
// and the family by its one listed name, and the saved word is in the family's real bold face.
void TstEditLocality::boldFromThePanel()
{
    QVERIFY(PDFBase::instance()->waitForFonts(20000));
    const QString one = m_dir.filePath(QStringLiteral("bold.pdf"));
    QFile::remove(one);
    QVERIFY(QFile::copy(qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit/paragraphs.pdf"), one));
    QFile(one).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(open(one, false));
    EditPropView panel(m_tab->tab->controller());
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.show();
    QApplication::setActiveWindow(m_tab->top());
    QVERIFY(QTest::qWaitForWindowActive(m_tab->top()));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(QStringLiteral("Maritime records"));
    QVERIFY(b);
    clickAt(b, 0);
    auto* faces = panel.findChild<QComboBox*>(QStringLiteral("fontComboBox"));
    QVERIFY(faces);
    QTRY_COMPARE(faces->currentText(), QStringLiteral("Liberation Serif"));
    // "Maritime" selected by dragging over it.
    const QPoint from = viewPointAt(b, 0), to = viewPointAt(b, 8);
    QTest::mousePress(m_tab->view()->viewport(), Qt::LeftButton, {}, from);
    for (int k = 1; k <= 4; ++k)
        QTest::mouseMove(m_tab->view()->viewport(), from + (to - from) * k / 4);
    QTest::mouseRelease(m_tab->view()->viewport(), Qt::LeftButton, {}, to);
    QTRY_VERIFY(b->hasSelection());
    auto* bold = panel.findChild<QAbstractButton*>(QStringLiteral("boldBtn"));
    QVERIFY(bold && !bold->isChecked());
    QSignalSpy reported(m_tab->hub(), &SignalCenter::textPropertyFromItem);
    QTest::mouseClick(bold, Qt::LeftButton);
    QTRY_VERIFY(!reported.isEmpty());
    QVERIFY(fixtures::queueIdle(m_tab->tab->controller()));
    QCoreApplication::processEvents();
    QVERIFY(bold->isChecked());
    QCOMPARE(faces->currentText(), QStringLiteral("Liberation Serif"));
    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    const QStringList fonts = fontsOf(charFonts(savedPath()), QStringLiteral("Maritime records"));
    QVERIFY2(fonts.size() == 16, qPrintable(fonts.join(',')));
    for (int k = 0; k < 8; ++k)
        QVERIFY2(fonts.at(k).contains(QLatin1String("Bold")), qPrintable(fonts.join(',')));
    QVERIFY2(!fonts.at(9).contains(QLatin1String("Bold")), qPrintable(fonts.join(',')));
    // A real face: no outline stroked over the glyphs to fake the weight.
    const QByteArray plain =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                                         savedPath(), QStringLiteral("-")});
    QVERIFY(plain.contains(" Tf ") && !plain.contains(" 2 Tr"));
}

// The panel shows a paragraph's size as the page has it (LibreOffice's 10.5 pt body text), and
// a size typed with a fraction is the size set.
void TstEditLocality::fractionSizeShownAndSet()
{
    QVERIFY(PDFBase::instance()->waitForFonts(20000));
    const QString one = m_dir.filePath(QStringLiteral("size.pdf"));
    QFile::remove(one);
    QVERIFY(QFile::copy(qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit/columns.pdf"), one));
    QFile(one).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(open(one, false));
    EditPropView panel(m_tab->tab->controller());
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Keys go to the page, as when the panel sits in the window's side bar.
    QApplication::setActiveWindow(m_tab->top());
    QTRY_COMPARE(QApplication::activeWindow(), m_tab->top());
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cellItems().isEmpty(), 10000);
    EditCellItem* b = blockWith(QStringLiteral("every spring and handed"));
    QVERIFY(b);
    const int at = int(text16(b->paragraph()->text(-1, -1)).indexOf(QStringLiteral("every spring")));
    clickAt(b, at + 2);
    auto* sizes = panel.findChild<QComboBox*>(QStringLiteral("fontSizeComboBox"));
    QVERIFY(sizes);
    QTRY_COMPARE(sizes->currentText(), QStringLiteral("10.5"));
    type(QStringLiteral("x"));
    QTRY_VERIFY(text16(b->paragraph()->text(-1, -1)).contains(QStringLiteral("evxery")));
    // The edited line keeps its size too.
    clickAt(b, at + 8);
    QTRY_COMPARE(sizes->currentText(), QStringLiteral("10.5"));
    // "spring" dragged over, 12.5 typed into the size field and Return: that size, once.
    const QPoint from = viewPointAt(b, at + 7), to = viewPointAt(b, at + 13);
    QTest::mousePress(m_tab->view()->viewport(), Qt::LeftButton, {}, from);
    for (int k = 1; k <= 4; ++k)
        QTest::mouseMove(m_tab->view()->viewport(), from + (to - from) * k / 4);
    QTest::mouseRelease(m_tab->view()->viewport(), Qt::LeftButton, {}, to);
    QTRY_VERIFY(b->hasSelection());
    QSignalSpy sent(m_tab->hub(), &SignalCenter::editFontSizeChange);
    QLineEdit* field = sizes->lineEdit();
    QTest::mouseDClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("12.5"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(sent.size(), 1);
    QCOMPARE(sent.first().first().toFloat(), 12.5f);
    QTRY_COMPARE(b->paragraph()->fontSizeAt(at + 9), 12.5f);
    QTRY_COMPARE(sizes->currentText(), QStringLiteral("12.5"));
}

QTEST_MAIN(TstEditLocality)
#include "tst_editlocality.moc"
