/*
 * Sizes the panel and fills its background with the skin's light panel colour through the window
 * palette.
 */
#include "captions/CaptionColorPanel.h"

#include "platform/skin/SkinTheme.h"

CaptionColorPanel::CaptionColorPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("CaptionColorPanel");
    resize(73, 72);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, skin::kPanelLight);
    setPalette(pal);
}
