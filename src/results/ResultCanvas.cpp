/*
 * Paints a white ground, then the borrowed picture, if any.
 */
#include "ResultCanvas.h"

#include <QImage>
#include <QPainter>

ResultCanvas::ResultCanvas(QWidget *parent) : QWidget(parent)
{
    // Qt then clears nothing beforehand, so paintEvent must fill every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ResultCanvas::SetBackdrop(const QImage *picture)
{
    mBackdrop = picture;
    update();
}

void ResultCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (mBackdrop)
        painter.drawImage(0, 0, *mBackdrop);
}
