/*
 * Watches the overlay's caption labels for right presses and opens a menu whose actions write
 * outline, colour and fit into the composition. Each menu is built from a snapshot of the caption,
 * and its actions carry that snapshot, so a new press needs a new menu. Whether an edge colour was
 * picked by hand is remembered here, not in the composition.
 */
#include "captions/CaptionLookMenu.h"

#include "canvas/HandleOverlay.h"
#include "composition/Composition.h"
#include "platform/skin/SkinLabel.h"

#include <QColorDialog>
#include <QMenu>
#include <QMouseEvent>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

}  // namespace

CaptionLookMenu::CaptionLookMenu(HandleOverlay* overlay) : QObject(overlay), overlay_(overlay) {
    chooseOutlineColor = [](const QColor& initial) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(initial);
        if (!chosen.isValid()) return std::nullopt;
        return chosen;
    };
    for (int tag : {1, 2}) overlay_->caption(tag)->installEventFilter(this);
}

QMenu* CaptionLookMenu::menuFor(int tag) {
    // Replaces the previous menu, so a pointer from an earlier call is dead after this one.
    delete menu_;
    menu_ = new QMenu(overlay_);
    Composition& model = overlay_->composition();
    const int index = tag - 1;
    const Caption now = model.caption(index);

    menu_->addAction(u("白字黑边"), this, [&model, index] {
        model.setCaptionColor(index, Qt::white);
        model.setCaptionOutline(index, Qt::black, kThickOutline);
    });
    const QColor edge = outlineChosen_[static_cast<size_t>(index)] ? now.outlineColor : contrastingOutline(now.color);
    menu_->addAction(u("细描边"), this, [&model, index, edge] { model.setCaptionOutline(index, edge, kThinOutline); });
    menu_->addAction(u("粗描边"), this, [&model, index, edge] { model.setCaptionOutline(index, edge, kThickOutline); });
    // Width 0 removes the edge while its colour stays stored in the caption.
    menu_->addAction(u("无描边"), this, [&model, index, now] { model.setCaptionOutline(index, now.outlineColor, 0); });
    menu_->addAction(u("描边颜色…"), this, [this, &model, index, now, edge] {
        if (!chooseOutlineColor) return;
        const std::optional<QColor> chosen = chooseOutlineColor(edge);
        if (!chosen) return;
        outlineChosen_[static_cast<size_t>(index)] = true;
        // With no outline showing, a picked colour also switches on the thin one; otherwise the
        // choice would be invisible.
        model.setCaptionOutline(index, *chosen, now.outlineWidth > 0 ? now.outlineWidth : kThinOutline);
    });
    menu_->addSeparator();
    QAction* fit = menu_->addAction(u("文字适应框"), this, [&model, index](bool on) { model.setCaptionFit(index, on); });
    fit->setCheckable(true);
    // setChecked does not emit triggered, so setting the initial tick does not write to the
    // composition.
    fit->setChecked(now.fit);
    return menu_;
}

QColor CaptionLookMenu::contrastingOutline(const QColor& text) {
    // The eye's weights of red, green and blue.
    const int light = (text.red() * 299 + text.green() * 587 + text.blue() * 114) / 1000;
    return light >= 128 ? QColor(Qt::black) : QColor(Qt::white);
}

bool CaptionLookMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* e = static_cast<QMouseEvent*>(event);
    auto* label = qobject_cast<SkinLabel*>(watched);
    if (e->button() != Qt::RightButton || !label) return false;
    menuFor(label->tag())->popup(e->globalPosition().toPoint());
    // True keeps the right press from the label; the false returns above let other events through
    // to it.
    return true;
}
