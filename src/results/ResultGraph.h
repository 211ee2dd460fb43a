#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

class ADINDataArray;

// The line graph and the histogram of a run, drawn into a picture of the canvas's size: white
// background, black one-pixel lines, no smoothing. The value 0 lies on the bottom row and the
// full-scale value on the top row.
class ResultGraph
{
public:
    static constexpr int cWidth = 256;
    static constexpr int cHeight = 256;
    static constexpr int cHistDivCount = 8;

    // A white 24-bit picture of the canvas's size.
    static QImage NewPicture();

    // Item text of the bin menu for index 0..7: "256分割(1)" .. "2分割(128)".
    static QString HistDivText(int index);
    static int HistBins(int index) { return 256 >> index; }

    // Samples 1..n in acquisition order. Where several samples share a pixel column (n wider
    // than the picture) the column is drawn as one stroke from its lowest to its highest point
    // instead of one segment per sample, so the cost per sample is a few integer operations.
    static void DrawLineGraph(QImage &picture, const ADINDataArray &data, qint32 maxValue);
    // The same picture with one drawn segment per pair of neighbouring samples.
    static void DrawLineGraphPlain(QImage &picture, const ADINDataArray &data, qint32 maxValue);

    // Counts the samples into the bins of menu index divIndex and draws the bars scaled so that
    // three quarters of n fill the height (a fuller bin is cut off). Returns that full scale,
    // 0 for no samples (then the picture is white).
    static qint32 DrawHistogram(QImage &picture, const ADINDataArray &data, int divIndex);
};
