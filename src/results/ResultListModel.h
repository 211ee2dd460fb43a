#pragma once

#include <QAbstractTableModel>
#include <QByteArray>

class AcquisitionEngine;

// The data list: one row per sample of the run with its number, value in decimal and
// hexadecimal, and seconds since the start. Rows are read from the engine's samples when shown,
// so a row costs nothing beyond the sample itself. Row r shows sample r + 1.
class ResultListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { cColumnNumber, cColumnDec, cColumnHex, cColumnTime, cColumnCount };

    explicit ResultListModel(const AcquisitionEngine &engine, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows samples up to sampleIndex (the newest of the run) as rows.
    void AddResList(qint64 sampleIndex);
    // Shows all samples of the run afresh.
    void Rebuild();
    // No rows.
    void Clear();

    // The text of a cell, as shown and as exported.
    QString CellText(int row, int column) const;
    // One export line: every cell followed by a TAB, then CR.
    void AppendRowBytes(int row, QByteArray &out) const;

private:
    const AcquisitionEngine &mEngine;
    int mRows = 0;
};
