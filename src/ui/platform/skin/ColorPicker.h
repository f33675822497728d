#pragma once

#include <QColor>
#include <QPushButton>

#include <functional>

// A colour picker: a button that shows a colour and, when clicked, lets the
// user choose another one with the system colour dialog, starting from the
// colour shown. A choice is reported, not shown: the owner shows it with
// setColor once whatever the colour belongs to holds it.
class ColorPicker : public QPushButton {
    Q_OBJECT
public:
    explicit ColorPicker(QWidget* parent = nullptr, const QColor& color = Qt::black);

    QColor color() const { return color_; }
    void setColor(const QColor& c);

    // Asks for a colour starting from `current`; an invalid colour means
    // cancelled. Defaults to QColorDialog.
    std::function<QColor(const QColor& current)> chooseColor;

signals:
    void colorChosen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor color_;
    void choose();
};
