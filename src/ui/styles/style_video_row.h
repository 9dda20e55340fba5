#pragma once

#include "model/style_video.h"
#include "ui/styles/row_parts.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace kavri {
class KavriButton;
class StatusBadge;
class SymbolView;
} // namespace kavri

namespace kavri::styles {

// One reference video of a profile: its status, file name, YouTube origin,
// publication date or note, the analysis progress, and the button that
// (re)starts its analysis.
class StyleVideoRow : public QWidget {
    Q_OBJECT
public:
    StyleVideoRow(const StyleVideo& video, std::function<void()> onResume,
                  ProcessingBarFactory processingBar = placeholderProcessingBar, QWidget* parent = nullptr);

    const StyleVideo& video() const { return m_video; }
    void setVideo(const StyleVideo& video);
    void setOnResume(std::function<void()> onResume) { m_onResume = std::move(onResume); }

    // "Published Mar 5, 2024" in `localeName` (ICU's name; the user's when
    // empty), or "Publish date unknown".
    static QString publishedLabel(const std::optional<QDateTime>& publishedAt, const QString& localeName = {});
    static std::optional<QString> restartTitle(const StyleVideo& video);
    static QColor noteColour(const StyleVideo& video);
    static QString restartToolTip(const StyleVideo& video);
    static QString symbol(StyleVideoStatus status);
    static QColor symbolColour(StyleVideoStatus status);

    SymbolView* iconView() const { return m_icon; }
    ClampedText* nameView() const { return m_name; }
    SymbolView* youtubeMark() const { return m_youtube; }
    ClampedText* detailView() const { return m_detail; }
    QWidget* progressBar() const { return m_bar; }
    KavriButton* restartButton() const { return m_restart; }
    StatusBadge* badge() const { return m_badge; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    StyleVideo m_video;
    std::function<void()> m_onResume;
    ProcessingBarFactory m_processingBar;
    std::optional<double> m_barFraction;
    QHBoxLayout* m_row = nullptr;
    SymbolView* m_icon = nullptr;
    ClampedText* m_name = nullptr;
    SymbolView* m_youtube = nullptr;
    ClampedText* m_detail = nullptr;
    QWidget* m_bar = nullptr;
    KavriButton* m_restart = nullptr;
    StatusBadge* m_badge = nullptr;
};

} // namespace kavri::styles
