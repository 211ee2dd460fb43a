#pragma once

#include <QWidget>

class QImage;

// The result canvas: shows its backdrop picture unscaled, at its top left corner.
class ResultCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit ResultCanvas(QWidget *parent = nullptr);

    // The picture is not owned and must outlive the canvas or be replaced.
    void SetBackdrop(const QImage *picture);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage *mBackdrop = nullptr;
};
