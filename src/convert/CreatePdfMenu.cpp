/*
 * Makes a PDF from a chosen file in a background job while a modal dialog shows the progress.
 * createFromFile first refuses empty and unsupported files, then fixes the output path, creates
 * the dialog, starts the job and waits in the dialog. Two shared flags link the job and the
 * waiting function, so that closing the dialog early can cancel the run. A failed job sends its
 * code back to the application's thread, where the menu, if it still exists, shows the message.
 */
#include "convert/CreatePdfMenu.h"

#include "app/BackgroundPool.h"
#include "app/GuiUtil.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertInstance.h"
#include "convert/Converters.h"
#include "convert/CreatPdfProcess.h"
#include "engine/DocBusinessController.h"

#include "app/CoreHelpers.h"
#include "widgets/CustomStyle.h"
#include "widgets/DialogMgr.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace {

// Qt's form: patterns apart by spaces (a ";" between them matches no file).
const char* const kFilter =
    "All files (*.xls *.xlsx *.ppt *.pptx *.doc *.docx *.jpg *.jpeg *.jpe *.png *.tiff *.tif *.bmp);;"
    "Image files (*.jpg *.jpeg *.jpe *.png *.tiff *.tif *.bmp);;Word files (*.doc *.docx);;"
    "Excel files (*.xls *.xlsx);;Powerpoint files (*.ppt *.pptx)";

} // namespace

CreatePdfMenu::CreatePdfMenu(QWidget* parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("CreatePdfMenu"));
    auto* style = new CustomStyle;
    style->setParent(this); // a widget does not own its style
    setStyle(style);
    setFixedSize(180, 104);
    QAction* fromFile = addAction(GuiUtil::icon(QStringLiteral(":/img/convert/CreateFromFile.svg")), tr("From File"));
    connect(fromFile, &QAction::triggered, this, &CreatePdfMenu::onCreateFromFile);
    connect(this, &CreatePdfMenu::errorTipShow, this, &CreatePdfMenu::onErrorTipShow);
}

void CreatePdfMenu::setDocController(QSharedPointer<DocBusinessController> controller)
{
    m_docController = std::move(controller);
}

int CreatePdfMenu::inputFormatOf(const QString& path)
{
    // Only the last suffix counts, in any case: "a.b.DOCX" gives 1. The suffixes known here must
    // match those in kFilter, because a file offered there but unknown here is refused with 0.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("doc") || suffix == QLatin1String("docx"))
        return 1;
    if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx"))
        return 2;
    if (suffix == QLatin1String("ppt") || suffix == QLatin1String("pptx"))
        return 3;
    static const QStringList images{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"),
                                    QStringLiteral("png"), QStringLiteral("tiff"), QStringLiteral("tif"),
                                    QStringLiteral("bmp")};
    return images.contains(suffix) ? 4 : 0;
}

QString CreatePdfMenu::outputPathFor(const QString& input)
{
    const QFileInfo info(input);
    const QString folder = info.absolutePath();
    const QString candidate = folder + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
    if (!QFileInfo::exists(candidate))
        return QDir::cleanPath(candidate);
    const QString name = QFileInfo(candidate).fileName();
    // A dot is always found, as the name ends in ".pdf". The number goes before the first dot: for
    // "a.b.docx" with "a.b.pdf" taken, head is "a" and tail "b.pdf", which gives "a(1).b.pdf".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString head = name.left(dot);
    const QString tail = name.mid(dot + 1);
    for (int n = 1;; ++n) {
        const QString path = QStringLiteral("%1/%2(%3).%4").arg(folder, head).arg(n).arg(tail);
        if (!QFileInfo::exists(path))
            return QDir::cleanPath(path);
    }
}

void CreatePdfMenu::onCreateFromFile()
{
    const QString path = selectOpenFile(parentWidget(), tr("Open File"), QLatin1String(kFilter));
    if (!path.isEmpty())
        createFromFile(path);
}

QString CreatePdfMenu::createFromFile(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo also reports size 0 for a file that does not exist, so a stale path stops here
    // too.
    if (info.size() == 0) {
        DialogMgr::showMessage(tr("warning"), tr("File Size Is Empty"), DialogMgr::IconSuccess,
                               DialogMgr::FlagsCloseOk);
        return {};
    }
    const int inputFormat = inputFormatOf(path);
    if (inputFormat == 0) {
        // No job could end the progress dialog: refuse before showing it.
        DialogMgr::showMessage(tr("Tips"), tr("This file type cannot be made into a PDF."), DialogMgr::IconWarning,
                               DialogMgr::FlagsCloseOk);
        return {};
    }

    ConvertParam param;
    param.inputPath = info.absoluteFilePath();
    // Fixed once, so the job writes the same path that the dialog opens on success.
    param.outputPath = outputPathFor(path);
    param.inputFormat = inputFormat;

    // The dialog follows the controller's progress from before the job can report anything.
    const QSharedPointer<CreatPdfProcess> process(new CreatPdfProcess(param.outputPath));
    ConvertBusinessController* controller = ConvertInstance::instance()->controller();
    // The flags are shared pointers because this function can return after a cancel while the job
    // is still using them. running starts as true, so a job waiting in the pool counts as running.
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const QPointer<CreatePdfMenu> guard(this);
    // param is captured by copy, since the job may outlive this call.
    backgroundPool()->start([param, controller, running, cancelled, guard] {
        // A job that is still queued when the user cancels skips the work; its 0 counts as no
        // error, so no message appears.
        const int result = cancelled->load() ? 0 : controller->createPdf(param);
        running->store(false);
        if (result == 0)
            return;
        if (param.inputFormat == 1)
            qDebug() << "ConvertErrorCode" << result;
        // The menu may be gone by now: look it up on its own thread.
        QMetaObject::invokeMethod(
            qApp,
            [guard, result] {
                // The check and the emit both run on the application's thread, where the menu is
                // also destroyed, so it cannot vanish between them.
                if (guard)
                    emit guard->errorTipShow(result);
            },
            Qt::QueuedConnection);
    });

    const int answer = DialogMgr::exec(process, DialogMgr::FlagsCloseCancel);
    // A run that ended by itself also answers BtnClose, so only finished() tells it from a user
    // closing the dialog.
    if ((answer == DialogMgr::BtnCancel || answer == DialogMgr::BtnClose) && !process->finished()) {
        // Reaches a job that has not started yet; requestCancel below is meant for one already at
        // work.
        cancelled->store(true);
        // A job that has already ended must not leave the flag for the next run.
        if (running->load())
            ConvertBusinessController::requestCancel();
        qDebug() << "CreatePdfMenu::CreatPdfProcess g_createCease" << running->load();
        DialogMgr::closeWidget(process);
    }
    // Returned after a cancel or a failure as well, so a path here does not prove that the file
    // exists.
    return param.outputPath;
}

void CreatePdfMenu::onErrorTipShow(int error)
{
    QString text = tr("unknow error");
    QString tip = tr("The document Convert Fail");
    // Code 4 replaces both lines of the message, 17 only the first; any other code keeps the
    // general texts.
    if (error == 4) {
        text = tr("File need Password");
        tip = tr("Document conversion failed.");
    } else if (error == 17) {
        text = tr("The file is corrupted or in an incorrect format.");
    }
    DialogMgr::showMessageWithTip(tr("Tips"), text, tip, DialogMgr::IconError, DialogMgr::FlagsCloseOk);
}
