#pragma once

#include "model/project_file_kind.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace kavri {
namespace Motion {
class Ease;
}
class KavriButton;
class SymbolView;
} // namespace kavri

namespace kavri::library {

// A target for files: dropped or picked with "Browse…". Only local files
// pass (a remote address would otherwise reach the tools that read the
// files); of those, the ones the zone's kind accepts go to `added` in the order
// they came, at most once per drop or pick and never empty. A drop or pick
// with a refused file shows the kind's refusal message for 2.5 s.
class DropZone : public QWidget {
    Q_OBJECT
public:
    // What a zone takes and how it presents itself.
    struct Kind {
        QString symbol;
        QString title;
        QString description;
        QString refusal;
        // Which local files fit; every local file when empty.
        std::function<bool(const QUrl&)> accepts;
        // Offered by the file-open panel ("video/*"); everything when empty.
        QStringList mimeTypes;
    };
    // The footage roles: video for A-roll and B-roll, audio for external audio.
    static Kind forRole(ProjectFileRole role);

    // Shows the file-open panel and hands the chosen files to `done` (never
    // called when the panel is cancelled).
    using Picker =
        std::function<void(QWidget* zone, const QStringList& mimeTypes, std::function<void(const QList<QUrl>&)> done)>;

    explicit DropZone(Kind kind, int count = 0, QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    void setPicker(Picker picker) { m_picker = std::move(picker); }

    // The files that pass, in order: local files the kind accepts.
    static QList<QUrl> keep(const QList<QUrl>& urls, const Kind& kind);
    // One drop or one pick.
    void handle(const QList<QUrl>& urls);
    void browse();

    const std::optional<QString>& rejection() const { return m_rejection; }
    // The running timers that clear the message, oldest first.
    QList<QTimer*> rejectionTimers() const;
    bool isTargeted() const { return m_targeted; }
    QString statusText() const;
    KavriButton* browseButton() const { return m_browse; }
    static constexpr int kRejectionMs = 2500;

Q_SIGNALS:
    void added(const QList<QUrl>& urls);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);
    void refreshStatus();

    Kind m_kind;
    int m_count;
    bool m_targeted = false;
    std::optional<QString> m_rejection;
    Picker m_picker;
    SymbolView* m_symbol = nullptr;
    Motion::Ease* m_target;
    KavriButton* m_browse = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace kavri::library
