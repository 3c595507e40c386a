#include "convert/OcrWidget.h"

namespace {

QMutex g_lock;
std::shared_ptr<OcrWidget> g_instance;

} // namespace

std::shared_ptr<OcrWidget> OcrWidget::instance()
{
    QMutexLocker locker(&g_lock);
    if (!g_instance)
        g_instance = std::make_shared<OcrWidget>();
    return g_instance;
}

void OcrWidget::release()
{
    std::shared_ptr<OcrWidget> dropped;
    {
        QMutexLocker locker(&g_lock);
        dropped.swap(g_instance);
    }
}

bool OcrWidget::exists()
{
    QMutexLocker locker(&g_lock);
    return g_instance != nullptr;
}

OcrWidget::OcrWidget(QWidget* parent) : AbsDialogWidget(parent) {}

void OcrWidget::initUi()
{
    m_currentPage = 0;
    m_pageCount = 0;
    m_password.clear();
    m_filePath.clear();
}
