#pragma once

#include "acquisition/ADINDataClass.h"

#include <QAbstractTableModel>
#include <QByteArray>

#include <array>
#include <memory>
#include <optional>

class AcquisitionRun;
class ResultStatistics;

// The data list: one row per sample of the run with its number, value in decimal and
// hexadecimal, and seconds since the start. Rows are read from the engine's samples when shown,
// so a row costs nothing beyond the sample itself. Row r shows sample r + 1.
class ResultListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { cColumnNumber, cColumnDec, cColumnHex, cColumnTime, cColumnCount };
    // The columns' headings, as shown, exported and recognised when a file is read back.
    static constexpr std::array<const char *, cColumnCount> cHeadings = {"#", "Dec", "Hex", "Time (s)"};

    // How rows become bytes of text: the spreadsheet text export, comma-separated values and the
    // clipboard each have their own separators, line ends and way of writing the seconds.
    struct RowStyle
    {
        char mSeparator = '\t';
        // A separator after the last field too.
        bool mSeparatorAfterLast = true;
        const char *mLineEnd = "\r";
        // "0.012" instead of the list's ".012".
        bool mLeadingZero = false;
    };
    // Every field followed by a TAB, lines ended by CR alone.
    static constexpr RowStyle cTabText{'\t', true, "\r", false};
    // RFC 4180: commas between the fields, CR LF line ends.
    static constexpr RowStyle cCommaSeparated{',', false, "\r\n", true};
    // What a spreadsheet pastes into columns.
    static constexpr RowStyle cClipboard{'\t', false, "\n", false};

    explicit ResultListModel(const AcquisitionRun &run, QObject *parent = nullptr);

    // The rows shown now, over a copy of their samples: what a writer on another thread reads
    // while the run goes on. Read it only through the const members.
    std::unique_ptr<ResultListModel> Snapshot() const;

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
    // The heading line, and one line per row, in the given style.
    static void AppendHeadingLine(QByteArray &out, const RowStyle &style);
    void AppendRow(int row, QByteArray &out, const RowStyle &style) const;
    // A row's line without a list: a writer that gets its samples one by one (the recorder
    // writing as it goes) gives the very bytes of an export of the list.
    static void AppendSampleLine(QByteArray &out, const RowStyle &style, qint64 number, quint8 value, double seconds);

    // What row r holds: the sample's value and its seconds since the start of the run.
    quint8 Value(int row) const;
    double Seconds(int row) const;
    // The statistics of the samples shown as rows.
    ResultStatistics Statistics() const;

private:
    const ADINDataArray &Samples() const;
    double StartTime() const;

    const AcquisitionRun &mRun;
    int mRows = 0;
    // A snapshot's own samples and the start time they are counted from.
    std::optional<ADINDataArray> mOwnSamples;
    double mOwnStartTime = 0.0;
};
