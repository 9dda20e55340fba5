#pragma once

#include "app/app_state.h"
#include "ui/styles/row_parts.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kavri::styles {

class StyleVideoRow;
class YouTubeDownloadRow;

// The reference videos of the selected profile under a header with two
// counts: its downloads first, then its videos, a divider between rows.
// Rows keep their identity (the id) while the lists change around them.
class StyleVideoList : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QUuid& download)> cancelDownload;
        std::function<void(const StyleVideo& video)> resume;
    };
    StyleVideoList(Actions actions, ProcessingBarFactory processingBar, QWidget* parent = nullptr);

    void setContent(const std::vector<app::YouTubeDownload>& downloads, const std::vector<StyleVideo>& videos,
                    qsizetype analyzed);
    // "3 added · 1 analyzed".
    static QString counts(qsizetype added, qsizetype analyzed);

    QLabel* countsView() const { return m_counts; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The rows and dividers in the order shown.
    QList<QWidget*> shownItems() const;

private:
    Actions m_actions;
    ProcessingBarFactory m_processingBar;
    QLabel* m_counts = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QHash<QUuid, YouTubeDownloadRow*> m_downloadRows;
    QHash<QUuid, StyleVideoRow*> m_videoRows;
    std::vector<QUuid> m_order;
    QList<QWidget*> m_dividers;
};

} // namespace kavri::styles
