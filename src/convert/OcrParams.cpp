/*
 * Puts the records back to their defaults; each override sets its own fields, then calls the base
 * to empty the shared ones.
 */
#include "OcrParams.h"

void OcrParams::reset()
{
    m_languages.clear();
    m_pages.clear();
    m_inputPath.clear();
    m_outputPath.clear();
    m_password.clear();
}

void OcrPdfParams::reset()
{
    m_mode = 1;
    m_option = 2;
    m_secondOption = 1;
    m_dpi = 96;
    OcrParams::reset();
}

void OcrWordParams::reset()
{
    m_subFormat = 1;
    OcrParams::reset();
}

void OcrExcelParams::reset()
{
    m_option = false;
    m_subFormat = 0;
    OcrParams::reset();
}
