/*
 * Lays out one colour picker per caption on a fixed-size panel and offers them through getters;
 * CaptionEditor connects their signals and keeps their colours in step with the captions.
 */
#include "captions/CaptionColorPanel.h"

#include "platform/skin/ColorPicker.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinTheme.h"

#include <QKeyEvent>

CaptionColorPanel::CaptionColorPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("CaptionColorPanel");
    resize(73, 72);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, skin::kPanelLight);
    setPalette(pal);

    // Both start at the captions' own colour.
    picker1_ = skin::place(new ColorPicker(this, Qt::black), "颜色选择器1_透明标签1", 10, 9, 55, 24);
    picker2_ = skin::place(new ColorPicker(this, Qt::black), "颜色选择器1_透明标签2", 10, 41, 55, 24);
}

// Ends unused keys here instead of letting them climb to the parent.
void CaptionColorPanel::keyPressEvent(QKeyEvent* e) { e->accept(); }
