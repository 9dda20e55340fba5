#pragma once

#include "app/export_status.h"

#include <QIcon>
#include <QUrl>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace kavri {

class PlayerBackend;
class PlayerController;
class ReviewState;

namespace app {
class AppState;
}

// What the review screen takes from the rest of the application: the panes
// other parts draw, the rating sheet, the media player and the desktop's
// file manager. placeholders() gives plain stand-ins and the real player;
// the application puts the real panes in.
struct ReviewPanes {
    using PaneMaker = std::function<QWidget*(ReviewState& review, PlayerController& player, QWidget* parent)>;

    PaneMaker transcript;
    PaneMaker timeline;
    // The clip chips, with `trailing` (the export status and menu) at the end.
    std::function<QWidget*(ReviewState& review, QWidget* trailing, QWidget* parent)> legendBar;
    // The title strip of a pane, and the update of its detail text.
    std::function<QWidget*(const QString& title, QWidget* parent)> paneHeader;
    std::function<void(QWidget* header, const std::optional<QString>& detail)> setPaneDetail;
    // A window-modal sheet asking to rate one export; the screen opens it.
    std::function<QDialog*(app::AppState& state, const app::RatingPrompt& prompt, QWidget* parent)> ratingSheet;
    // The media player the screen's player controller drives; owned by the controller.
    std::function<PlayerBackend*()> playerBackend;
    // Shows a written file selected in the desktop's file manager.
    std::function<void(const QUrl& file)> reveal;
    // The icon of the application the desktop opens FCPXML documents with; none without one.
    std::function<std::optional<QIcon>()> finalCutIcon;
    // The modifier keys held right now (the export reads Alt when it runs).
    std::function<Qt::KeyboardModifiers()> modifiers;

    static ReviewPanes placeholders();
};

} // namespace kavri
