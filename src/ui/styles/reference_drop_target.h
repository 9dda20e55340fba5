#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace kavri {

namespace Motion {
class Ease;
}
class KavriButton;
class KavriFieldBox;
class SymbolView;
namespace app {
class AppState;
}
} // namespace kavri

namespace kavri::styles {

// Where reference videos join the selected profile: dropped files, the
// "Add videos…" importer (the screen opens it) and a YouTube link field.
// The field, its text and its error outlive a change of profile.
class ReferenceDropTarget : public QWidget {
    Q_OBJECT
public:
    explicit ReferenceDropTarget(app::AppState& state, QWidget* parent = nullptr);

    // Only local files are handed on: anything else dropped here would be
    // read from wherever the address points.
    static QList<QUrl> localFiles(const QList<QUrl>& urls);

    bool isTargeted() const { return m_targeted; }
    bool isAddingYouTube() const { return m_addingYouTube; }
    std::optional<QString> youtubeError() const { return m_youtubeError; }
    void openYouTubeField();
    void closeYouTubeField();
    // Hands the trimmed link to the model; an answer is shown under the
    // field, success closes it.
    void submitYouTubeLink();

    QLabel* titleView() const { return m_title; }
    SymbolView* symbolView() const { return m_symbol; }
    KavriButton* addVideosButton() const { return m_addVideos; }
    KavriButton* addFromYouTubeButton() const { return m_addYouTube; }
    QWidget* youtubeField() const { return m_field; }
    QLineEdit* linkEdit() const { return m_link; }
    KavriFieldBox* linkBox() const { return m_linkBox; }
    KavriButton* downloadButton() const { return m_download; }
    KavriButton* cancelButton() const { return m_cancel; }
    QLabel* errorView() const { return m_error; }

    // The look of the panel for a targeted or idle drop target.
    struct Look {
        QColor fill;
        QColor border;
        QColor symbol;
        bool operator==(const Look&) const = default;
    };
    static Look look(bool targeted);
    // Between the two looks while the drag's highlight eases in or out.
    Look currentLook() const;

Q_SIGNALS:
    void importRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTargeted(bool targeted);
    void refreshTitle();
    void refreshDownloadEnabled();
    void setYouTubeError(std::optional<QString> error);

    app::AppState& m_state;
    bool m_targeted = false;
    bool m_addingYouTube = false;
    std::optional<QString> m_youtubeError;
    Motion::Ease* m_targetEase = nullptr;

    SymbolView* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    KavriButton* m_addVideos = nullptr;
    KavriButton* m_addYouTube = nullptr;
    QWidget* m_field = nullptr;
    QLineEdit* m_link = nullptr;
    KavriFieldBox* m_linkBox = nullptr;
    KavriButton* m_download = nullptr;
    KavriButton* m_cancel = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace kavri::styles
