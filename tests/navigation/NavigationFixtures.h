/*
 * Builds PDFs whose pages can be recognised again, records page messages and reads saved files
 * back with tools independent of the engine. Each page carries its label twice, in its width and
 * in its text, so after an edit and a saveCopy() a test can tell whether page and content moved
 * together. savedPages() reads both, and savedOrder() reduces them to a list of labels. The
 * programs qpdf and pdftotext have to be on the PATH.
 */
#pragma once

#include "../view/ViewFixtures.h"
#include "ControllerFixture.h"
#include "PdfTools.h"

#include "app/Framework.h"
#include "app/MessageCenter.h"
#include "app/NotifyMessage.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "navigation/NavigationView.h"
#include "navigation/ThumbnailView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>

namespace navtest {

// Pages told apart by their width (600 + 10 x label) and their text ("Page <label>").
inline QByteArray labelledPages(int pages, const QList<int>& rotations = {})
{
    // For 3 pages and rotations {0, 90} the widths are 600, 610 and 620, and only page 1 is
    // rotated.
    TestPdf pdf;
    for (int i = 0; i < pages; ++i) {
        pdf.addPage(600 + 10 * i, 792);
        // The list may be shorter than the page count; pages beyond it, and those with 0, get no
        // rotation set.
        if (i < rotations.size() && rotations.at(i))
            pdf.setRotate(rotations.at(i));
        pdf.addText(72, 700, 24, QStringLiteral("Page %1").arg(i));
    }
    return pdf.build();
}

// Every message of the document's bus, in order.
class MessageLog final : public NotifyMessage {
public:
    struct Entry {
        quint32 type;
        int status;
        QList<int> pages;
        QList<int> targets;
        bool operator==(const Entry& o) const
        {
            // The lists compare in order, so pages {1, 2} and {2, 1} are different entries.
            return type == o.type && status == o.status && pages == o.pages && targets == o.targets;
        }
    };
    // Only types in the mask are logged, and only messages sent after this registration.
    explicit MessageLog(MessageCenter* bus, ovd::MessageTypes mask = ovd::AllPageMessages)
    {
        bus->registerListener(mask, this);
    }
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override
    {
        // The values are copied out, so an entry stays as it was even if the message is changed
        // later.
        entries.append({quint32(type), msg->status, msg->pages, msg->targets});
    }
    QList<Entry> entries;
};

// Found by QCOMPARE to print entries that differ, such as "(5, 1, [0 2 ], [3 ])". QtTest frees the
// returned string, hence qstrdup.
inline char* toString(const MessageLog::Entry& e)
{
    QString text = QStringLiteral("(%1, %2, [").arg(e.type).arg(e.status);
    for (int p : e.pages)
        text += QString::number(p) + ' ';
    text += "], [";
    for (int p : e.targets)
        text += QString::number(p) + ' ';
    text += "])";
    return qstrdup(text.toUtf8().constData());
}

// Writes the open document to `path` as it stands now.
inline bool saveCopy(DocBusinessController* controller, const QString& path)
{
    // Held for the whole save, so that no other user of the engine lock works on the document
    // meanwhile.
    QMutexLocker lock(&Framework::instance()->engineMutex());
    return controller->document()->saveTo(path, PDFDocument::SaveFlags, PDFDocument::Cipher, PDFDocument::KeyLength) == 1;
}

struct SavedPage {
    // Stays -1 when the page has no /MediaBox of four numbers.
    int label = -1;   // from the page width
    int rotate = 0;   // /Rotate
    QString text;     // pdftotext of the page
};

// The saved pages in order, read by qpdf (page tree, widths, /Rotate) and pdftotext (text).
inline QList<SavedPage> savedPages(const QString& path)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=pages"),
                                        QStringLiteral("--json-key=qpdf"), path});
    // Also false when the program could not be started; the caller then gets an empty list.
    if (!qpdf.waitForFinished(60000))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object();
    // In qpdf's JSON version 2 this array holds a header first and the object map second, with
    // keys such as "obj:3 0 R".
    const QJsonObject objects = root.value("qpdf").toArray().at(1).toObject();
    QList<SavedPage> pages;
    for (const QJsonValue& page : root.value("pages").toArray()) {
        const QString ref = page.toObject().value("object").toString();
        const QJsonObject dict = objects.value("obj:" + ref).toObject().value("value").toObject();
        SavedPage saved;
        const QJsonArray box = dict.value("/MediaBox").toArray();
        if (box.size() == 4)
            saved.label = qRound((box.at(2).toDouble() - box.at(0).toDouble() - 600) / 10);
        saved.rotate = dict.value("/Rotate").toInt();
        pages.append(saved);
    }
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!text.waitForFinished(60000))
        return {};
    // pdftotext ends each page with a form feed, so the split yields one empty part more than
    // there are pages.
    const QStringList texts = QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\f'));
    for (int i = 0; i < pages.size() && i < texts.size(); ++i)
        pages[i].text = texts.at(i).trimmed();
    return pages;
}

// Labels of the saved pages whose text matches their width; -1 where content and page differ.
inline QList<int> savedOrder(const QString& path)
{
    QList<int> order;
    // A width of 620 with the text "Page 2" gives 2; with "Page 1" it gives -1.
    for (const SavedPage& page : savedPages(path))
        order.append(page.text == QStringLiteral("Page %1").arg(page.label) ? page.label : -1);
    return order;
}

// Nothing is checked for null on the way, so the tab needs its navigation and thumbnail views in
// place.
inline ThumbGraphics* strip(const viewtest::OpenTab& open)
{
    return open.tab->navigationView()->thumbnailView()->graphics();
}

} // namespace navtest
