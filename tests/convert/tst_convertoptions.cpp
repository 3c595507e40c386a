// The conversion option dialogs, the prompts of the batch dialog and the More menu: what each
// dialog stores and reads back, what a batch run then hands the converter, and what each answer
// of a prompt leads to.

#include "TestPdf.h"
#include "convert/BatchConvert.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertPrompts.h"
#include "convert/ConvertSettings.h"
#include "convert/MoreMenu.h"

#include "app/ConvertConfig.h"
#include "app/PDFClientConfig.h"
#include "app/PdfConvertConfig.h"
#include "app/SaveParam.h"
#include "app/UiFonts.h"
#include "app/appConfig.h"
#include "convert/OcrDownloadProcess.h"
#include "widgets/DialogMgr.h"
#include "widgets/OvdComboBoxCheck.h"
#include "widgets/TextDialogWidget.h"

#include <quorvex/Quorvex.h>
#include <ravelith/Ravelith.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

namespace {

// The store is shared by the whole process, so what one case saves is still there for the next
// until init() writes the defaults over it.
ConvertConfig* store()
{
    return PDFClientConfig::instance()->conversion;
}

// The argument true asks for the options as last saved, false for the built-in ones. The options
// are copied out because the handle to them ends with this function.
PdfConvertConfig stored()
{
    const TovraData data = store()->convertArguments(true);
    return *data->getArguments<PdfConvertConfig>();
}

// Reads the saved options, lets the caller change some fields and writes the whole set back under
// all three groups, so that a value set here is found whichever group the tested code reads.
void storeCustom(const std::function<void(PdfConvertConfig&)>& change)
{
    TovraData data = store()->convertArguments(true);
    change(*data->getArguments<PdfConvertConfig>());
    for (int group : {ConvertConfig::ExcelGroup, ConvertConfig::ImageGroup, ConvertConfig::PdfAGroup})
        store()->saveConvertArguments(group, data);
}

void checkLanguages(OcrSettingDialog& dialog, const QList<int>& codes)
{
    // setItemChecked only adds a check, so those the dialog started with, English for example,
    // have to be cleared first.
    dialog.languagesBox()->clearChecks();
    for (int code : codes)
        dialog.languagesBox()->setItemChecked(code); // English names: rows are codes in both dialogs
}

// Labels without text, such as those holding only a picture, are left out. The order is that of
// findChildren, so most cases look for a text with contains().
QStringList labelTexts(QWidget* widget)
{
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Button texts of the frame around a content, in bar order.
QStringList frameButtons(AbsDialogWidget* content)
{
    // The search starts at the window because the bar belongs to the frame and not to the content.
    // The restore button is a QPushButton too and is skipped by its object name.
    QStringList names;
    for (const QPushButton* button : content->window()->findChildren<QPushButton*>())
        if (!button->isHidden() && button->objectName() != QLatin1String("RestoreDefault"))
            names << button->text();
    return names;
}

// A page holding only a picture has no text layer, which makes it the scanned kind that the OCR
// offer is about. An empty result means that writing failed.
QString writePdf(const QString& path, bool imagesOnly)
{
    TestPdf pdf;
    if (imagesOnly)
        pdf.addPage().addImage({72, 300, 540, 720}, Qt::darkGray);
    else
        pdf.addPage().addText(72, 720, 12, QStringLiteral("Options page"));
    return pdf.write(path) ? path : QString();
}

} // namespace

// All dialogs go through the one answerer set in initTestCase. A case sets m_answer before it
// causes a dialog and reads m_shown, m_buttons and m_texts afterwards; init() makes the options,
// m_shown and m_answer fresh each time.
class TstConvertOptions : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_dir;
    QStringList m_shown;   // class names of the contents DialogMgr put up
    QStringList m_buttons; // the frame buttons of the last one
    QStringList m_texts;   // its label texts
    // Decides what the user does with a dialog, and may work its controls before returning the
    // button. While it is empty, dialogs are closed.
    std::function<int(AbsDialogWidget*)> m_answer;

private slots:
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        ConvertBusinessController::setPluginDir(QStringLiteral(CONVERT_WORKER_DIR));
        // Screenshots of every dialog put up, in the program's style, when a folder is given.
        const QString shots = qEnvironmentVariable("ORV_CONVOPT_SHOTS");
        if (!shots.isEmpty()) {
            QFile qss(QStringLiteral(":/qss/docmarrow.qss"));
            if (qss.open(QIODevice::ReadOnly))
                qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
            QApplication::setFont(QFont(UiFonts::yaHei(), 10));
        }
        // What is on screen is recorded before m_answer is called, so that function can already
        // use m_buttons and m_texts of the dialog it is answering.
        DialogMgr::setAnswerer([this, shots](AbsDialogWidget* content) {
            m_shown << QString::fromLatin1(content->metaObject()->className());
            // Pictures are named after the dialog's class, so a later dialog of the same class
            // replaces the earlier picture.
            if (!shots.isEmpty())
                content->window()->grab().save(shots + QStringLiteral("/convopt-%1.png").arg(m_shown.last()));
            m_buttons = frameButtons(content);
            m_texts = labelTexts(content);
            // For plain messages the window title is kept with the texts, which lets a case check
            // that a message was shown as a warning.
            if (qobject_cast<TextDialogWidget*>(content))
                m_texts << content->windowTitle();
            return m_answer ? m_answer(content) : int(DialogMgr::BtnClose);
        });
    }

    void init()
    {
        // Every case starts from a fresh installation's options.
        const TovraData defaults = store()->convertArguments(false);
        for (int group : {ConvertConfig::ExcelGroup, ConvertConfig::ImageGroup, ConvertConfig::PdfAGroup})
            store()->saveConvertArguments(group, defaults);
        // The parameters are handed out as a copy, so a change counts only after setSaveParam.
        // Clearing convertOcrTip brings back the OCR offer that an earlier row may have hidden.
        SaveParam param = PDFClientConfig::instance()->preferences->saveParam();
        param.convertOcrTip = false;
        PDFClientConfig::instance()->preferences->setSaveParam(param);
        m_shown.clear();
        // The functions set by the cases capture local variables by reference, so one left over
        // from a finished case must not be called again.
        m_answer = nullptr;
    }

    void freshExcelDialog()
    {
        ExcelSetting dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Convert to Excel"));
        QCOMPARE(dialog.width(), 480);
        QVERIFY(dialog.height() >= 318); // taller when the hint has to wrap
        QCOMPARE(dialog.ocrBox()->currentText(), QStringLiteral("Disable OCR Recognition"));
        QVERIFY(!dialog.languagesBox()->isEnabled());
        // Languages are known by code, kept as text; "4" is English.
        QCOMPARE(dialog.languagesBox()->checkedIndexes(), QStringList{"4"});
        QCOMPARE(dialog.languagesBox()->currentText(), QStringLiteral("English"));
        // The stored 1 means one worksheet for the document, and the dialog says so.
        QVERIFY(dialog.singleSheetButton()->isChecked());
        QVERIFY(!dialog.eachTableButton()->isChecked());

        // The languages follow the mode at once, and keep their checks while disabled.
        dialog.ocrBox()->setCurrentIndex(0);
        // The rows of the OCR box are 0 for all files, 1 for scanned files only and 2 for off.
        // Rows 0 and 1 enable the language list.
        QVERIFY(dialog.languagesBox()->isEnabled());
        dialog.languagesBox()->setItemChecked(9);
        dialog.ocrBox()->setCurrentIndex(2);
        QVERIFY(!dialog.languagesBox()->isEnabled());
        QCOMPARE(dialog.languagesBox()->checkedIndexes(), (QStringList{"4", "9"}));

        dialog.saveArguments();
        QVERIFY(!dialog.isOcrEnabled());
        // The layout was not touched, so saving must keep the 1 that was there. Choosing a single
        // sheet after "each table" would store 0 instead.
        QCOMPARE(stored().ExcelConvert, 1);
        QCOMPARE(stored().OcrLanguages, (QStringList{"4", "9"}));
    }

    void optionsStoredAndReadBack_data()
    {
        // The last column is the value expected in the store: 2 for a sheet per table and 0 for a
        // single sheet. For the Word rows it is replaced in the test, since that dialog has no
        // such choice.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("ocr");
        QTest::addColumn<QList<int>>("languages");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("excelConvert");

        QTest::newRow("excel, each table, all files") << "excel" << 0 << QList<int>{1, 12} << "each" << 2;
        QTest::newRow("excel, single sheet, scanned only") << "excel" << 1 << QList<int>{4} << "single" << 0;
        QTest::newRow("word, scanned only") << "word" << 1 << QList<int>{0, 15} << "" << 1;
        QTest::newRow("word, OCR off") << "word" << 2 << QList<int>{4, 9} << "" << 1;
    }

    void optionsStoredAndReadBack()
    {
        QFETCH(QString, dialog);
        QFETCH(int, ocr);
        QFETCH(QList<int>, languages);
        QFETCH(QString, layout);
        QFETCH(int, excelConvert);
        storeCustom([](PdfConvertConfig& c) { c.ExcelConvert = 2; }); // an Excel value the Word dialog must keep
        // The Word dialog saves the same set of options, so the 2 put there beforehand has to come
        // through its save unchanged.
        if (dialog == "word")
            excelConvert = 2;

        // The return type is spelled out because the two branches make pointers to different
        // dialog classes.
        auto make = [&]() -> std::unique_ptr<OcrSettingDialog> {
            if (dialog == "excel")
                return std::make_unique<ExcelSetting>();
            return std::make_unique<WordSetting>(0);
        };
        std::unique_ptr<OcrSettingDialog> first = make();
        first->ocrBox()->setCurrentIndex(ocr);
        checkLanguages(*first, languages);
        // The cast gives null for the Word dialog, which has no layout buttons to press.
        if (auto* excel = dynamic_cast<ExcelSetting*>(first.get()))
            (layout == "each" ? excel->eachTableButton() : excel->singleSheetButton())->setChecked(true);
        first->saveArguments();
        QCOMPARE(first->isOcrEnabled(), ocr != 2);

        QStringList codes;
        for (int code : languages)
            codes << QString::number(code);
        const PdfConvertConfig after = stored();
        QCOMPARE(after.Ocr, ocr);
        QCOMPARE(after.OcrLanguages, codes);
        QCOMPARE(after.ExcelConvert, excelConvert);

        // A second dialog built from the store alone proves that the choices were saved and did
        // not merely live on in the first one.
        std::unique_ptr<OcrSettingDialog> second = make();
        QCOMPARE(second->ocrBox()->currentIndex(), ocr);
        QCOMPARE(second->languagesBox()->checkedIndexes(), codes);
        QCOMPARE(second->languagesBox()->isEnabled(), ocr != 2);
        if (auto* excel = dynamic_cast<ExcelSetting*>(second.get())) {
            QCOMPARE(excel->eachTableButton()->isChecked(), layout == "each");
            QCOMPARE(excel->singleSheetButton()->isChecked(), layout == "single");
        }
    }

    // Reset shows the built-in options but stores nothing; values off the lists select nothing
    // and are kept when the user confirms without choosing.
    void resetAndOddValues()
    {
        // OCR mode 7 lies outside the rows 0 to 2. Of the languages only "3" is on the list; "99"
        // is too large and "x" is no number.
        storeCustom([](PdfConvertConfig& c) {
            c.Ocr = 7;
            c.OcrLanguages = {"99", "3", "x"};
        });
        WordSetting word(11);
        QCOMPARE(word.windowTitle(), QStringLiteral("Convert to Word (.txt)"));
        QCOMPARE(word.ocrBox()->currentIndex(), -1);
        QCOMPARE(word.languagesBox()->checkedIndexes(), QStringList{"3"});
        // Saving with no mode selected keeps the stored 7. The languages are written from the
        // checked rows, so "99" and "x" drop out and only "3" remains.
        word.saveArguments();
        QCOMPARE(stored().Ocr, 7);
        QCOMPARE(stored().OcrLanguages, QStringList{"3"});

        // The bottom widget is the restore button. It puts the controls at OCR off and English,
        // while the store still holds 7 until the user saves.
        qobject_cast<QPushButton*>(word.bottomWidget())->click();
        QCOMPARE(word.ocrBox()->currentIndex(), 2);
        QCOMPARE(word.languagesBox()->checkedIndexes(), QStringList{"4"});
        QCOMPARE(stored().Ocr, 7);
        QCOMPARE(WordSetting(4).windowTitle(), QStringLiteral("Convert to Word (.pptx)"));
    }

    void imageOptions()
    {
        // These three fields must come through the image dialog's save unchanged, as the checks at
        // the end show.
        storeCustom([](PdfConvertConfig& c) {
            c.ImageZOOM = 150;
            c.ImageBorder = 0;
            c.Ocr = 0;
        });
        ImageSetting dialog(8);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Convert to Image"));
        QCOMPARE(dialog.qualityBox()->currentText(), QStringLiteral("Keep Original DPI"));
        QVERIFY(dialog.pageToImageButton()->isChecked());
        dialog.qualityBox()->setCurrentIndex(5);
        // Restoring the defaults puts the quality back from row 5 to row 0, "Keep Original DPI".
        dialog.slotDefaultClicked();
        QCOMPARE(dialog.qualityBox()->currentIndex(), 0);
        QVERIFY(dialog.pageToImageButton()->isChecked());
        dialog.pageToImageButton()->click(); // alone in its exclusive group: stays checked
        QVERIFY(dialog.pageToImageButton()->isChecked());

        dialog.qualityBox()->setCurrentIndex(8);
        dialog.saveArguments();
        const PdfConvertConfig after = stored();
        QCOMPARE(after.ImageQuality, 8);
        QCOMPARE(after.ImageZOOM, 150);
        QCOMPARE(after.ImageBorder, 0);
        QCOMPARE(after.Ocr, 0);
        // The quality saved through the dialog for target 8 shows up in the one for target 6: all
        // image formats share one setting, and row 8 reads "1200".
        QCOMPARE(ImageSetting(6).qualityBox()->currentText(), QStringLiteral("1200"));
    }

    // Sorted by translated name, rows stop being codes; the store still gets codes.
    void sortedLanguagesStoreCodes()
    {
        // Renames Arabic, the first language, so that it sorts last. This moves the other rows up
        // by one and separates row numbers from codes.
        struct Rename final : QTranslator {
            QString translate(const char* context, const char* source, const char*, int) const override
            {
                // A null string tells Qt that this translator has nothing to offer, so every other
                // text keeps its English source.
                return qstrcmp(context, "ConvertSettingDialog") == 0 && qstrcmp(source, "Arabic") == 0
                           ? QStringLiteral("Zarabic")
                           : QString();
            }
            // The base class calls itself empty as long as no translation data is loaded, which
            // would be the case here.
            bool isEmpty() const override { return false; }
        } rename;
        QCoreApplication::installTranslator(&rename);
        storeCustom([](PdfConvertConfig& c) { c.OcrLanguages = {"0", "6"}; });
        ExcelSetting excel;
        WordSetting word(0);
        // The translator can go at once because both lists took their texts when the dialogs were
        // built. Removing it here also keeps the rest of the case in English.
        QCoreApplication::removeTranslator(&rename);

        QCOMPARE(excel.languagesBox()->itemText(15), QStringLiteral("Zarabic"));
        // Codes 0 and 6 were stored. With Arabic moved from the front to row 15, code 6 (German)
        // sits in row 5, so the checked rows are 5 and 15.
        QCOMPARE(excel.languagesBox()->checkedIndexes(), (QStringList{"5", "15"})); // German, Zarabic
        QCOMPARE(word.languagesBox()->itemText(0), QStringLiteral("Zarabic"));
        // The Word dialog keeps its languages in code order under translation too, so there rows
        // and codes stay the same.
        QCOMPARE(word.languagesBox()->checkedIndexes(), (QStringList{"0", "6"}));
        excel.saveArguments();
        // Codes are written in row order: row 5 gives 6 and row 15 gives 0, hence "6" before "0".
        QCOMPARE(stored().OcrLanguages, (QStringList{"6", "0"}));
    }

    void lastLanguageCannotBeUnchecked()
    {
        ExcelSetting dialog;
        dialog.ocrBox()->setCurrentIndex(0);
        QListView* view = dialog.languagesBox()->listView();
        // Stands for a press on the English row, the only one checked. The press must bring a
        // warning and leave the check in place.
        emit view->pressed(view->model()->index(4, 0));
        QCOMPARE(m_shown, QStringList{"TextDialogWidget"});
        QVERIFY(m_texts.contains("Select at least one language."));
        QVERIFY(m_texts.contains("warning"));
        QCOMPARE(dialog.languagesBox()->checkedIndexes(), QStringList{"4"});
    }

    void pdfaLevels()
    {
        PDFASetting dialog;
        QCOMPARE(dialog.size(), QSize(480, 114));
        QComboBox* levels = dialog.levelBox();
        QCOMPARE(levels->count(), 11);
        QCOMPARE(levels->currentText(), QStringLiteral("PDF/A-2b"));
        auto* model = qobject_cast<QStandardItemModel*>(levels->model());
        QStringList usable;
        for (int i = 0; i < levels->count(); ++i) {
            // Levels the converter does not offer stay in the list but disabled, so row numbers
            // remain the stored level numbers. Each disabled row needs a tooltip, and an enabled
            // one must have none.
            const bool enabled = model->item(i)->isEnabled();
            if (enabled)
                usable << levels->itemText(i);
            QCOMPARE(levels->itemData(i, Qt::ToolTipRole).toString().isEmpty(), enabled);
        }
        QCOMPARE(usable, (QStringList{"PDF/A-1b", "PDF/A-2b", "PDF/A-3b"}));

        levels->setCurrentIndex(6);
        dialog.saveSetting();
        QCOMPARE(stored().pdfAFormat, 6);
        // Restoring the default changes only what is shown; the store keeps level 6 until the
        // setting is saved.
        dialog.restoreDefault();
        QCOMPARE(levels->currentText(), QStringLiteral("PDF/A-2b"));
        QCOMPARE(stored().pdfAFormat, 6);
    }

    void pdfaStoredLevelShown_data()
    {
        // A stored level that is disabled in the list is shown as the usable b level of the same
        // part, for example 2u as 2b. Part 4 has no usable level and falls to 3b, and a number off
        // the list to the default 2b.
        QTest::addColumn<int>("storedLevel");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1b") << 1 << "PDF/A-1b";
        QTest::newRow("1a gives 1b") << 0 << "PDF/A-1b";
        QTest::newRow("2u gives 2b") << 4 << "PDF/A-2b";
        QTest::newRow("3u gives 3b") << 7 << "PDF/A-3b";
        QTest::newRow("4f gives 3b") << 10 << "PDF/A-3b";
        QTest::newRow("off the list") << 42 << "PDF/A-2b";
    }

    void pdfaStoredLevelShown()
    {
        QFETCH(int, storedLevel);
        QFETCH(QString, shown);
        storeCustom([storedLevel](PdfConvertConfig& c) { c.pdfAFormat = storedLevel; });
        QCOMPARE(PDFASetting().levelBox()->currentText(), shown);
    }

    // The options button opens the dialog of the target; only "Confirm" stores, and confirming
    // OCR on goes on to the OCR component (missing here).
    void optionsButtonOfBatch_data()
    {
        // The answer 0 is the Confirm button. The OCR row matters only to the Word and Excel
        // dialogs, and the image and PDF/A rows just carry a 0 there.
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("ocrRow");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("saved");

        const int cancel = DialogMgr::BtnCancel;
        const int close = DialogMgr::BtnClose;
        QTest::newRow("word, OCR on, confirm")
            << 0 << 0 << 0 << QStringList{"WordSetting", "OcrDownloadWidget"} << true;
        QTest::newRow("epub, OCR off, confirm") << 13 << 2 << 0 << QStringList{"WordSetting"} << true;
        QTest::newRow("rtf, OCR on, cancel") << 12 << 1 << cancel << QStringList{"WordSetting"} << false;
        QTest::newRow("xls, scanned only, confirm")
            << 3 << 1 << 0 << QStringList{"ExcelSetting", "OcrDownloadWidget"} << true;
        QTest::newRow("png, confirm") << 8 << 0 << 0 << QStringList{"ImageSetting"} << true;
        QTest::newRow("tiff, close") << 10 << 0 << close << QStringList{"ImageSetting"} << false;
        QTest::newRow("pdf/a, confirm") << 14 << 0 << 0 << QStringList{"PDFASetting"} << true;
        QTest::newRow("pdf/a, close") << 14 << 0 << close << QStringList{"PDFASetting"} << false;
    }

    void optionsButtonOfBatch()
    {
        QFETCH(int, target);
        QFETCH(int, ocrRow);
        QFETCH(int, answer);
        QFETCH(QStringList, shown);
        QFETCH(bool, saved);
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        batch.slotSetConvertType(target);
        QStringList buttons;
        // Changes a control in whichever settings dialog appears and only then answers, so a
        // cancelled dialog has something it must not save.
        m_answer = [&](AbsDialogWidget* content) {
            if (auto* ocr = qobject_cast<OcrSettingDialog*>(content)) {
                ocr->ocrBox()->setCurrentIndex(ocrRow);
                checkLanguages(*ocr, {4, 9});
            } else if (auto* image = qobject_cast<ImageSetting*>(content)) {
                image->qualityBox()->setCurrentIndex(3);
            } else if (auto* pdfa = qobject_cast<PDFASetting*>(content)) {
                pdfa->levelBox()->setCurrentIndex(6);
            } else {
                // Returns before the buttons are noted, so the check below sees those of the
                // settings dialog and not those of the download offer that follows it.
                return int(DialogMgr::BtnCancel); // the OCR download offer
            }
            buttons = m_buttons;
            return answer;
        };
        batch.bottomBar()->optionsButton->click();
        // The download offer comes only after confirming with OCR on; OCR off or a cancelled
        // dialog ends with the settings dialog alone.
        QCOMPARE(m_shown, shown);
        QCOMPARE(buttons, (QStringList{"Cancel", "Confirm"}));
        const PdfConvertConfig after = stored();
        // Without a save the defaults must still be there: level 3, quality 0 and English alone.
        // With one they become 6, 3, and English together with language 9.
        if (target == 14)
            QCOMPARE(after.pdfAFormat, saved ? 6 : 3);
        else if (target >= 6 && target <= 10)
            QCOMPARE(after.ImageQuality, saved ? 3 : 0);
        else
            QCOMPARE(after.OcrLanguages, saved ? (QStringList{"4", "9"}) : (QStringList{"4"}));
    }

    // What the worksheet choice stores is what the spreadsheet options of the library get.
    void worksheetLayoutReachesConverter_data()
    {
        // Stored 2 gives separate sheets, 0 a single sheet with gaps between the tables, and 1 a
        // single sheet without gaps. Both 0 and 1 show as "single sheet" in the dialog, so
        // confirming it keeps a 1 but turns a 2 into 0.
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("storedValue");
        QTest::addColumn<bool>("singleSheet");
        QTest::addColumn<bool>("gap");
        QTest::newRow("each table") << 1 << "each" << 2 << false << true;
        QTest::newRow("single sheet after each table") << 2 << "single" << 0 << true << true;
        QTest::newRow("single sheet kept from the default") << 1 << "single" << 1 << true << false;
    }

    void worksheetLayoutReachesConverter()
    {
        QFETCH(int, before);
        QFETCH(QString, layout);
        QFETCH(int, storedValue);
        QFETCH(bool, singleSheet);
        QFETCH(bool, gap);
        storeCustom([before](PdfConvertConfig& c) { c.ExcelConvert = before; });
        {
            ExcelSetting dialog;
            if (layout == "each")
                dialog.eachTableButton()->setChecked(true);
            else if (layout == "single")
                dialog.singleSheetButton()->setChecked(true);
            // The dialog saves and is gone before the batch is made, so the choice can reach the
            // converter only through the store.
            dialog.saveArguments();
        }
        QCOMPARE(stored().ExcelConvert, storedValue);

        const QString input = writePdf(m_dir.filePath("sheet.pdf"), false);
        QVERIFY(!input.isEmpty());
        QTemporaryDir out;
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        batch.setCustomOutputDir(out.path());
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        QSignalSpy finished(&batch, &BatchConvert::runFinished);
        batch.addFiles({input}, 2);
        // Rows are checked in the background after being added, so the run starts only once that
        // check has reported.
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        batch.startConvert();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        // The options object stays with the controller's converter after the run and shows what
        // was handed over. The cast is valid because 2 is a spreadsheet code. The page has no
        // table, so the run's output is not looked at.
        auto* options = static_cast<ExcelOptions*>(controller.converter()->options(2));
        QCOMPARE(options->singleSheet(), singleSheet);
        QCOMPARE(options->gapBetweenTables(), gap);
    }

    void formatIncorrectDialog()
    {
        // The first path is given twice and must be listed once; the order is that of first
        // appearance.
        FormatIncorrectDialog dialog({"/a/x.pdf", "/b/y.pdf", "/a/x.pdf"});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("File Error"));
        const QStringList texts = labelTexts(&dialog);
        QVERIFY(texts.contains("The following files cannot be operated."));
        QVERIFY(texts.contains("File(s) is corrupted or the format is incorrect:"));
        QCOMPARE(dialog.listWidget()->count(), 2);
        QCOMPARE(dialog.listWidget()->item(0)->text(), QStringLiteral("/a/x.pdf"));
        QCOMPARE(dialog.listWidget()->item(1)->text(), QStringLiteral("/b/y.pdf"));
        QCOMPARE(dialog.listWidget()->selectionMode(), QAbstractItemView::NoSelection);
        // There is nothing to restore in this list, so the frame gets no extra widget beside its
        // buttons.
        QVERIFY(!dialog.bottomWidget());
    }

    // A damaged file is listed with its path, with OK and Cancel, and its row goes whatever the
    // answer.
    void batchListsUnreadableFiles()
    {
        const QString bad = m_dir.filePath("bad.pdf");
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The text has no PDF header at all, so the check of the row cannot open it.
        file.write("not a pdf");
        file.close();
        const QString good = writePdf(m_dir.filePath("good.pdf"), false);
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        QStringList listed;
        m_answer = [&](AbsDialogWidget* content) {
            if (auto* dialog = qobject_cast<FormatIncorrectDialog*>(content))
                listed << dialog->listWidget()->item(0)->text();
            // Cancel is the answer most likely to keep the row, and the bad file must leave the
            // list all the same.
            return int(DialogMgr::BtnCancel);
        };
        batch.addFiles({bad, good}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        QCOMPARE(m_shown, QStringList{"FormatIncorrectDialog"});
        QCOMPARE(m_buttons, (QStringList{"OK", "Cancel"}));
        QCOMPARE(listed, QStringList{bad});
        QCOMPARE(batch.items().size(), 1);
        QCOMPARE(batch.items().first()->filePath(), good);
    }

    // "Enable" switches OCR on and goes on to the missing OCR component; declining the download
    // while the batch dialog is not in front switches it off again.
    void ocrOffer_data()
    {
        // In the column ocrAtDownload, -1 means that the download was not offered. The second
        // offer is absent when the message was hidden, and also when OCR stayed on.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("ocrAtDownload");
        QTest::addColumn<int>("secondOffers");
        QTest::addColumn<QString>("language"); // the stored OCR language's row

        QTest::newRow("disable") << 0 << false << QStringList{"OpenOcr"} << -1 << 1 << "5";
        // French is not on the machine: enabling offers the component.
        QTest::newRow("enable") << 1 << false << QStringList{"OpenOcr", "OcrDownloadWidget"} << 1 << 1 << "5";
        // English is the system's own: nothing to download, and OCR stays on (so no second offer).
        QTest::newRow("enable, language present") << 1 << false << QStringList{"OpenOcr"} << -1 << 0 << "4";
        QTest::newRow("close, hide") << int(DialogMgr::BtnClose) << true << QStringList{"OpenOcr"} << -1 << 0 << "5";
    }

    void ocrOffer()
    {
        QFETCH(int, answer);
        QFETCH(bool, hide);
        QFETCH(QStringList, shown);
        QFETCH(int, ocrAtDownload);
        QFETCH(int, secondOffers);
        QFETCH(QString, language);
        // The rows that expect a download rely on the French data being absent, and the English
        // row relies on its data being present. On a machine set up differently the case is
        // skipped instead of failing.
        if (OcrDownloadProcess::isLanguagePresent(QStringLiteral("French")))
            QSKIP("this machine has French OCR data of its own");
        if (language == QLatin1String("4") && !OcrDownloadProcess::isLanguagePresent(QStringLiteral("English")))
            QSKIP("this machine has no English OCR data");
        storeCustom([&language](PdfConvertConfig& c) { c.OcrLanguages = {language}; });
        const QString scan = writePdf(m_dir.filePath("scan.pdf"), true);
        const QString text = writePdf(m_dir.filePath("text.pdf"), false);
        // Collects everything the offer shows, in this order: labels, title, check box and frame
        // buttons. It is compared as one list further down.
        QStringList texts;
        int ocrSeen = -1;
        m_answer = [&](AbsDialogWidget* content) {
            if (auto* offer = qobject_cast<OpenOcr*>(content)) {
                texts = m_texts;
                texts << offer->windowTitle() << offer->hideBox()->text() << m_buttons;
                offer->hideBox()->setChecked(hide);
                return answer;
            }
            // Reached only when something other than the OCR offer comes up, which is the
            // download. Reading the store at that moment shows that OCR was switched on before the
            // download was offered.
            ocrSeen = stored().Ocr;
            return int(DialogMgr::BtnCancel);
        };
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        // Both files are checked together and lead to a single offer, caused by the scan; the text
        // file needs none.
        batch.addFiles({text, scan}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(checked.size() == 1, 20000);
        QCOMPARE(m_shown, shown);
        QCOMPARE(texts, (QStringList{"The PDF file contains images. Would you like to enable OCR for conversion?",
                                     "OCR technology can convert text in images into editable or searchable text.",
                                     "Orvendel PDF", "Hide this message", "Disable", "Enable"}));
        QCOMPARE(ocrSeen, ocrAtDownload);
        // With French, "Enable" stores 1, the declined download puts it back to 2. With English
        // there is nothing to download and the 1 stays. Rows that do not enable end at 2, the
        // default.
        QCOMPARE(stored().Ocr, language == QLatin1String("4") && answer == 1 ? 1 : 2);
        // The tick in "Hide this message" is kept even if the offer is closed without choosing a
        // button.
        QCOMPARE(PDFClientConfig::instance()->preferences->saveParam().convertOcrTip, hide);

        // A later image-only file is offered OCR again unless the offer was hidden.
        m_shown.clear();
        batch.addFiles({writePdf(m_dir.filePath("scan2.pdf"), true)}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(checked.size() == 2, 20000);
        // The count is taken over the second check alone, since m_shown was emptied before it.
        // After "Enable" with the download declined, OCR is off again, so the offer returns.
        QCOMPARE(int(m_shown.count("OpenOcr")), secondOffers);

        // With OCR on for scanned files no offer is made.
        storeCustom([](PdfConvertConfig& c) { c.Ocr = 1; });
        m_shown.clear();
        batch.addFiles({writePdf(m_dir.filePath("scan3.pdf"), true)}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(checked.size() == 3, 20000);
        QCOMPARE(m_shown, QStringList());
    }

    // "Add Files" opens the program's picker where the user last opened files (not the program's
    // folder), and the chosen files come into the list sorted.
    void addFilesStartsWhereTheUserWas()
    {
        QTemporaryDir folder;
        const QString a = writePdf(folder.filePath("a.pdf"), false);
        const QString b = writePdf(folder.filePath("b.pdf"), false);
        SaveParam param = PDFClientConfig::instance()->preferences->saveParam();
        // Points the last used folder at a fresh one, so a dialog that starts there cannot have
        // got the path from the working directory.
        param.LastOpenDir = folder.path();
        PDFClientConfig::instance()->preferences->setSaveParam(param);
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        QString startedIn;
        QTimer poll;
        // The click further down does not return while the picker is open, so the picker has to be
        // worked from a timer that fires inside its own event loop. The check repeats every 20 ms
        // until the dialog is up.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll.stop();
            startedIn = dialog->directory().absolutePath();
            // The dialog is also the context of the call, so the call is dropped should the dialog
            // disappear within the 50 ms.
            QTimer::singleShot(50, dialog, [dialog] {
                // Several names are given in quotes, and deliberately with b first, so that the
                // order a, b in the list can only come from sorting.
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(R"("b.pdf" "a.pdf")");
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the file dialog's own version still runs.
                static_cast<QDialog*>(dialog)->accept();
            });
        });
        poll.start(20);
        batch.findChild<QPushButton*>(QStringLiteral("ConvAddfileBtu"))->click();
        // The click has returned, so the picker is closed and startedIn is set; an empty string
        // here would mean that it was never seen.
        QCOMPARE(startedIn, folder.path());
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        QStringList rows;
        for (ConvertItem* row : batch.items())
            rows << row->filePath();
        QCOMPARE(rows, (QStringList{a, b}));

        // The format list is wide enough for its longest name.
        auto* formats = batch.bottomBar()->formatBox;
        QVERIFY(formats->view()->minimumWidth() >
                formats->view()->fontMetrics().horizontalAdvance(QStringLiteral("PowerPoint(*.pptx)")));
    }

    void moreMenuHandsFileToBatch()
    {
        ConvertBusinessController controller;
        auto batch = QSharedPointer<BatchConvert>::create(&controller);
        // The menu asks this function for the dialog. The function holds a share of the batch, so
        // it keeps the batch alive until the source is cleared at the end.
        MoreMenu::setBatchSource([batch] { return batch; });
        m_answer = [](AbsDialogWidget*) { return -1; }; // leave the modeless batch dialog up
        const QString first = writePdf(m_dir.filePath("menu1.pdf"), false);
        const QString second = writePdf(m_dir.filePath("menu2.pdf"), false);

        MoreMenu menu(first);
        QCOMPARE(menu.actions().size(), 2);
        // The target comes from the action, 12 for RTF and 11 for text, and the file is the one
        // the menu was given.
        menu.rtfAction()->trigger();
        QVERIFY(batch->isVisible());
        QCOMPARE(m_shown, QStringList{"BatchConvert"});
        QCOMPARE(batch->outputFormat, 12);
        QCOMPARE(batch->items().size(), 1);
        QCOMPARE(batch->items().first()->filePath(), first);

        // Open already: closed (its list emptied) and shown again with the new file.
        menu.setFilePath(second);
        menu.txtAction()->trigger();
        QVERIFY(batch->isVisible());
        QCOMPARE(batch->outputFormat, 11);
        // One row and not two: the list was emptied when the dialog was closed before being shown
        // again.
        QCOMPARE(batch->items().size(), 1);
        QCOMPARE(batch->items().first()->filePath(), second);

        // While a run goes on and the user keeps it, nothing is added.
        batch->runMode = 1;
        // Answers the question about the running conversion with Cancel, which keeps the run.
        // Other contents get -1 and stay up.
        m_answer = [](AbsDialogWidget* content) {
            return qobject_cast<TextDialogWidget*>(content) ? int(DialogMgr::BtnCancel) : -1;
        };
        menu.setFilePath(first);
        menu.rtfAction()->trigger();
        // Neither the list nor the format changes: the batch still has its one row and target 11,
        // although the menu asked for 12.
        QCOMPARE(batch->items().size(), 1);
        QCOMPARE(batch->outputFormat, 11);
        // Ends the pretended run first, because closing while runMode is 1 brings up the question
        // that is answered with Cancel here.
        batch->runMode = 2;
        DialogMgr::closeWidget(batch);
        // The source lasts longer than this case, while the batch it shares works with a
        // controller that is local to it.
        MoreMenu::setBatchSource(nullptr);
        // Checks of the rows may still be going on in the background; they have to end before the
        // controller goes out of scope.
        QTRY_VERIFY(checkedIdle(*batch));
    }

private:
    // True once no row is being checked any more, which includes an empty list.
    static bool checkedIdle(BatchConvert& batch)
    {
        for (ConvertItem* item : batch.items())
            if (item->state() == ConvertItem::Checking)
                return false;
        return true;
    }
};

QTEST_MAIN(TstConvertOptions)
#include "tst_convertoptions.moc"
